// The process's one audio mixer: every playing sound buffer and every running filter graph is a
// voice of it. The mixer's mutex guards every voice and all state a voice shares with callers.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "win32/windef.h"

namespace platform::sound {

// A window message that a voice wants posted once the mixer's lock is released.
struct Notice {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

class Voice {
 public:
  virtual ~Voice() = default;
  // Adds `frames` stereo frames (interleaved left, right) into out. Returns false when the
  // voice has finished and leaves the mixer. Called with the mixer's lock held.
  virtual bool Mix(float* out, std::size_t frames, std::vector<Notice>& notices) = 0;
  // Set by the mixer while the voice is in its list.
  bool in_mixer = false;
};

class Mixer {
 public:
  static constexpr int kRate = 44100;

  static Mixer& Get();

  std::mutex& mutex() { return mutex_; }

  // Opens the audio device when it is not open, quietly; without a sound device it opens SDL's
  // dummy output instead (silence at the device's pace) and says so once on stderr. False only
  // when not even that opens, or while the test hook says there is no device.
  bool EnsureOpen();
  void Close();
  bool IsOpen() const { return device_.load() != 0; }

  // With the lock held.
  void Add(std::shared_ptr<Voice> voice);
  void Remove(const Voice* voice);
  std::size_t VoiceCount() const { return voices_.size(); }

  // Mixes into out (takes the lock) and posts the notices that came due.
  void Render(float* out, std::size_t frames);

  // In manual mode the device's own thread stops pulling: only Render advances the mix.
  void SetManual(bool manual);
  // Test hook: while set, EnsureOpen fails.
  void SetNoDevice(bool none);

 private:
  Mixer() = default;
  static void Callback(void* self, unsigned char* stream, int len);
  void CloseLocked();
  void MixLocked(float* out, std::size_t frames, std::vector<Notice>& notices);

  std::mutex mutex_;
  std::mutex open_mutex_;
  std::vector<std::shared_ptr<Voice>> voices_;
  std::atomic<std::uint32_t> device_{0};
  std::atomic<bool> manual_{false};
  bool no_device_ = false;
  bool subsystem_started_ = false;
  bool said_silent_ = false;  // the one line about playing without a sound device was written
};

// Posts each notice through the installed poster.
void PostNotices(const std::vector<Notice>& notices);

// Hundredths of a decibel to a linear gain; the minimum is silence.
inline float GainFromCentibels(LONG v) {
  if (v <= -10000) return 0.0f;
  if (v >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(v) / 2000.0));
}
// A pan or balance attenuates the other side.
inline void PanGains(LONG pan, float& left, float& right) {
  left = pan > 0 ? GainFromCentibels(-pan) : 1.0f;
  right = pan < 0 ? GainFromCentibels(pan) : 1.0f;
}

}  // namespace platform::sound
