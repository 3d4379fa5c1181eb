// The layer's state: bring-up (headless or SDL video), the displays, termination signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "crt/wstr.h"
#include "internal.h"
#include "win32/processthreads.h"
#include "win32/window_backend.h"

namespace platform::win32 {
namespace {

// Requests are counted, not flagged: g_signal_count only grows, g_signals_seen is how far
// CheckTermination has got, and g_signals_taken repeats that for the watcher thread. Two signals
// before one check take the count from 0 to 2 and lead to a single quit.
std::atomic<int> g_signal_count{0};
int g_signals_seen = 0;
std::atomic<int> g_signals_taken{0};
void (*g_termination_handler)() = nullptr;
// Zero until EnsureInit runs; OnMainThread then accepts any thread.
std::atomic<pid_t> g_main_tid{0};

int g_signal_pipe[2] = {-1, -1};
std::atomic<int> g_last_signal{0};

void CountSignal() { g_signal_count.fetch_add(1, std::memory_order_relaxed); }

// Runs in signal context, so it keeps to atomics and write(); the mutex and condition variable are
// left to SignalWatcher. The count goes up before the byte is written, so the watcher's later read
// of it includes this signal.
void OnSignal(int sig) {
  CountSignal();
  g_last_signal.store(sig, std::memory_order_relaxed);
  if (g_signal_pipe[1] >= 0) {
    char c = 1;
    ssize_t ignored = write(g_signal_pipe[1], &c, 1);
    (void)ignored;
  }
}

// Wakes a waiting GetMessageW at once, and ends the process when no message function takes the
// request up within a few seconds (a loop of someone else's, such as a dialog toolkit's, runs).
void SignalWatcher() {
  for (;;) {
    char c;
    ssize_t n = read(g_signal_pipe[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // post_seq changes under the mutex, so a waiter that tests it under the same lock cannot miss
    // the wake-up.
    auto wake = [] {
      {
        std::lock_guard<std::mutex> lock(S().mu);
        ++S().post_seq;
      }
      S().cv.notify_all();
    };
    wake();
    int wanted = g_signal_count.load();
    // 50 rounds of 100 ms give the main thread about five seconds, with a new wake-up in each
    // round. The test is >= because one CheckTermination may take several signals at once.
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (g_signals_taken.load() >= wanted) break;
      wake();
    }
    // _Exit skips exit handlers and static destructors, which would otherwise run on this thread
    // while others are still busy. The status is 128 plus the signal: 143 for SIGTERM (15), 130
    // for SIGINT (2).
    if (g_signals_taken.load() < wanted) std::_Exit(128 + g_last_signal.load());
  }
}

bool EnvHeadless() {
  const char* forced = std::getenv("ORVALIS_HEADLESS");
  if (forced && std::strcmp(forced, "1") == 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as unset.
  return !((x && *x) || (wl && *wl));
}

// Largest modes first: by width, then by height; modes of one size keep their order.
void SortModes(std::vector<Display::Mode>& modes) {
  std::stable_sort(modes.begin(), modes.end(), [](const Display::Mode& a, const Display::Mode& b) {
    return a.w != b.w ? a.w > b.w : a.h > b.h;
  });
}

// The primary display (the first) starts at (0, 0), as the system guarantees.
void MovePrimaryToOrigin(std::vector<Display>& displays) {
  if (displays.empty()) return;
  // Copied first, because the loop also moves displays[0]. With the primary at x 1920 and a second
  // display at 0, they end at 0 and -1920.
  const LONG ox = displays[0].rect.left, oy = displays[0].rect.top;
  for (auto& d : displays) {
    d.rect.left -= ox;
    d.rect.right -= ox;
    d.rect.top -= oy;
    d.rect.bottom -= oy;
  }
}

void VirtualDisplaysToDisplays(State& s) {
  s.displays.clear();
  // A copy, so that the default display added for an empty list does not end up in
  // s.virtual_displays.
  std::vector<testing::VirtualDisplay> list = s.virtual_displays;
  if (list.empty()) list.push_back(testing::VirtualDisplay{});
  int next_x = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& v = list[i];
    Display d;
    // The first entry is the primary: it is attached and not mirroring whatever the request says.
    d.attached = i == 0 || v.attached;
    d.mirroring = i != 0 && v.mirroring;
    int x = v.auto_position ? next_x : v.x;
    int y = v.auto_position ? 0 : v.y;
    int w = std::max(1, v.width);
    int h = std::max(1, v.height);
    d.rect = RECT{x, y, x + w, y + h};
    // Automatic placement runs left to right: widths 1920 and 1280 give x 0 and 1920. A display
    // without a monitor takes no room, and an explicitly placed one also moves the next automatic
    // position.
    if (d.HasMonitor()) next_x = x + w;
    d.adapter = u"Virtual display adapter";
    d.monitor = v.name.empty() ? crt::FormatW("Virtual monitor %d", static_cast<int>(i + 1)) : v.name;
    d.bpp = v.bits_per_pixel;
    d.hz = v.refresh_hz;
    d.modes.push_back({w, h, d.bpp, d.hz});
    for (const auto& m : v.modes) {
      bool dup = false;
      // Size alone decides a duplicate, since all modes of a virtual display share one depth and
      // rate.
      for (const auto& e : d.modes) dup = dup || (e.w == m.first && e.h == m.second);
      if (!dup && m.first > 0 && m.second > 0) d.modes.push_back({m.first, m.second, d.bpp, d.hz});
    }
    SortModes(d.modes);
    s.displays.push_back(std::move(d));
  }
  MovePrimaryToOrigin(s.displays);
}

int Bpp(Uint32 format) {
  int b = SDL_BITSPERPIXEL(format);
  // SDL reports 24 bits for formats such as XRGB8888, whose pixels fill 32.
  return b == 24 ? 32 : b;
}

void SdlDisplaysToDisplays(State& s) {
  s.displays.clear();
  int n = SDL_GetNumVideoDisplays();
  const char* driver = SDL_GetCurrentVideoDriver();
  for (int i = 0; i < n; ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    Display d;
    // A display whose bounds cannot be read is skipped, so the position in s.displays may differ
    // from SDL's index.
    d.sdl_index = i;
    d.rect = RECT{b.x, b.y, b.x + b.w, b.y + b.h};
    d.adapter = crt::Utf16FromUtf8(std::string("Display adapter (") + (driver ? driver : "SDL") + ")");
    const char* name = SDL_GetDisplayName(i);
    d.monitor = crt::Utf16FromUtf8(name ? name : "Monitor");
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(i, &dm) == 0) {
      d.bpp = Bpp(dm.format);
      d.hz = dm.refresh_rate > 0 ? dm.refresh_rate : 60;
    }
    d.modes.push_back({b.w, b.h, d.bpp, d.hz});
    int nm = SDL_GetNumDisplayModes(i);
    for (int m = 0; m < nm; ++m) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(i, m, &mode) != 0) continue;
      int hz = mode.refresh_rate > 0 ? mode.refresh_rate : 60;
      bool dup = false;
      // Rate counts here but pixel format does not: of two formats with the same size and rate,
      // the first is kept.
      for (const auto& e : d.modes) dup = dup || (e.w == mode.w && e.h == mode.h && e.hz == hz);
      if (!dup) d.modes.push_back({mode.w, mode.h, Bpp(mode.format), hz});
    }
    SortModes(d.modes);
    s.displays.push_back(std::move(d));
  }
  if (s.displays.empty()) {
    VirtualDisplaysToDisplays(s);
    return;
  }
  // From here on, desktop coordinates may differ from SDL's; DesktopToSdl in window.cpp adds the
  // offset back.
  MovePrimaryToOrigin(s.displays);
}

}  // namespace

