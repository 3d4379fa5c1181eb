/*
 * Turns stored sounds into playing ones and keeps them in step with their timelines. CreateObject
 * clones the document object, wraps the clone in a QM_Sound and opens it, which measures the
 * duration and sets the timing defaults; from then on QM_Sound::Update calls UpdateSound, which
 * compares the timeline state with the player's state and starts or stops it. MP3 sounds own a
 * filter graph and a temporary file, while WAV sounds fill a secondary buffer made from the shared
 * DirectSound device, so StartDirectSound has to run before a WAV sound is opened for it to be
 * heard.
 */
#include "shell/sound_object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "model/class_registry.h"
#include "model/resource_manager.h"
#include "model/timing.h"
#include "shell/music_playlist.h"
#include "win32/fileapi.h"
#include "win32/objbase.h"
#include "win32/winuser.h"

namespace {

// Filled by StartDirectSound, read by CreateBuffer for the device and the common buffer flags, and
// cleared by ShutdownDirectSound.
DirectSoundState g_ds;

// Volume and balance are unsigned settings: the differences are taken as signed numbers, and a
// value above 100 counts as 100.
int Percent(unsigned int v) { return static_cast<int>(std::min(v, 100u)); }

// Converts whole seconds to hundredths. The product is formed in 64 bits and capped: 50,000,000
// seconds would be 5,000,000,000, which does not fit 32 bits, so it becomes 4,294,967,295 instead
// of wrapping to a short time.
unsigned int LegacySeconds(unsigned int seconds) {
  const std::uint64_t h = static_cast<std::uint64_t>(seconds) * 100u;
  return static_cast<unsigned int>(std::min<std::uint64_t>(h, std::numeric_limits<unsigned int>::max()));
}

// The defaults are in seconds, so 250 hundredths become 2.5.
void SetDefaultDurations(VKI_SmartTiming& timing, int hundredths) {
  timing.defaultFadeIn = 0.0f;
  timing.defaultShown = static_cast<float>(hundredths) * 0.01f;
  timing.defaultFadeOut = 0.0f;
}

// The last two checks tie the derived fields to the basic ones: 16-bit stereo at 44100 Hz needs a
// block align of 4 and a byte rate of 176400. They also keep both fields above zero, which matters
// because ParseWavBytes takes a remainder by the block align and CreateBuffer divides by the byte
// rate.
bool AcceptableFormat(const WAVEFORMATEX& f) {
  const bool pcm = f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
  const bool flt = f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32;
  if (!pcm && !flt) return false;
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Figures

LONG GraphVolumeFigure(unsigned int volume) {
  // Volume 75 gives -25 * 100 * 0.4 = -1000, which DirectShow takes as hundredths of a decibel, so
  // 10 dB quieter.
  return static_cast<LONG>(static_cast<float>((Percent(volume) - 100) * 100) * 0.4f);
}
LONG GraphBalanceFigure(unsigned int balance) {
  // Balance 75 gives 25 * 200 * 0.4 = 2000, a shift to the right; 50 gives 0.
  return static_cast<LONG>(static_cast<float>((Percent(balance) - 50) * 200) * 0.4f);
}
// Volume 80 gives -1000; volume 0 gives -5000, which is very quiet but still above DirectSound's
// minimum of -10000.
LONG BufferVolumeFigure(unsigned int volume) { return (Percent(volume) - 100) * 50; }
LONG BufferPanFigure(unsigned int balance) { return (Percent(balance) - 50) * 100; }

// ---------------------------------------------------------------------------------------------
// QM_Sound_Ctrl

QM_Sound_Ctrl::QM_Sound_Ctrl() = default;

QM_Sound_Ctrl::QM_Sound_Ctrl(const QM_Sound_Ctrl& other)
    : QM_ABObj_Constructor(other), volume(other.volume), balance(other.balance), duration(other.duration) {}

QM_Sound_Ctrl::~QM_Sound_Ctrl() = default;

bool QM_Sound_Ctrl::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_Sound_Ctrl", 3);
  ar.WriteUInt(volume.value);
  ar.WriteUInt(balance.value);
  return QM_ABObj_Constructor::Save(ar);
}

// The old timing fields lie between the balance and the base record, so they must be read at that
// point even though they are applied later. Applying them after the base part has loaded gives
// them the last word on the timing.
bool QM_Sound_Ctrl::Load(QM_IOF_Virtual& ar, int version) {
  ar.ReadUInt(volume.value);
  ar.ReadUInt(balance.value);
  int legacyMode = 0;
  unsigned int legacyA = 0;
  unsigned int legacyB = 0;
  if (version < 3) {
    ar.ReadInt(legacyMode);
    ar.ReadUInt(legacyA);
    ar.ReadUInt(legacyB);
  }
  const ClassHeader base = ReadClassHeader(ar);
  QM_ABObj_Constructor::Load(ar, base.version);
  if (version < 3) {
    // The timing kinds are 0 to 3; any other stored mode reads as continuous.
    if (legacyMode < 0 || legacyMode > 3) legacyMode = 0;
    // Modes 2 and 3 set the kind alone; no timeline is made for them here.
    timing.value = legacyMode;
    if (legacyMode == 0) {
      timing.SetTimeline(new VKI_ContinuesTimeLine());
    } else if (legacyMode == 1) {
      VKI_Timing* made = CreateTimelineByName(u"VKI_RandomTimeLine");
      if (auto* random = dynamic_cast<VKI_RandomTimeLine*>(made)) {
        // Old records hold seconds and the timeline counts hundredths: a stored 3 becomes 300.
        random->hidden.minimum.value = LegacySeconds(legacyA);
        random->hidden.maximum.value = LegacySeconds(legacyB);
        timing.SetTimeline(random);
      } else {
        // An object of another class was not handed to the timing, so it has to be deleted here.
        delete made;
      }
    }
  }
  return true;
}

// Equal minimum and maximum leave the random timeline no choice, so a sound of 350 hundredths is
// shown for exactly 350. The minimum is copied from the maximum's stored value after Set, which
// keeps the two equal whatever Set stores. A negative duration counts as 0.
bool QM_Sound_Ctrl::FitTimeline(VKI_Timing* timeline, int) {
  if (auto* random = dynamic_cast<VKI_RandomTimeLine*>(timeline)) {
    const unsigned int d = static_cast<unsigned int>(std::max(duration, 0));
    random->shown.maximum.Set(d);
    random->shown.minimum.Set(random->shown.maximum.value);
    random->fadeOut.Set(0);
    random->fadeIn.Set(0);
  }
  return false;
}

PreviewImageInfo* QM_Sound_Ctrl::GetPreviewImage(PreviewImageInfo& out, bool) {
  // The image is built on the first call and then shared; being static, it outlives the info
  // structure that points to it.
  static const QM_ImageFileLink image(QM_FileLink3::ConstructResource(2016, u"common_res.dll"));
  out.image = &image;
  out.value1 = 0;
  out.value2 = 0;
  out.scale = 1.0f;
  return &out;
}

QM_ABObj* QM_Sound_Ctrl::CreateObject() {
  QM_Sound_Ctrl* clone = Clone();
  // The live object and this function refer to the same clone, so opening it afterwards opens the
  // sound that the live object plays. The document object itself stays unopened.
  auto* live = new QM_Sound(clone);
  clone->OpenSound();
  return live;
}

int QM_Sound_Ctrl::TimelineState() const {
  VKI_Timing* t = timing.Current();
  return t != nullptr ? t->GetState() : kTimelineHidden;
}

// ---------------------------------------------------------------------------------------------
// QM_MP3_Constructor

QM_MP3_Constructor::QM_MP3_Constructor() = default;

// The interface pointers are left out on purpose: they start as null in the copy, so its
// destructor releases what the copy itself created and nothing of the source's.
QM_MP3_Constructor::QM_MP3_Constructor(const QM_MP3_Constructor& other)
    : QM_Sound_Ctrl(other), file(other.file), temporaryPath(other.temporaryPath) {}

// The graph goes before the file, because a source filter that still has the file open can keep
// DeleteFileW from removing it.
QM_MP3_Constructor::~QM_MP3_Constructor() {
  platform::SafeRelease(source);
  platform::SafeRelease(audio);
  platform::SafeRelease(events);
  platform::SafeRelease(seeking);
  platform::SafeRelease(control);
  platform::SafeRelease(graph);
  if (!temporaryPath.empty()) DeleteFileW(temporaryPath.c_str());
}

bool QM_MP3_Constructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_MP3_Constructor", 1);
  ar.WriteEmbeddedFile(file);
  return QM_Sound_Ctrl::Save(ar);
}

