// A rain of 10,000 drops at 1920 x 1080, headless: the update alone (the flow along its
// direction, the edges, the pulse and its re-creations, the quads written) and whole frames
// (update, a picture and the drops drawn by the picture layer, present), beside the floor
// (one full-screen textured quad drawn and presented) in the same run. The frame's counter
// `floor_ratio` is its time over the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/common/layer_scene.h"
#include "crt/msrand.h"
#include "effects/sprites/flow_sprites.h"
#include "effects/sprites/sprite_objects.h"

namespace {

void BM_Floor(benchmark::State& state) { bench_floor::RunFloor(state); }
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The device, the layer with the floor's picture stretched over the screen, and the rain's
// live object with a white streak for its drops.
struct Scene : bench_floor::LayerScene {
  explicit Scene(unsigned int drops) {
    if (!ready) return;
    crt::srand(7);
    QM_RainConstructor doc;
    doc.spriteCount.value = drops;
    doc.spriteSize.value = 48;
    doc.pulseSpeed = 3.0f;
    doc.minBrightness = 0.1f;
    doc.blendMode.value = 1;
    live.reset(static_cast<QM_SpriteArrayObj*>(doc.CreateObject()));
    d.dev->CreateTexture(8, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &streak, nullptr);
    D3DLOCKED_RECT lr;
    streak->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < 64; ++y)
      for (UINT x = 0; x < 8; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0x80FFFFFFu;
    streak->UnlockRect(0);
    streak->AddRef();
    live->textureSet.textures.push_back(streak);
  }
  ~Scene() {
    live.reset();
    platform::SafeRelease(streak);
  }
  IDirect3DTexture9* streak = nullptr;
  std::unique_ptr<QM_SpriteArrayObj> live;
};

void BM_RainUpdate(benchmark::State& state) {
  Scene s(static_cast<unsigned int>(state.range(0)));
  if (!s.live) {
    state.SkipWithError("no device");
    return;
  }
  float t = 0.0f;
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    s.live->Update(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RainUpdate)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RainFrame(benchmark::State& state) {
  Scene s(static_cast<unsigned int>(state.range(0)));
  if (!s.live) {
    state.SkipWithError("no device");
    return;
  }
  LiveObjectList objects{QM_SafePtr<QM_ABObj>(s.live.release())};
  float t = 0.0f;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    objects.front()->Update(t);
    s.d.dev->BeginScene();
    s.layer.RenderPicture(false);
    s.layer.RenderObjects(objects, 0);
    s.d.dev->EndScene();
    s.d.dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0 && bench_floor::g_floorSeconds > 0.0) {
    state.counters["floor_ratio"] = sec / static_cast<double>(state.iterations()) / bench_floor::g_floorSeconds;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RainFrame)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
