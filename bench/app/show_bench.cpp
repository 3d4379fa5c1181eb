// The embedded demo show played frame by frame at 1920 x 1080 headless (update, draw, present),
// and before it, in the same run, the floor: one full-screen textured quad drawn and presented
// per frame. The show's counter `floor_ratio` is its frame time over the floor's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/common/floor.h"
#include "d3d9/d3d9.h"
#include "app/program_tables.h"
#include "model/render_device.h"
#include "model/render_obj.h"
#include "shell/moire_screensaver.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"

namespace {

void BM_Floor(benchmark::State& state) { bench_floor::RunFloor(state); }
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemoShowFrame(benchmark::State& state) {
  bench_floor::Device d;
  if (!d.Create()) {
    state.SkipWithError("no device");
    return;
  }
  const double floor = bench_floor::g_floorSeconds;
  RegisterProgramReaders();
  InstallProgramTables();
  RenderContext context;
  ViewState view;
  context.viewState = &view;
  SetCurrentDevice(d.dev);
  SetBackBufferSize(1920, 1080);
  SetOffscreenScale(3);
  SetCurrentRenderContext(&context);
  LoadedProject show;
  if (FAILED(LoadProjectDocument(&show))) {
    state.SkipWithError("the demo show does not load");
    return;
  }
  for (auto& s : show.root->slides) s->Instantiate();
  float t = 0.0f;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    show.root->Update(t);
    t += 1.0f / 30.0f;
    d.dev->BeginScene();
    show.root->Render(false);
    d.dev->EndScene();
    d.dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perFrame = state.iterations() > 0 ? s / static_cast<double>(state.iterations()) : 0.0;
  state.counters["floor_ms"] = floor * 1000.0;
  state.counters["floor_ratio"] = floor > 0.0 ? perFrame / floor : 0.0;
  show.root.reset();
  SetCurrentDocResManager(nullptr);
  show.manager.reset();
  SetCurrentRenderContext(nullptr);
  SetCurrentDevice(nullptr);
}
BENCHMARK(BM_DemoShowFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
