/*
 * Plays a list of audio files in turn through one process-wide DirectShow graph held in g_music.
 * StartMusicGraph has to fill the interfaces first; while they are null, nothing plays. A track
 * start runs from PlayAtPosition through PlayMusicFile, which tries a source filter and falls back
 * on RenderFile, and ends with the volume. The end of a track comes back as an event code, which
 * OnMediaEvent turns into the next start. WriteTempFiles belongs before Start, because it settles
 * the path an entry plays from.
 */
#include "shell/music_playlist.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "win32/fileapi.h"
#include "win32/objbase.h"
#include "win32/shlwapi.h"
#include "win32/winuser.h"

namespace {

MusicGraphState g_music;

// Whether a filter is a source (it has an "Output" pin).
bool IsSourceFilter(IBaseFilter* filter) {
  IPin* pin = nullptr;
  if (FAILED(filter->FindPin(u"Output", &pin)) || pin == nullptr) return false;
  pin->Release();
  return true;
}

// Every filter of the graph, each with a reference: counted with Skip(1), then fetched with
// Reset and Next(1).
std::vector<IBaseFilter*> CollectFilters(IGraphBuilder* graph) {
  // The caller gets a snapshot because adding or removing filters puts a live enumerator out of
  // step with the graph. The caller must release each pointer in it.
  std::vector<IBaseFilter*> filters;
  IEnumFilters* en = nullptr;
  if (FAILED(graph->EnumFilters(&en)) || en == nullptr) return filters;
  std::size_t count = 0;
  while (en->Skip(1) == S_OK) ++count;
  // Counting has moved the enumerator to its end, so without the reset Next would return nothing.
  en->Reset();
  for (std::size_t i = 0; i < count; ++i) {
    IBaseFilter* f = nullptr;
    ULONG fetched = 0;
    if (en->Next(1, &f, &fetched) != S_OK || fetched != 1 || f == nullptr) break;
    filters.push_back(f);
  }
  en->Release();
  return filters;
}

}  // namespace

SoundSettings& GlobalSoundSettings() {
  static SoundSettings settings;
  return settings;
}

const MusicGraphState& MusicGraph() { return g_music; }

bool StartMusicGraph(HWND notifyWindow) {
  CoInitialize(nullptr);
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                              IID_IGraphBuilder, reinterpret_cast<void**>(&g_music.graph))) ||
      g_music.graph == nullptr) {
    return false;
  }
  if (FAILED(g_music.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g_music.control)))) {
    return false;
  }
  if (FAILED(g_music.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&g_music.seeking)))) {
    return false;
  }
  if (FAILED(g_music.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&g_music.events)))) {
    return false;
  }
  if (FAILED(g_music.graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&g_music.audio)))) {
    return false;
  }
  return SUCCEEDED(g_music.events->SetNotifyWindow(reinterpret_cast<OAHWND>(notifyWindow), WM_APP, 0));
}