bool QM_MP3_Constructor::Load(QM_IOF_Virtual& ar, int) {
  ar.ReadEmbeddedFile(file);
  const ClassHeader base = ReadClassHeader(ar);
  return QM_Sound_Ctrl::Load(ar, base.version);
}

// Interfaces that are already present are kept, so a repeated call asks just for those still
// missing. The four queried interfaces belong to the same graph object, and each holds its own
// reference to it.
bool QM_MP3_Constructor::CreateGraph() {
  CoInitialize(nullptr);
  if (graph == nullptr &&
      (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                               IID_IGraphBuilder, reinterpret_cast<void**>(&graph))) ||
       graph == nullptr)) {
    graph = nullptr;
    return false;
  }
  if (control == nullptr && FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
    return false;
  }
  if (seeking == nullptr && FAILED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
    return false;
  }
  if (events == nullptr && FAILED(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)))) {
    return false;
  }
  if (audio == nullptr && FAILED(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)))) {
    return false;
  }
  // The object's graph posts no messages.
  return SUCCEEDED(events->SetNotifyWindow(0, WM_APP, 0));
}

void QM_MP3_Constructor::RenderOutput(IBaseFilter* src) { RenderSourceOutput(graph, control, seeking, src); }

void QM_MP3_Constructor::OpenSound() {
  // The result is not tested, because the steps below check the pointers they use; the temporary
  // file is written even without a graph.
  CreateGraph();
  // A stored path that gives no usable file name inside the temporary folder plays nothing.
  std::u16string target;
  if (platform::TempPathForStoredPath(file.path, &target)) {
    temporaryPath = target;
    // Without embedded bytes the stored path is taken as a file on disk and copied. The comparison
    // avoids copying the file onto itself when the stored path is already the temporary one.
    if (file.bytes.empty()) {
      if (file.path != temporaryPath) CopyFileW(file.path.c_str(), temporaryPath.c_str(), FALSE);
    } else {
      platform::WriteTempFileForStoredPath(file.path, file.bytes.data(), file.bytes.size(), nullptr);
    }
    if (graph != nullptr && source == nullptr) {
      if (FAILED(graph->AddSourceFilter(temporaryPath.c_str(), temporaryPath.c_str(), &source))) source = nullptr;
    }
  }
  RenderOutput(source);
  if (seeking != nullptr) {
    LONGLONG length = 0;
    if (SUCCEEDED(seeking->GetDuration(&length)) && length > 0) {
      // The length comes in units of 100 nanoseconds and is cut to whole seconds: 35,000,000 gives
      // 3 seconds and a duration of 300. The cap of INT_MAX / 100 keeps the multiplication by 100
      // inside an int.
      const LONGLONG seconds = std::min<LONGLONG>(length / 10000000, std::numeric_limits<int>::max() / 100);
      duration = static_cast<int>(seconds) * 100;
    }
  }
  SetDefaultDurations(timing, duration);
  StopSound();
}

