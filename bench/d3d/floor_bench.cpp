// The floor: one full-screen textured quad drawn and presented per frame at 1920 x 1080,
// headless. Other drawing benchmarks are read as ratios of its frame time.
#include <benchmark/benchmark.h>

#include "../common/floor.h"
#ifdef ORVALIS_BENCH_WITH_WIN32
#include "testing/win32_testing.h"
#include "win32/winuser.h"
#endif

namespace {

// Presents into `window` (null: no window, the frame stays a GL copy).
void RunFloor(benchmark::State& state, HWND window) {
  bench_floor::Device d;
  if (!d.Create(window)) {
    state.SkipWithError(d.d3d ? "no device" : "no Direct3D");
    return;
  }
  bench_floor::DrawFloorFrames(state, d);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_FullScreenTexturedQuad(benchmark::State& state) { RunFloor(state, nullptr); }
BENCHMARK(BM_FullScreenTexturedQuad)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ORVALIS_BENCH_WITH_WIN32
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// The same into a virtual window of the window layer, which takes every frame as pixels: the
// floor for shows presented the way the program presents them without a screen.
void BM_FullScreenTexturedQuadVirtualWindow(benchmark::State& state) {
  platform::testing::SetHeadless(true);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"d3d-floor-bench";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"d3d-floor-bench", u"", WS_POPUP, 0, 0, 1920, 1080, nullptr, nullptr, nullptr,
                              nullptr);
  RunFloor(state, hwnd);
  DestroyWindow(hwnd);
}
BENCHMARK(BM_FullScreenTexturedQuadVirtualWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
