// The water rings: the height field's four relaxation sub-steps at the largest grid (65,536
// cells) on one core, counted in cell updates; the whole step with the vertex pass; and whole
// frames of a water-ring layer at 1920 x 1080 (update, the lit water drawn, present) beside the
// floor (one full-screen textured quad drawn and presented) in the same run. The frame's counter
// `floor_ratio` is its time over the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/common/floor.h"
#include "crt/msrand.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "shaderfx/layers/water_ring_light.h"
#include "shell/render_context.h"

namespace {

void BM_Floor(benchmark::State& state) { bench_floor::RunFloor(state); }
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The largest grid, stirred by a few drops.
void Stir(WaterRingGrid& grid) {
  grid.Resize(2.0f, 30.0f, 30.0f, 1.0f);
  crt::srand(11);
  for (int i = 0; i < 20; ++i) grid.AddDrop();
}

void BM_WaterRelax(benchmark::State& state) {
  WaterRingGrid grid;
  Stir(grid);
  for (auto _ : state) {
    grid.Relax();
    benchmark::DoNotOptimize(grid.Cells().data());
  }
  // Four sub-steps update every cell once each.
  state.SetItemsProcessed(state.iterations() * 4 * static_cast<int64_t>(grid.CellCount()));
}
BENCHMARK(BM_WaterRelax)->Unit(benchmark::kMillisecond);

void BM_WaterStepWithVertices(benchmark::State& state) {
  WaterRingGrid grid;
  Stir(grid);
  grid.BuildRefractionTable();
  std::vector<WaterVertex> vertices(grid.CellCount());
  for (auto _ : state) {
    grid.Relax();
    grid.WriteVertices(vertices.data(), D3DXVECTOR3(0.0f, 120.0f, 0.0f));
    benchmark::DoNotOptimize(vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.CellCount()));
}
BENCHMARK(BM_WaterStepWithVertices)->Unit(benchmark::kMillisecond);

// A water-ring slide of the floor's picture over the screen, at the default settings.
struct Scene {
  Scene() {
    if (!d.Create()) return;
    SetCurrentDevice(d.dev);
    SetBackBufferSize(1920, 1080);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context);
    manager.Screen().width = 1920;
    manager.Screen().height = 1080;
    SetCurrentDocResManager(&manager);
    const FileLinkKey key(u"C:\\Show\\floor.png", 1);
    TextureInfo info;
    info.Assign(d.picture, 1024, 1024);
    manager.Tables().textureSets[key].AssignSingle(info);
    layer = std::make_unique<QM_WaterRingLight>();
    layer->picture.value = key;
    crt::srand(5);
    layer->CreateDeviceObjects();
    TexQuad full;
    full.SetFullScreen();
    layer->Layout(full);
    layer->SetPicPos(kPicPosFit);
    layer->SetRenderStates();
  }
  ~Scene() {
    layer.reset();
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
  }
  bench_floor::Device d;
  RenderContext context;
  QM_DocResManager manager;
  std::unique_ptr<QM_WaterRingLight> layer;
};

void BM_WaterRingFrame(benchmark::State& state) {
  Scene s;
  if (!s.layer) {
    state.SkipWithError("no device");
    return;
  }
  float t = 0.0f;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    s.layer->Update(t);
    s.d.dev->BeginScene();
    s.d.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    s.layer->RenderPicture(false);
    s.layer->DrawBorders(false);
    s.d.dev->EndScene();
    s.d.dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0 && bench_floor::g_floorSeconds > 0.0) {
    state.counters["floor_ratio"] = sec / static_cast<double>(state.iterations()) / bench_floor::g_floorSeconds;
  }
}
BENCHMARK(BM_WaterRingFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
