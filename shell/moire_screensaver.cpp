/*
 * Runs the show inside the screensaver shell: it picks a render unit, draws a splash, loads the
 * unit's document, and then updates and renders it frame by frame. SelectUnit makes a unit and its
 * device current, and the drawing, music and device-loss methods work on that unit. Music and
 * sound are shared by the process, so they are stopped on a loss and started again on recovery,
 * guided by the unit's deviceObjectsLost flag.
 */
#include "shell/moire_screensaver.h"

#include <algorithm>
#include <exception>

#include "crt/wstr.h"
#include "model/render_device.h"
#include "model/render_obj.h"
#include "shell/project_loader.h"
#include "shell/saver_errors.h"
#include "shell/moire_settings.h"
#include "shell/sound_object.h"
#include "win32/commctrl.h"
#include "win32/winres.h"

const WCHAR kMoireRegistryPath[] = u"Software\\Quellwood\\Tessivane\\Screensaver\\";

namespace {

constexpr UINT kTitleStringId = 1000;

// Registers the key path first, so that the settings part finds it when it is constructed.
CD3DScreensaver& PrepareKeyPath(CD3DScreensaver& saver) {
  crt::WcsCopyTruncate(saver.registryPath_, MAX_PATH, kMoireRegistryPath);
  return saver;
}

}  // namespace

CMoireScreensaver::CMoireScreensaver() : settings_(PrepareKeyPath(*this)) {
  for (auto& u : renderUnits_) u = std::make_unique<RenderUnit>();
  InitCommonControls();
  UseSettingsKeyPath(registryPath_);
  WCHAR title[200] = {};
  // When the string cannot be loaded, title_ keeps the value it already had.
  if (LoadStringW(nullptr, kTitleStringId, title, 200) > 0) crt::WcsCopyTruncate(title_, 200, title);
  useDepthBuffer_ = TRUE;
  startMusic = [](HWND window) { StartMusicGraph(window); };
  nextMusicEvent = [] { return NextMusicEvent(); };
}

CMoireScreensaver::~CMoireScreensaver() { DestroyRenderUnits(); }

// The current pointer is cleared first so that it never refers to a destroyed unit. A second call
// finds empty slots and does nothing, which matters because wWinMain calls this and the destructor
// calls it again.
void CMoireScreensaver::DestroyRenderUnits() {
  currentUnit_ = nullptr;
  for (auto it = renderUnits_.rbegin(); it != renderUnits_.rend(); ++it) it->reset();
}

// Accepts a device only if it can do environment bump mapping and can create V8U8 textures, the
// signed two-channel format such bump maps use, with the given adapter format.
HRESULT CMoireScreensaver::AcceptCaps(D3DCAPS9* caps, DWORD, D3DFORMAT format) {
  if (caps == nullptr || (caps->TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) == 0) return E_FAIL;
  if (d3d_ == nullptr ||
      FAILED(d3d_->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, format, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8)))
    return E_FAIL;
  return S_OK;
}

void CMoireScreensaver::SelectUnit(unsigned index) {
  // An index out of range or an empty slot leaves the previous unit selected and bound.
  if (index >= kRenderUnitCount || !renderUnits_[index]) return;
  currentUnit_ = renderUnits_[index].get();
  BindUnit(*currentUnit_, device_);
}

void CMoireScreensaver::BindUnit(RenderUnit& unit, IDirect3DDevice9* device) {
  SetCurrentDevice(device);
  const D3DSURFACE_DESC desc = BackBufferDesc();
  SetBackBufferSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  SetOffscreenScale(3);
  SetCurrentRenderContext(&unit.context);
  // A unit has no manager until its document is loaded; until then the current manager slot is
  // left alone.
  if (unit.manager) SetCurrentDocResManager(unit.manager.get());
}

// Each unit moves through three stages, one per call: the first draws the splash, the next loads
// the document and draws nothing, and later calls play it. Splitting splash and load lets the
// splash be presented before the long load begins.
HRESULT CMoireScreensaver::DrawUnit() {
  RenderUnit* unit = currentUnit_;
  IDirect3DDevice9* device = GetCurrentDevice();
  if (unit == nullptr || device == nullptr) return S_OK;
  if (unit->documentLoaded) {
    // A failed load leaves no document; the saver shows the error instead.
    if (unit->document) {
      unit->document->Update(absoluteTime_);
      if (SUCCEEDED(device->BeginScene())) {
        unit->document->Render(false);
        device->EndScene();
      }
    }
  } else if (unit->splashShown) {
    LoadDocument(*unit);
  } else {
    DrawSplash(*unit);
  }
  return S_OK;
}

void CMoireScreensaver::DrawSplash(RenderUnit& unit) {
  IDirect3DDevice9* device = GetCurrentDevice();
  SetupSplashQuad(unit.splash);
  unit.splash.SetScreenTexAlpha(1.0f);
  // Leaving here keeps splashShown unset, so the next frame tries the splash again instead of
  // going on to the load.
  if (FAILED(device->BeginScene())) return;
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTexture(0, unit.splash.texture);
  device->SetFVF(kFvfScreenTex);
  device->SetStreamSource(0, unit.splash.vertexBuffer, 0, sizeof(ScreenTexVertex));
  device->DrawPrimitive(unit.splash.primitiveType, 0, unit.splash.primitiveCount);
  device->EndScene();
  unit.splashShown = 1;
}