bool RenderSourceOutput(IGraphBuilder* graph, IMediaControl* control, IMediaSeeking* seeking, IBaseFilter* source) {
  if (source == nullptr) return false;
  IPin* pin = nullptr;
  if (FAILED(source->FindPin(u"Output", &pin)) || pin == nullptr) return false;
  if (control == nullptr || graph == nullptr) {
    pin->Release();
    return false;
  }
  try {
    // Filters cannot be reconnected while the graph runs, so it is stopped before the pins are
    // touched.
    control->Stop();
    // Taking every filter out and putting it back breaks the previous track's connections.
    // Sources of earlier tracks stay out: nothing plays them again.
    for (IBaseFilter* f : CollectFilters(graph)) {
      // The reference from CollectFilters keeps the filter alive between its removal and its
      // return to the graph.
      graph->RemoveFilter(f);
      if (f == source || !IsSourceFilter(f)) graph->AddFilter(f, nullptr);
      f->Release();
    }
    graph->Render(pin);
    pin->Release();
    pin = nullptr;
    if (seeking != nullptr) {
      LONGLONG start = 0;
      seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    control->Run();
    return true;
  } catch (const std::exception&) {
    if (pin != nullptr) pin->Release();
    return false;
  }
}

bool RenderMusicOutput(IBaseFilter* source) {
  return RenderSourceOutput(g_music.graph, g_music.control, g_music.seeking, source);
}

void PlayMusicFile(const vki_string& path) {
  IBaseFilter* source = nullptr;
  if (g_music.graph != nullptr) {
    if (FAILED(g_music.graph->AddSourceFilter(path.c_str(), path.c_str(), &source))) source = nullptr;
  }
  // A null source makes this false, so a file that AddSourceFilter refuses also reaches the
  // RenderFile fallback below.
  const bool rendered = RenderMusicOutput(source);
  // The graph holds the source; our reference is not needed any more.
  if (source != nullptr) source->Release();
  if (rendered) return;
  if (g_music.control != nullptr) g_music.control->Stop();
  if (g_music.graph != nullptr) {
    g_music.graph->RenderFile(path.c_str(), nullptr);
    if (g_music.control != nullptr) g_music.control->Run();
  }
}

void RestartMusic() {
  if (g_music.control == nullptr) return;
  if (g_music.seeking != nullptr) {
    LONGLONG start = 0;
    g_music.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  g_music.control->Run();
}

LONG MusicVolumeFigure(int volume) {
  const int v = std::clamp(volume, 0, 100);
  // Volume 50 gives (50 - 100) * 100 * 0.4 = -2000, or -20 dB. Volume 0 gives -4000, which is
  // quiet but not silent.
  return static_cast<LONG>(static_cast<float>((v - 100) * 100) * 0.4f);
}

void ApplyMusicVolume(bool muted) {
  if (g_music.audio == nullptr) return;
  // DirectShow's lowest volume is -10000, so muting goes well below what volume 0 gives.
  g_music.audio->put_Volume(muted ? -10000 : MusicVolumeFigure(GlobalSoundSettings().volume));
}

LONG NextMusicEvent() {
  if (g_music.events == nullptr) return -1;
  LONG code = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  // The timeout of 0 makes this a poll: an empty queue fails at once instead of blocking the
  // caller.
  if (FAILED(g_music.events->GetEvent(&code, &p1, &p2, 0))) return -1;
  // GetEvent may allocate what the two parameters refer to, so they are freed even though only the
  // code is used.
  g_music.events->FreeEventParams(code, p1, p2);
  return code;
}

void ReleaseMusicGraph() {
  platform::SafeRelease(g_music.audio);
  platform::SafeRelease(g_music.events);
  platform::SafeRelease(g_music.seeking);
  platform::SafeRelease(g_music.control);
  platform::SafeRelease(g_music.graph);
}

void WriteAudioTempFile(QM_AudioFile& entry) {
  EmbeddedFile& file = entry.file;
  if (file.bytes.empty()) return;
  if (PathFileExistsW(file.path.c_str())) {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<BYTE>().swap(file.bytes);
    return;
  }
  std::u16string target;
  // A refused name writes nothing; the entry then plays nothing.
  if (!platform::TempPathForStoredPath(file.path, &target)) return;
  // A failed write is not reported: the entry points at the target all the same.
  platform::WriteTempFileForStoredPath(file.path, file.bytes.data(), file.bytes.size(), nullptr);
  // The path changes only after the write, which still needs the stored path to find its target.
  file.SetPath(target);
  std::vector<BYTE>().swap(file.bytes);
}

void MusicPlaylist::SetEntries(std::vector<QM_AudioFile*> entries) {
  entries_ = std::move(entries);
  position_ = 0;
}

void MusicPlaylist::WriteTempFiles() {
  for (QM_AudioFile* e : entries_) {
    if (e != nullptr) WriteAudioTempFile(*e);
  }
}

void MusicPlaylist::PlayAtPosition() {
  // Callers must ensure that position_ is below the list's size; there is no check here. A null
  // entry starts no file, but the position still moves past it.
  QM_AudioFile* e = entries_[position_];
  if (e != nullptr) PlayMusicFile(e->file.path);
  // This runs before the volume is applied so that a changed volume or mute setting takes effect
  // with this track.
  if (refreshSettings) refreshSettings();
  ApplyMusicVolume(GlobalSoundSettings().muted != 0);
  ++position_;
}

bool MusicPlaylist::Start() {
  position_ = 0;
  if (entries_.empty()) return false;
  PlayAtPosition();
  return true;
}

void MusicPlaylist::OnMediaEvent(LONG code) {
  if (code != EC_COMPLETE || entries_.empty()) return;
  // position_ already points past the playing track: with three entries it is 3 while the last one
  // plays, and the next EC_COMPLETE wraps it to 0. A single entry is only rewound, without
  // rendering it again or refreshing the settings.
  if (position_ >= entries_.size()) {
    if (entries_.size() == 1) {
      RestartMusic();
      return;
    }
    position_ = 0;
  }
  PlayAtPosition();
}