void QM_MP3_Constructor::StopSound() {
  if (control != nullptr) control->Stop();
}

void QM_MP3_Constructor::UpdateSound(float) {
  const int state = TimelineState();
  if (control != nullptr) {
    OAFilterState s = State_Running;
    // GetState waits up to 100 ms for a pending change to finish. The volume and balance are set
    // at each start, so a change made while the sound plays is heard from the next start.
    if (SUCCEEDED(control->GetState(100, &s)) && s == State_Stopped && state == kTimelineShown) {
      RenderOutput(source);
      if (audio != nullptr) {
        audio->put_Volume(GraphVolumeFigure(volume.value));
        audio->put_Balance(GraphBalanceFigure(balance.value));
      }
    }
  }
  bool ended = false;
  if (seeking != nullptr) {
    LONGLONG current = 0;
    LONGLONG stop = 0;
    ended = SUCCEEDED(seeking->GetPositions(&current, &stop)) && current >= stop;
  }
  // Stopping at the end also prepares a repeat: if the timeline still shows the sound, the next
  // call finds the graph stopped and renders it again.
  if (ended || state == kTimelineHidden) StopSound();
}

QM_Sound_Ctrl* QM_MP3_Constructor::Clone() { return new QM_MP3_Constructor(*this); }

// ---------------------------------------------------------------------------------------------
// WAV bytes

