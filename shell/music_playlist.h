// The music of the show: one filter graph shared by the whole process, which plays the
// playlist's files one after the other and reports the end of each track to the main window,
// the volume setting applied to it, and the temporary copies of the files the show carries.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "crt/wstr.h"
#include "dshow/dshow.h"
#include "model/audio_file.h"
#include "win32/windef.h"

// The sound settings of the user (filled from the registry by the application): the volume,
// 0 to 100 (starts at 100), and the mute flag (starts at 0).
struct SoundSettings {
  int volume = 100;
  int muted = 0;
};
SoundSettings& GlobalSoundSettings();

// The music graph's interfaces: all null until StartMusicGraph, null again after
// ReleaseMusicGraph.
struct MusicGraphState {
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaSeeking* seeking = nullptr;
  IMediaEventEx* events = nullptr;
  IBasicAudio* audio = nullptr;
};
const MusicGraphState& MusicGraph();

// Builds the graph; every event it queues from now on posts WM_APP to the window. True when
// every step succeeded; the interfaces obtained before a failing step stay.
bool StartMusicGraph(HWND notifyWindow);
// Makes the graph play the file from its start.
void PlayMusicFile(const vki_string& path);
// Connects the source filter's "Output" pin for playing (breaking the connections of the
// previous track) and runs the graph from position 0. The disconnected sources of earlier tracks
// are dropped from the graph, so it does not grow from track to track.
bool RenderMusicOutput(IBaseFilter* source);
// The steps of RenderMusicOutput on any graph (the sound objects' graphs use them too): false
// when a piece is missing, the source has no "Output" pin, or a step throws.
bool RenderSourceOutput(IGraphBuilder* graph, IMediaControl* control, IMediaSeeking* seeking, IBaseFilter* source);
// The current file again from its start.
void RestartMusic();
// Silent when muted; otherwise (volume - 100) * 40 hundredths of a decibel, the volume taken
// from the settings and limited to 0..100.
void ApplyMusicVolume(bool muted);
// Takes one event from the graph: its code, or -1 when there is none (or no graph).
LONG NextMusicEvent();
// Stops nothing; releases the five interfaces (the graph is not built again).
void ReleaseMusicGraph();

// The music volume figure for a setting (0 to 100; values outside are limited to it).
LONG MusicVolumeFigure(int volume);

// Makes a playlist entry playable from a file. An entry without bytes is left alone; when a file
// exists at its path, its bytes are dropped and it plays that file; otherwise its bytes are
// written to the private temporary folder under the file name of its path (the part after the
// last '\' or '/') and it plays the copy. A path that gives no usable file name ("", ".", "..",
// a name ending in a separator) writes nothing and leaves the entry as it was.
void WriteAudioTempFile(QM_AudioFile& entry);

// The application's playlist: which entry plays next. The first entry starts after the project
// load; each end of track starts the next, wrapping to the first; a single entry restarts.
class MusicPlaylist {
 public:
  MusicPlaylist() = default;

  // The show's music list, not owned; the entries must outlive the playlist.
  void SetEntries(std::vector<QM_AudioFile*> entries);
  const std::vector<QM_AudioFile*>& Entries() const { return entries_; }

  // WriteAudioTempFile for every entry, in order.
  void WriteTempFiles();
  // The position becomes the first entry; when there is one: it plays, the settings are
  // refreshed, the volume applied and the position moves on. False for an empty list.
  bool Start();
  // One graph event: only EC_COMPLETE moves the playlist on.
  void OnMediaEvent(LONG code);

  // Index of the entry that plays next (the list's size: at the end).
  std::size_t Position() const { return position_; }

  // Called before the volume is applied at each track start (the application re-reads the
  // registry there); may be empty.
  std::function<void()> refreshSettings;

 private:
  void PlayAtPosition();

  std::vector<QM_AudioFile*> entries_;
  std::size_t position_ = 0;
};