State& S() {
  static State* state = new State();  // never destroyed: exit handlers may still post
  return *state;
}

bool OnMainThread() {
  pid_t t = g_main_tid.load();
  return t == 0 || t == static_cast<pid_t>(syscall(SYS_gettid));
}

DWORD MainThreadId() { return static_cast<DWORD>(g_main_tid.load()); }

void InstallSignalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // The pipe comes before the handlers, so the first signal caught already finds its write end.
  // The test on the read end keeps a second call from starting another watcher. Without a pipe,
  // signals are still counted.
  if (g_signal_pipe[0] < 0 && pipe2(g_signal_pipe, O_CLOEXEC) == 0) std::thread(SignalWatcher).detach();
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

void EnsureInit() {
  State& s = S();
  if (s.initialised) return;
  // Set before the work, so a nested call returns at once; the first caller's thread becomes the
  // main thread.
  s.initialised = true;
  g_main_tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
  s.headless = s.forced_headless ? *s.forced_headless : EnvHeadless();
  if (!s.headless) {
    // Hints go in before SDL starts video. The first keeps SDL from catching SIGINT and SIGTERM
    // itself, which InstallSignalHandlers does below.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A full-screen window on one display stays up when another of ours takes the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
      s.sdl_video = true;
      SDL_StopTextInput();  // keys only: no input method windows
      const char* driver = SDL_GetCurrentVideoDriver();
      if (driver && std::strcmp(driver, "x11") == 0) X11InstallErrorHandler();
    } else {
      // A failed SDL start is not fatal: the layer goes on headless with virtual displays.
      s.headless = true;
    }
  }
  InstallSignalHandlers();
  RefreshDisplays();
}