bool ParseWavBytes(const BYTE* bytes, std::size_t size, WavSound* out) {
  // A RIFF header with its form type takes 12 bytes. The upper limit is there because cchBuffer is
  // a signed LONG.
  if (bytes == nullptr || size < 12 || size > static_cast<std::size_t>(std::numeric_limits<LONG>::max()) ||
      out == nullptr) {
    return false;
  }
  // Opens the caller's bytes as a memory file without copying them, so they must stay valid until
  // mmioClose. The cast drops const to suit the structure; the calls below just read.
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = reinterpret_cast<HPSTR>(const_cast<BYTE*>(bytes));
  info.cchBuffer = static_cast<LONG>(size);
  HMMIO h = mmioOpenW(nullptr, &info, 0);
  if (h == nullptr) return false;

  bool ok = false;
  WavSound wav;
  // The loop runs once; a break leaves it early but still reaches mmioClose. The result is built
  // in a local, so out is left unchanged on failure.
  do {
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) break;
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) break;
    // The common 16-byte chunk has no cbSize: only the chunk's own bytes are taken.
    if (fmt.cksize < 16) break;
    const LONG want = static_cast<LONG>(std::min<DWORD>(fmt.cksize, sizeof(WAVEFORMATEX)));
    if (mmioRead(h, reinterpret_cast<HPSTR>(&wav.format), want) < 16) break;
    if (!AcceptableFormat(wav.format)) break;
    // Plain formats carry no extra bytes; none are handed on.
    wav.format.cbSize = 0;

    // Searching again from the start finds the data chunk even when it comes before the format
    // chunk.
    if (mmioSeek(h, 0, SEEK_SET) != 0) break;
    MMCKINFO riff2{};
    riff2.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(h, &riff2, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) break;
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(h, &data, &riff2, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) break;
    // Without this check the unsigned subtraction below could wrap to a huge size.
    if (data.dwDataOffset > size) break;
    // A stored size beyond the bytes present is limited to them.
    std::size_t n = std::min<std::size_t>(data.cksize, size - data.dwDataOffset);
    n = std::min<std::size_t>(n, DSBSIZE_MAX);
    // Keeps whole sample frames: with a block align of 4, 1003 bytes become 1000.
    n -= n % wav.format.nBlockAlign;
    if (n == 0) break;
    wav.data.resize(n);
    const LONG got = mmioRead(h, reinterpret_cast<HPSTR>(wav.data.data()), static_cast<LONG>(n));
    if (got <= 0) break;
    // A short read can end inside a frame, so the length is trimmed again to what was really read.
    wav.data.resize(static_cast<std::size_t>(got) - static_cast<std::size_t>(got) % wav.format.nBlockAlign);
    ok = !wav.data.empty();
  } while (false);
  mmioClose(h, 0);
  if (ok) *out = std::move(wav);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// QM_WAV_Constructor

QM_WAV_Constructor::QM_WAV_Constructor() {
  tag = 1;
  timing.flags |= 0x01;
}

// Both objects then use one buffer, so its play position, volume and pan are common to them.
QM_WAV_Constructor::QM_WAV_Constructor(const QM_WAV_Constructor& other) : QM_Sound_Ctrl(other), link(other.link) {
  platform::ComAssign(buffer, other.buffer);
}

QM_WAV_Constructor::~QM_WAV_Constructor() { platform::SafeRelease(buffer); }

bool QM_WAV_Constructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_WAV_Constructor", 1);
  ar.WriteWString(link.value.name);
  ar.WriteQWord(static_cast<std::uint64_t>(link.value.key));
  // The record holds just the name and the key; without a current manager the sound's bytes are
  // not collected.
  if (QM_DocResManager* m = CurrentDocResManager()) m->CollectFile(link);
  return QM_Sound_Ctrl::Save(ar);
}

