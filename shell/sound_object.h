// Sounds on a slide: a compressed sound played through a filter graph of its own from a
// temporary file (QM_MP3_Constructor), or a WAV sound played from memory through a DirectSound
// secondary buffer (QM_WAV_Constructor). Both are document-side objects with a volume and a
// balance (QM_Sound_Ctrl); at run time each lives as a QM_Sound, which follows its timeline
// frame by frame: it plays while the timeline shows it and stops when it hides it. Also the
// process-wide DirectSound object and primary buffer the application starts for every device.
#pragma once

#include <vector>

#include "dshow/dshow.h"
#include "dsound/dsound.h"
#include "model/ab_obj.h"
#include "model/archive.h"
#include "model/file_link.h"
#include "model/media_param_t.h"
#include "win32/mmsystem.h"

class QM_Sound;

class QM_Sound_Ctrl : public QM_ABObj_Constructor {
 public:
  QM_Sound_Ctrl();
  QM_Sound_Ctrl(const QM_Sound_Ctrl& other);
  ~QM_Sound_Ctrl() override;

  // "QM_Sound_Ctrl", version 3: volume, balance, then the base part.
  bool Save(QM_IOF_Virtual& ar) override;
  // A random timeline is fitted to the sound: shown for its duration, no fades. False.
  bool FitTimeline(VKI_Timing* timeline, int) override;
  PreviewImageInfo* GetPreviewImage(PreviewImageInfo& out, bool play) override;
  // The live object around a copy of this object; the copy is opened.
  QM_ABObj* CreateObject() override;

  virtual void OpenSound() = 0;
  virtual void StopSound() = 0;
  virtual void UpdateSound(float time) = 0;
  virtual QM_Sound_Ctrl* Clone() = 0;

  // Reads the part after its class header. A record older than version 3 carries the timing of
  // its time (mode 0 continuous, 1 random with hidden durations in seconds), which becomes the
  // object's timeline; an unknown mode reads as 0.
  bool Load(QM_IOF_Virtual& ar, int version);

  // The state of the current timeline (hidden when there is none).
  int TimelineState() const;

  // 0 to 100.
  MediaParamT<unsigned int> volume{100};
  // 0 (left) to 100 (right), 50 centre.
  MediaParamT<unsigned int> balance{50};
  // Length of the sound in hundredths of a second, measured when it is opened.
  int duration = 0;
};

// Figures handed to the sound layer for a volume or balance (values above 100 count as 100).
LONG GraphVolumeFigure(unsigned int volume);    // (volume - 100) * 40: 0 to -4000
LONG GraphBalanceFigure(unsigned int balance);  // (balance - 50) * 80: -4000 to 4000
LONG BufferVolumeFigure(unsigned int volume);   // (volume - 100) * 50: 0 to -5000
LONG BufferPanFigure(unsigned int balance);     // (balance - 50) * 100: -5000 to 5000

class QM_MP3_Constructor : public QM_Sound_Ctrl {
 public:
  QM_MP3_Constructor();
  // Takes the file and the temporary path; no graph until it is opened.
  QM_MP3_Constructor(const QM_MP3_Constructor& other);
  // Releases the graph, deletes the temporary file.
  ~QM_MP3_Constructor() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  // Builds the graph, writes the temporary file, adds its source, plays it once to learn its
  // length (the timing's default shown duration), then stops.
  void OpenSound() override;
  void StopSound() override;
  // Stopped and shown: plays again from the start with the volume and balance; played to the
  // end, or hidden: stops.
  void UpdateSound(float time) override;
  QM_Sound_Ctrl* Clone() override;

  bool CreateGraph();
  void RenderOutput(IBaseFilter* source);

  EmbeddedFile file;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaSeeking* seeking = nullptr;
  IMediaEventEx* events = nullptr;
  IBasicAudio* audio = nullptr;
  IBaseFilter* source = nullptr;
  // The file the graph plays (empty until opened, or when the stored path gives no usable
  // file name).
  vki_string temporaryPath;
};

// What the WAV bytes of a sound give: the format and the sample bytes.
struct WavSound {
  WAVEFORMATEX format{};
  std::vector<BYTE> data;
};
// Reads a RIFF/WAVE file from memory: the "fmt " chunk (16 bytes or more) and the "data" chunk,
// in either order. Only PCM of 8 or 16 bits and 32-bit float, 1 or 2 channels, 100 Hz to 200 kHz,
// with consistent block align and byte rate, are accepted. The data is limited to the bytes
// present. False (and nothing usable) otherwise.
bool ParseWavBytes(const BYTE* bytes, std::size_t size, WavSound* out);

class QM_WAV_Constructor : public QM_Sound_Ctrl {
 public:
  // Tag 1, timing flag bit 0.
  QM_WAV_Constructor();
  // Takes the link and shares the buffer.
  QM_WAV_Constructor(const QM_WAV_Constructor& other);
  ~QM_WAV_Constructor() override;

  // Also hands the link to the current resource manager, which stores its bytes.
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  // With play set, plays the sound once from its start.
  PreviewImageInfo* GetPreviewImage(PreviewImageInfo& out, bool play) override;

  void OpenSound() override;
  void StopSound() override;
  // Not playing and shown: plays from the start, looping with a continuous timeline, once
  // otherwise; playing looped and hidden: stops.
  void UpdateSound(float time) override;
  QM_Sound_Ctrl* Clone() override;

  // The buffer from the link's bytes in the current resource manager; none (silent) when the
  // bytes are missing or not a usable WAV, or DirectSound is not started.
  void CreateBuffer();

  QM_FileLink3 link;
  IDirectSoundBuffer8* buffer = nullptr;
};

// The live sound object: owns the copy of its constructor.
class QM_Sound : public QM_ABObj {
 public:
  explicit QM_Sound(QM_Sound_Ctrl* owned);
  ~QM_Sound() override;

  void Render(QM_2D_Light* layer) override;
  // Off stops the sound.
  void SetEnabled(bool on) override;
  void Update(float time) override;
  int GetObjectKind() override;
  void Reserved6(int, unsigned int) override;
  void UpdateScreenLayout() override;

  QM_Sound_Ctrl* sound = nullptr;
  bool soundEnabled = true;
};

// The process-wide DirectSound state.
struct DirectSoundState {
  IDirectSound8* device = nullptr;
  IDirectSoundBuffer* primary = nullptr;
  DWORD bufferFlags = 0;
};
const DirectSoundState& GlobalDirectSound();
// Starts DirectSound once per process: the device object at the normal level with the window,
// and the primary buffer, playing. True when it exists or has just been started.
bool StartDirectSound(HWND window);
// The primary buffer's volume: silent when muted, else (volume - 100) * 50 (volume limited to
// 0..100). Nothing without a primary buffer.
void SetPrimarySoundVolume(int volume, bool muted);
// Stops the primary buffer (before a device reset).
void StopPrimarySound();
// Releases the primary buffer and the device object (process exit).
void ShutdownDirectSound();

// Enters the sound readers into the main class registry.
void RegisterSoundReaders();
