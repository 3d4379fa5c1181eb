// The audio mixer over an SDL2 audio device.
#include "mixer.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dshow/dshow.h"
#include "testing/sound_testing.h"
#include "win32/winuser.h"

namespace platform::sound {

namespace {

std::atomic<NotifyPoster> g_poster{&PostMessageW};

// Once the process exits, nothing more is posted: the window layer's queue may be gone while
// the audio thread still runs.
std::mutex g_post_mutex;
bool g_exiting = false;

void StopPostingAtExit() {
  std::lock_guard lock(g_post_mutex);
  g_exiting = true;
}

// The standard error stream sent to /dev/null while it lives: the sound libraries beneath SDL
// print a page of their own errors when there is no sound device.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() { Restore(); }
  // The stream as it was, before the end of the scope.
  void Restore() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// SDL's audio subsystem started and a device opened on it, or 0.
SDL_AudioDeviceID StartAndOpen(const SDL_AudioSpec& want, SDL_AudioSpec& have, bool& started) {
  if (!started) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    started = true;
  }
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    started = false;
  }
  return id;
}

}  // namespace

void SetNotifyPoster(NotifyPoster poster) { g_poster.store(poster ? poster : &PostMessageW); }

void PostNotices(const std::vector<Notice>& notices) {
  if (notices.empty()) return;
  std::lock_guard lock(g_post_mutex);
  if (g_exiting) return;
  NotifyPoster post = g_poster.load();
  for (const Notice& n : notices) post(n.window, n.message, n.wparam, n.lparam);
}

Mixer& Mixer::Get() {
  // Never destroyed: sound objects may be released by exit handlers after main returns, and the
  // audio thread may still be running then.
  static Mixer* mixer = new Mixer;
  return *mixer;
}

bool Mixer::EnsureOpen() {
  std::lock_guard open_lock(open_mutex_);
  if (device_.load() != 0) return true;
  if (no_device_) return false;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = kRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &Mixer::Callback;
  want.userdata = this;
  SDL_AudioSpec have;
  SDL_AudioDeviceID id = 0;
  {
    QuietStderr quiet;
    id = StartAndOpen(want, have, subsystem_started_);
    if (id == 0) {
      // No sound device: SDL's dummy driver pulls the same mix at the device's pace, unheard,
      // so buffers and music play on (and end) as they would with one.
      const std::string reason = SDL_GetError();
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
      id = StartAndOpen(want, have, subsystem_started_);
      if (id != 0 && !said_silent_) {
        said_silent_ = true;
        quiet.Restore();
        std::fprintf(stderr, "No sound device could be opened (%s): playing on in silence.\n",
                     reason.empty() ? "no reason given" : reason.c_str());
      }
    }
  }
  if (id == 0) return false;
  device_.store(id);
  // Registered once the window layer is up, so this runs before its objects are destroyed.
  static const bool registered = std::atexit(&StopPostingAtExit) == 0;
  (void)registered;
  SDL_PauseAudioDevice(id, manual_.load() ? 1 : 0);
  return true;
}

void Mixer::Close() {
  std::lock_guard open_lock(open_mutex_);
  CloseLocked();
}

void Mixer::SetNoDevice(bool none) {
  std::lock_guard open_lock(open_mutex_);
  no_device_ = none;
  if (none) CloseLocked();
}

void Mixer::CloseLocked() {
  const SDL_AudioDeviceID id = device_.exchange(0);
  if (id != 0) SDL_CloseAudioDevice(id);
  if (subsystem_started_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_started_ = false;
  }
}

void Mixer::SetManual(bool manual) {
  std::lock_guard open_lock(open_mutex_);
  manual_.store(manual);
  if (const SDL_AudioDeviceID id = device_.load(); id != 0) SDL_PauseAudioDevice(id, manual ? 1 : 0);
}

void Mixer::Add(std::shared_ptr<Voice> voice) {
  if (!voice || voice->in_mixer) return;
  voice->in_mixer = true;
  voices_.push_back(std::move(voice));
}

void Mixer::Remove(const Voice* voice) {
  auto it = std::find_if(voices_.begin(), voices_.end(), [&](const auto& v) { return v.get() == voice; });
  if (it == voices_.end()) return;
  (*it)->in_mixer = false;
  voices_.erase(it);
}

void Mixer::MixLocked(float* out, std::size_t frames, std::vector<Notice>& notices) {
  std::memset(out, 0, frames * 2 * sizeof(float));
  for (std::size_t i = 0; i < voices_.size();) {
    if (voices_[i]->Mix(out, frames, notices)) {
      ++i;
    } else {
      voices_[i]->in_mixer = false;
      voices_.erase(voices_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void Mixer::Render(float* out, std::size_t frames) {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(mutex_);
    MixLocked(out, frames, notices);
  }
  PostNotices(notices);
}

// The audio thread inherits the scheduling of the thread that opened the device; the program's
// main thread runs at idle priority, and the mix must not starve behind other work. Leaving the
// idle class needs a nice limit that allows it (or privilege); without one the thread stays idle.
static void LeaveIdleScheduling() {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_IDLE) {
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);  // best effort
  }
}

void Mixer::Callback(void* self, unsigned char* stream, int len) {
  static thread_local bool scheduled = (LeaveIdleScheduling(), true);
  (void)scheduled;
  auto* mixer = static_cast<Mixer*>(self);
  auto* out = reinterpret_cast<float*>(stream);
  const std::size_t frames = static_cast<std::size_t>(len) / (2 * sizeof(float));
  if (mixer->manual_.load()) {
    std::memset(stream, 0, static_cast<std::size_t>(len));
    return;
  }
  std::vector<Notice> notices;
  {
    std::lock_guard lock(mixer->mutex_);
    mixer->MixLocked(out, frames, notices);
  }
  for (std::size_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  PostNotices(notices);
}

}  // namespace platform::sound

namespace platform::sound::testing {

void SetManualMix(bool manual) { Mixer::Get().SetManual(manual); }

void RenderMix(float* out, std::size_t frames) { Mixer::Get().Render(out, frames); }

std::vector<float> RenderMix(std::size_t frames) {
  std::vector<float> out(frames * 2);
  RenderMix(out.data(), frames);
  return out;
}

bool OpenAudio() { return Mixer::Get().EnsureOpen(); }
void CloseAudio() { Mixer::Get().Close(); }
bool AudioIsOpen() { return Mixer::Get().IsOpen(); }
void SetNoAudioDevice(bool none) { Mixer::Get().SetNoDevice(none); }

std::size_t ActiveVoices() {
  std::lock_guard lock(Mixer::Get().mutex());
  return Mixer::Get().VoiceCount();
}

}  // namespace platform::sound::testing