bool QM_WAV_Constructor::Load(QM_IOF_Virtual& ar, int) {
  ar.ReadWString(link.value.name);
  ar.ReadInt64(link.value.key);
  const ClassHeader base = ReadClassHeader(ar);
  return QM_Sound_Ctrl::Load(ar, base.version);
}

PreviewImageInfo* QM_WAV_Constructor::GetPreviewImage(PreviewImageInfo& out, bool play) {
  if (play) {
    // The buffer is made on the first preview and reused later. Rewinding first lets a repeated
    // preview start over, and play flags of 0 mean no looping.
    if (buffer == nullptr) OpenSound();
    if (buffer != nullptr) {
      buffer->SetCurrentPosition(0);
      buffer->Play(0, 0, 0);
    }
  }
  return QM_Sound_Ctrl::GetPreviewImage(out, play);
}

void QM_WAV_Constructor::CreateBuffer() {
  QM_DocResManager* manager = CurrentDocResManager();
  if (manager == nullptr) return;
  const LinkedFileData* data = manager->GetFileData(link);
  if (data == nullptr) return;
  WavSound wav;
  if (!ParseWavBytes(data->file.Data(), data->file.Size(), &wav)) return;
  // The duration is the byte count divided by the byte rate: 88200 bytes at 176400 bytes per
  // second give 50 hundredths.
  const DWORD size = static_cast<DWORD>(wav.data.size());
  // Rounded hundredths of a second, in double precision: no overflow for large files.
  duration = static_cast<int>(std::floor(static_cast<double>(size) * 100.0 / wav.format.nAvgBytesPerSec + 0.5));
  SetDefaultDurations(timing, duration);
  // Tested after the duration is set, so timelines keep the right length on a machine without a
  // started sound device.
  if (g_ds.device == nullptr) return;

  DSBUFFERDESC desc{};
  desc.dwSize = DSBUFFERDESC_SIZE32;
  // SetVolume and SetPan fail on a buffer that was created without these two control flags.
  desc.dwFlags = g_ds.bufferFlags | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = size;
  desc.lpwfxFormat = &wav.format;
  IDirectSoundBuffer* first = nullptr;
  if (FAILED(g_ds.device->CreateSoundBuffer(&desc, &first, nullptr)) || first == nullptr) return;
  platform::SafeRelease(buffer);
  // The device hands out the older interface, so the newer one is queried from it. It carries its
  // own reference, which is why first can be released at the end on both paths.
  if (SUCCEEDED(first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer))) &&
      buffer != nullptr) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored. Lock may return the memory in two
    // pieces; the second is filled from where the first ended, and both copies are limited to the
    // sample bytes at hand.
    if (SUCCEEDED(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) {
      if (p1 != nullptr) std::memcpy(p1, wav.data.data(), std::min(n1, size));
      if (p2 != nullptr && n1 < size) std::memcpy(p2, wav.data.data() + n1, std::min(n2, size - n1));
      buffer->Unlock(p1, n1, p2, n2);
    }
  } else {
    buffer = nullptr;
  }
  first->Release();
}

void QM_WAV_Constructor::OpenSound() {
  // A clone that shares a buffer keeps it along with the copied duration, but still applies its
  // own volume and pan.
  if (buffer == nullptr) CreateBuffer();
  if (buffer != nullptr) {
    buffer->SetVolume(BufferVolumeFigure(volume.value));
    buffer->SetPan(BufferPanFigure(balance.value));
  }
  timing.flags |= 0x0E;
}

void QM_WAV_Constructor::StopSound() {
  if (buffer != nullptr) buffer->Stop();
}

