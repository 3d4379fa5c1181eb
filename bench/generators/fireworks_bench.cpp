// A night sky of fireworks at 1920 x 1080, headless, each launching a burst particle at every
// frame (the highest rate a continuous timeline gives) that trails 21 sparks a second:
// the update alone (steps, trails, launches, the quads of both layers) and whole frames (update,
// the picture, both mask passes and the glow composition of every firework, present), beside
// the floor (one full-screen textured quad drawn and presented) in the same run. The frame's
// counter `floor_ratio` is its time over the floor's; the argument is the number of fireworks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/common/layer_scene.h"
#include "crt/msrand.h"
#include "d3dx9/d3dx9.h"
#include "effects/generators/fireworks.h"
#include "engine/generator_render_obj.h"

namespace {

void BM_Floor(benchmark::State& state) { bench_floor::RunFloor(state); }
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A soft white disc for the sprites and their glows.
IDirect3DTexture9* Disc(IDirect3DDevice9* dev, UINT size) {
  IDirect3DTexture9* tex = nullptr;
  dev->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  const float c = static_cast<float>(size) / 2.0f;
  for (UINT y = 0; y < size; ++y) {
    for (UINT x = 0; x < size; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - c) / c;
      const float dy = (static_cast<float>(y) + 0.5f - c) / c;
      const float d = 1.0f - (dx * dx + dy * dy);
      const DWORD a = d > 0.0f ? static_cast<DWORD>(d * 255.0f) : 0u;
      reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = (a << 24) | 0x00FFFFFFu;
    }
  }
  tex->UnlockRect(0);
  return tex;
}

// The device, the layer with the floor's picture stretched over the screen, the glow effect
// and the fireworks' live objects spread across the sky.
struct Sky : bench_floor::LayerScene {
  explicit Sky(int fireworks) {
    if (!ready) return;
    std::ifstream in(GLOW_EFFECT_PATH, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (FAILED(D3DXCreateEffect(d.dev, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                                &effect, nullptr))) {
      effect = nullptr;
      return;
    }
    disc.textures.push_back(Disc(d.dev, 32));
    crt::srand(7);
    for (int i = 0; i < fireworks; ++i) {
      QM_FireworkSimple doc;
      doc.position.value = D3DXVECTOR3(static_cast<float>(300 + (i * 660) % 1400), static_cast<float>(250 + (i % 3) * 150), 0.0f);
      doc.burstCount.value = 1000;  // a launch at every frame
      doc.spriteSize.value = 10;
      doc.burstSpeed.Set(100);      // 400 px/s
      doc.glowFactor.Set(25);       // glows twice the sprite
      doc.originSpeed.Set(50);      // real time
      doc.life.Set(80);             // sparks live 0.8 s
      doc.rate.Set(10);             // 21 sparks a second per burst particle
      doc.size.Set(10);
      doc.maxSpeed.Set(30);
      doc.emission.value = 1;
      doc.colour.value = 0x0040C0FF;
      doc.secondColour.value = 0x002080FF;
      doc.secondColour.transparency.Set(60);
      auto* live = static_cast<QM_ParticlesObj*>(doc.CreateObject());
      auto* g = static_cast<QM_FireworkSimple*>(live->generator);
      platform::ComAssign(g->effectObject, effect);
      g->textureSets = {&disc};
      objects.push_back(QM_SafePtr<QM_ABObj>(live));
    }
    // Two seconds of the sky first, so that every firework holds its full load of sparks.
    for (int i = 0; i < 120; ++i) Update();
  }
  ~Sky() {
    objects.clear();
    platform::SafeRelease(effect);
  }
  bool Ready() const { return effect != nullptr && !objects.empty(); }
  void Update() {
    t += 1.0f / 60.0f;
    for (const QM_SafePtr<QM_ABObj>& o : objects) o->Update(t);
  }
  void Frame() {
    Update();
    d.dev->BeginScene();
    layer.RenderPicture(false);
    layer.RenderObjects(objects, 0);
    d.dev->EndScene();
    d.dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  std::size_t Quads() const {
    std::size_t n = 0;
    for (const QM_SafePtr<QM_ABObj>& o : objects) n += static_cast<const QM_ParticlesObj*>(o.Get())->quadCounts[0];
    return n;
  }

  ID3DXEffect* effect = nullptr;
  TextureSet disc;
  LiveObjectList objects;
  float t = 0.0f;
};

void BM_FireworksUpdate(benchmark::State& state) {
  Sky s(static_cast<int>(state.range(0)));
  if (!s.Ready()) {
    state.SkipWithError("no device or effect");
    return;
  }
  for (auto _ : state) s.Update();
  state.counters["sprites"] = static_cast<double>(s.Quads());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.Quads()));
}
BENCHMARK(BM_FireworksUpdate)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FireworksFrame(benchmark::State& state) {
  Sky s(static_cast<int>(state.range(0)));
  if (!s.Ready()) {
    state.SkipWithError("no device or effect");
    return;
  }
  // The first frames build the effect's programs and the mask targets' storage.
  for (int i = 0; i < 3; ++i) s.Frame();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) s.Frame();
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0 && bench_floor::g_floorSeconds > 0.0) {
    state.counters["floor_ratio"] = sec / static_cast<double>(state.iterations()) / bench_floor::g_floorSeconds;
  }
  state.counters["sprites"] = static_cast<double>(s.Quads());
}
BENCHMARK(BM_FireworksFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