void CMoireScreensaver::LoadDocument(RenderUnit& unit) {
  // Set before the load is tried, so that a failure is reported once and not repeated on every
  // frame.
  unit.documentLoaded = 1;
  LoadedProject project;
  const HRESULT hr = loadProject ? loadProject(&project) : kSaverErrMediaNotFound;
  if (FAILED(hr)) {
    errorFlag_ = TRUE;
    errorCode_ = hr;
    return;
  }
  unit.document = std::move(project.root);
  unit.manager = std::move(project.manager);
  for (QM_SafePtr<QM_SlideContainer>& s : unit.document->slides) s->Instantiate();
  // The slot keeps what the load made current (the unit's manager).
  if (unit.manager) SetCurrentDocResManager(unit.manager.get());

  // The playlist receives plain pointers taken from the document's music list, with no reference
  // added here, so the document has to outlive their use. Entries, the settings hook and the
  // temporary files are all in place before Start.
  std::vector<QM_AudioFile*> entries;
  for (QM_SafePtr<QM_AudioFile>& m : unit.document->music) entries.push_back(m.Get());
  unit.playlist.SetEntries(std::move(entries));
  unit.playlist.refreshSettings = &RefreshSoundSettings;
  unit.playlist.WriteTempFiles();
  const int picPos = SlidePicPosSetting();
  for (QM_SafePtr<QM_SlideContainer>& s : unit.document->slides) s->SetPicPos(picPos);
  unit.playlist.Start();

  int volume = 100;
  bool muted = false;
  ReadSoundObjectSettings(&volume, &muted);
  SetPrimarySoundVolume(volume, muted);
}

void CMoireScreensaver::PlayNextTrack(RenderUnit& unit, LONG code) { unit.playlist.OnMediaEvent(code); }

void CMoireScreensaver::OnMediaEvent(LONG code) {
  if (currentUnit_ != nullptr) PlayNextTrack(*currentUnit_, code);
}

// A standard exception is turned into the saver's error state, and the method still returns S_OK.
// The recovery step runs only after LoseUnitObjects has marked the unit, so a first start merely
// sets up DirectSound.
HRESULT CMoireScreensaver::RestoreUnitObjects() {
  try {
    StartDirectSound(mainWindow_);
    if (currentUnit_ != nullptr && currentUnit_->deviceObjectsLost) RecoverAfterLoss(*currentUnit_);
  } catch (const std::exception&) {
    errorFlag_ = TRUE;
    errorCode_ = kSaverErrMediaNotFound;
  }
  return S_OK;
}

void CMoireScreensaver::RecoverAfterLoss(RenderUnit& unit) {
  unit.deviceObjectsLost = false;
  if (IDirectSoundBuffer* primary = GlobalDirectSound().primary) primary->Play(0, 0, DSBPLAY_LOOPING);
  int volume = 100;
  bool muted = false;
  ReadSoundObjectSettings(&volume, &muted);
  SetPrimarySoundVolume(volume, muted);
  if (unit.manager) unit.manager->RestoreAllDeviceObjects();
  if (unit.document) {
    // The music starts again with the entry that was playing.
    const std::vector<QM_AudioFile*>& entries = unit.playlist.Entries();
    // The music is restarted only when no graph exists, so a graph that is already running is not
    // replaced.
    if (!entries.empty() && MusicGraph().graph == nullptr && StartMusicGraph(mainWindow_)) {
      // Position is taken as one past the playing entry: 3 means index 2, and 0 stays 0. The clamp
      // below keeps the index inside the list, so with 4 entries a position of 6 gives 5 and then
      // 3.
      const std::size_t playing = unit.playlist.Position() == 0 ? 0 : unit.playlist.Position() - 1;
      if (QM_AudioFile* e = entries[std::min(playing, entries.size() - 1)]) PlayMusicFile(e->file.path);
      RefreshSoundSettings();
      ApplyMusicVolume(GlobalSoundSettings().muted != 0);
    }
    unit.document->SetRenderStates();
  }
}

HRESULT CMoireScreensaver::LoseUnitObjects() {
  // The primary buffer keeps its volume (0 would be full volume); it is only stopped.
  StopPrimarySound();
  // Playback stops through the control interface before the graph that provides it is released.
  if (MusicGraph().control != nullptr) MusicGraph().control->Stop();
  ReleaseMusicGraph();
  if (currentUnit_ != nullptr) {
    if (currentUnit_->document) currentUnit_->document->ReleaseDeviceObjects();
    if (currentUnit_->manager) currentUnit_->manager->ReleaseAllDeviceObjects();
    // RestoreUnitObjects reads this flag to decide whether the unit needs recovery.
    currentUnit_->deviceObjectsLost = true;
  }
  return S_OK;
}

void RegisterProgramReaders() {
  RenderObjRegistry::Startup();
  RegisterShellReaders();
}

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  RegisterProgramReaders();
  int result = 0;
  {
    CMoireScreensaver saver;
    saver.Startup(instance);
    result = saver.RunMode();
    saver.DestroyRenderUnits();
  }
  ShutdownDirectSound();
  RenderObjRegistry::Shutdown();
  return result;
}