void RefreshDisplays() {
  State& s = S();
  if (s.sdl_video)
    SdlDisplaysToDisplays(s);
  else
    VirtualDisplaysToDisplays(s);
}

void ResetDisplays() {
  State& s = S();
  s.virtual_displays.clear();
  if (s.initialised) RefreshDisplays();
}

void CheckTermination() {
  int n = g_signal_count.load(std::memory_order_relaxed);
  if (n == g_signals_seen) return;
  // Marked before the handler runs, so a nested check does not report the same request twice;
  // storing g_signals_taken stops the watcher's countdown.
  g_signals_seen = n;
  g_signals_taken.store(n);
  if (g_termination_handler)
    g_termination_handler();
  else
    PostQuitMessage(0);
}

// No byte goes into the pipe, so the watcher neither wakes a waiter nor starts its countdown for
// this request.
void RaiseTerminationSignal() { CountSignal(); }

}  // namespace platform::win32

namespace platform {

// Does not bring the layer up. Before bring-up it gives the expected mode, which a failed SDL
// start can still turn to headless.
bool IsHeadless() {
  auto& s = win32::S();
  if (s.initialised) return s.headless;
  if (s.forced_headless) return *s.forced_headless;
  return win32::EnvHeadless();
}

int DisplayCount() {
  win32::EnsureInit();
  return static_cast<int>(win32::S().displays.size());
}

HMONITOR MonitorOfDisplay(int index) {
  win32::EnsureInit();
  if (index < 0 || index >= static_cast<int>(win32::S().displays.size())) return nullptr;
  if (!win32::S().displays[static_cast<std::size_t>(index)].HasMonitor()) return nullptr;
  // Handles are the index plus one, so display 0 gets handle 1 and null stays free for "none".
  return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1));
}

int DisplayOfMonitor(HMONITOR monitor) {
  win32::EnsureInit();
  auto v = reinterpret_cast<std::uintptr_t>(monitor);
  if (v == 0 || v > win32::S().displays.size() || !win32::S().displays[v - 1].HasMonitor()) return -1;
  return static_cast<int>(v - 1);
}

void SetTerminationHandler(void (*handler)()) { win32::g_termination_handler = handler; }

// Stays true after the first request, since nothing lowers the count.
bool TerminationRequested() { return win32::g_signal_count.load() != 0; }

namespace testing {

void SetHeadless(bool headless) {
  auto& s = win32::S();
  s.forced_headless = headless;
  if (!s.initialised) return;
  if (headless && !s.headless) {
    // Switching a live layer to virtual windows: only before the first window is this clean.
    s.headless = true;
    win32::RefreshDisplays();
  }
}

void SetVirtualDisplays(const std::vector<VirtualDisplay>& displays) {
  auto& s = win32::S();
  s.virtual_displays = displays;
  if (s.initialised && !s.sdl_video) win32::RefreshDisplays();
}

void RaiseTermination() { win32::RaiseTerminationSignal(); }

void ResetWindowSystem() {
  auto& s = win32::S();
  // Must stay outside the lock below: it takes s.mu itself, and std::mutex is not recursive.
  win32::DestroyAllSilently();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.posted.clear();
    s.quit = false;
    s.quit_code = 0;
  }
  s.input.clear();
  s.injected.clear();
  s.timers.clear();
  s.classes.clear();
  s.foreign_parents.clear();
  s.app_active = false;
  s.focus_check = false;
  s.focus_lost_ms = 0;
  s.cursor = nullptr;
  s.cursor_set = false;
  s.show_cursor_count = 0;
  s.cursor_pos = POINT{0, 0};
  s.message_boxes.clear();
  s.spawn_hook = nullptr;
  std::memset(s.keys, 0, sizeof s.keys);
  win32::ResetGdi();
  win32::ResetDisplays();
  // Old requests are marked as taken and the count is left alone. Were both counters zeroed, a
  // watcher still waiting for its number would end the process.
  win32::g_signals_seen = win32::g_signal_count.load();
  win32::g_signals_taken.store(win32::g_signals_seen);
  win32::g_termination_handler = nullptr;
}

}  // namespace testing
}  // namespace platform
