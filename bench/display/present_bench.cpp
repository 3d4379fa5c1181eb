// The floor (one full-screen textured quad drawn and presented per frame at 1920 x 1080)
// presented to a real full-screen window, beside the same frames kept off screen as a headless
// run keeps them, in the same process and on the same software GL. The window's counter
// `offscreen_ratio` is its frame time over the off-screen one's (the target is at most 1.2).
// Run it on a display of at least 1920 x 1080, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/display/display_bench
// Without a display both skip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

#include "bench/common/floor.h"
#include "testing/win32_testing.h"
#include "win32/window_backend.h"
#include "win32/winuser.h"

namespace {

double g_offscreenSeconds = 0.0;

// CPU seconds of every thread of the process (llvmpipe's among them).
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}
HWND g_window = nullptr;

bool HaveDisplay() {
  const char* forced = std::getenv("ORVALIS_HEADLESS");
  const char* d = std::getenv("DISPLAY");
  return !(forced && std::strcmp(forced, "1") == 0) && d && *d;
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// The program's full-screen window on the first display (made once, kept for the run). The
// first device is made on it, so that the one GL context of the process can present to windows.
HWND FullScreenWindow() {
  if (g_window) return g_window;
  platform::testing::SetHeadless(false);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"display-bench";
  RegisterClassW(&wc);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(platform::MonitorOfDisplay(0), &mi)) return nullptr;
  const RECT& r = mi.rcMonitor;
  g_window = CreateWindowExW(WS_EX_TOPMOST, u"display-bench", u"", WS_POPUP | WS_VISIBLE, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  if (g_window) {
    bench_floor::Device anchor;
    anchor.Create(g_window, true);
    for (int i = 0; i < 10; ++i) Pump();
  }
  return g_window;
}

// Draws the floor's frames presented into `window` (null: kept off screen); returns seconds per frame.
double RunFloor(benchmark::State& state, HWND window) {
  bench_floor::Device d;
  if (!d.Create(window, true)) {
    state.SkipWithError(d.d3d ? "no device" : "no Direct3D");
    return 0.0;
  }
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ProcessCpuSeconds();
  bench_floor::DrawFloorFrames(state, d, Pump);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0)
    state.counters["process_cpu_ms"] = (ProcessCpuSeconds() - cpu) * 1000.0 / static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  return state.iterations() > 0 ? s / static_cast<double>(state.iterations()) : 0.0;
}

void BM_FloorOffScreen(benchmark::State& state) {
  if (!HaveDisplay() || !FullScreenWindow()) {
    state.SkipWithError("no display");
    return;
  }
  g_offscreenSeconds = RunFloor(state, nullptr);
}
BENCHMARK(BM_FloorOffScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorFullScreenWindow(benchmark::State& state) {
  if (!HaveDisplay() || !FullScreenWindow()) {
    state.SkipWithError("no display");
    return;
  }
  RECT c{};
  GetClientRect(g_window, &c);
  const double s = RunFloor(state, g_window);
  state.counters["window_w"] = static_cast<double>(c.right);
  state.counters["window_h"] = static_cast<double>(c.bottom);
  state.counters["offscreen_ratio"] = g_offscreenSeconds > 0.0 ? s / g_offscreenSeconds : 0.0;
}
BENCHMARK(BM_FloorFullScreenWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