void QM_WAV_Constructor::UpdateSound(float) {
  if (buffer == nullptr) return;
  DWORD status = 0;
  if (FAILED(buffer->GetStatus(&status))) return;
  const int state = TimelineState();
  if (status & DSBSTATUS_PLAYING) {
    // A sound played once ends by itself.
    if (state == kTimelineHidden && (status & DSBSTATUS_LOOPING)) buffer->Stop();
  } else if (state == kTimelineShown) {
    // Stop leaves the play position where it was, so a rewind is needed to begin at the start. A
    // timing kind of 0 loops; with another kind, a sound that ends while still shown is started
    // again by the next call.
    if (SUCCEEDED(buffer->SetCurrentPosition(0))) buffer->Play(0, 0, timing.Kind() == 0 ? DSBPLAY_LOOPING : 0);
  }
}

QM_Sound_Ctrl* QM_WAV_Constructor::Clone() { return new QM_WAV_Constructor(*this); }

// ---------------------------------------------------------------------------------------------
// QM_Sound

QM_Sound::QM_Sound(QM_Sound_Ctrl* owned) : QM_ABObj(owned), sound(owned) {}

// Deletes nothing itself: sound is a second, typed pointer to the object that was handed to the
// base class.
QM_Sound::~QM_Sound() = default;

void QM_Sound::Render(QM_2D_Light*) {}

void QM_Sound::SetEnabled(bool on) {
  // Switching on starts nothing here; the next Update does so if the timeline shows the sound.
  if (!on && sound != nullptr) sound->StopSound();
  soundEnabled = on;
}

void QM_Sound::Update(float time) {
  if (soundEnabled && sound != nullptr) sound->UpdateSound(time);
}

int QM_Sound::GetObjectKind() { return 1; }

void QM_Sound::Reserved6(int, unsigned int) {}

void QM_Sound::UpdateScreenLayout() {}

// ---------------------------------------------------------------------------------------------
// DirectSound

const DirectSoundState& GlobalDirectSound() { return g_ds; }

bool StartDirectSound(HWND window) {
  if (g_ds.device != nullptr) return true;
  // Set before the first buffer is made, since the primary buffer and the later secondary buffers
  // take the same flag. Sticky focus keeps them audible when the user switches to a program that
  // does not use DirectSound.
  g_ds.bufferFlags = DSBCAPS_STICKYFOCUS;
  if (FAILED(DirectSoundCreate8(nullptr, &g_ds.device, nullptr)) || g_ds.device == nullptr) {
    g_ds.device = nullptr;
    return false;
  }
  // DirectSound wants the cooperative level set before buffers are played.
  if (FAILED(g_ds.device->SetCooperativeLevel(window, DSSCL_NORMAL))) return false;
  DSBUFFERDESC desc{};
  desc.dwSize = DSBUFFERDESC_SIZE32;
  // The size and format stay zero, as DirectSound requires for a primary buffer.
  desc.dwFlags = g_ds.bufferFlags | DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
  platform::SafeRelease(g_ds.primary);
  if (FAILED(g_ds.device->CreateSoundBuffer(&desc, &g_ds.primary, nullptr)) || g_ds.primary == nullptr) {
    g_ds.primary = nullptr;
    return false;
  }
  // A primary buffer must be played looping; this keeps the mixer running between sounds.
  return SUCCEEDED(g_ds.primary->Play(0, 0, DSBPLAY_LOOPING));
}

void SetPrimarySoundVolume(int volume, bool muted) {
  if (g_ds.primary == nullptr) return;
  // Muting uses DirectSound's minimum, because volume 0 would give just -5000. Volume 40 gives
  // -3000.
  g_ds.primary->SetVolume(muted ? -10000 : (std::clamp(volume, 0, 100) - 100) * 50);
}

void StopPrimarySound() {
  if (g_ds.primary != nullptr) g_ds.primary->Stop();
}

void ShutdownDirectSound() {
  // The buffer is released before the device that made it. Clearing the pointers and flags lets
  // StartDirectSound begin afresh.
  platform::SafeRelease(g_ds.primary);
  platform::SafeRelease(g_ds.device);
  g_ds.bufferFlags = 0;
}

void RegisterSoundReaders() {
  // The names must match those that the Save methods write into the class headers, or stored
  // sounds would not find their reader.
  RegisterObjectReader<QM_MP3_Constructor>(u"QM_MP3_Constructor");
  RegisterObjectReader<QM_WAV_Constructor>(u"QM_WAV_Constructor");
}
