// A particle system at 1920 x 1080, headless: the update alone (the appearance's routines and the
// motion stepped, quads written into the batch) at 10,000, 100,000 and 1,000,000 particles, in
// particle steps per second per core (items per second against the CPU time of the whole
// process; the target: at least 50 million), and a whole frame of 10,000 (update, draw with the
// particle effect, present), beside the floor (one full-screen textured quad drawn and
// presented) in the same run, so that the frame is read as a ratio of the floor's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/common/floor.h"
#include "d3dx9/d3dx9.h"
#include "engine/particle_system_ctrl.h"
#include "engine/particle_system_mech.h"
#include "model/render_device.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"

namespace {

// Each benchmark builds its own device, prepares everything before its timed loop and then repeats
// one step or one frame. Scene turns a BenchSystem into a live object through CreateObject and
// fills its particle list by hand, since Emit adds nothing. If the device or the effect cannot be
// made, live stays null, and the benchmarks test this before they touch the scene. The particle
// count stays at n through a run, so n items per iteration is the true number of steps.
constexpr UINT kWidth = 1920;
constexpr UINT kHeight = 1080;

// Emits nothing: the particles are made once, living far longer than the run.
class BenchSystem : public VKI_ParticleSystemCtrl {
 public:
  BenchSystem() = default;
  BenchSystem(const BenchSystem&) = default;
  // The copy has to be a BenchSystem: a copy of the base type would lose the empty Emit, and the
  // particle count would no longer be fixed.
  VKI_ParticleSystemCtrl* Clone() override { return new BenchSystem(*this); }
  void InitRenderObject(VKI_ParticleSystemMech* live) override {
    VKI_ParticleSystemCtrl::InitRenderObject(live);
    live->SetBatchCount(1);
  }
  void Emit(float) override {}
  float PreRunTime() override { return 0.0f; }
};

// Owns the Direct3D object and the device. A failed creation leaves dev null, which callers must
// check before use; the destructor copes with either pointer being null and releases the device
// before the object that made it.
struct Device {
  Device() {
    d3dtest::SetHeadless(true);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return;
    D3DPRESENT_PARAMETERS pp = bench_floor::PresentParameters();
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) dev = nullptr;
  }
  ~Device() {
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }
  // Fills the single level by calling texel for each position and returns the texture with its
  // creation reference, which passes to the caller. Call it only when dev is not null.
  IDirect3DTexture9* Texture(UINT size, DWORD (*texel)(UINT x, UINT y, UINT size)) const {
    IDirect3DTexture9* tex = nullptr;
    dev->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    // Rows start lr.Pitch bytes apart, which may be more than size * 4, so the row offset is added
    // to a byte pointer before the cast to DWORD.
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x)
        reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = texel(x, y, size);
    tex->UnlockRect(0);
    return tex;
  }
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

// Opaque, with the low byte of x in red and that of y in green, so the pattern repeats every 256
// texels. For x = 300 and y = 5, 300 & 0xFF is 0x2C and the texel is 0xFF2C0500.
DWORD Pattern(UINT x, UINT y, UINT) {
  return 0xFF000000u | static_cast<DWORD>((x & 0xFF) << 16) | static_cast<DWORD>((y & 0xFF) << 8);
}
// White everywhere, with only alpha shaping the disc: it falls as one minus the squared distance
// from the centre. At size 32, texel (16, 16) gives d = 0.998 and alpha 254, while the corner (0,
// 0) gives d = -0.877, which is cut to 0.
DWORD Disc(UINT x, UINT y, UINT size) {
  const float c = static_cast<float>(size) / 2.0f;
  const float dx = (static_cast<float>(x) + 0.5f - c) / c;
  const float dy = (static_cast<float>(y) + 0.5f - c) / c;
  const float d = 1.0f - (dx * dx + dy * dy);
  const DWORD a = d > 0.0f ? static_cast<DWORD>(d * 255.0f) : 0u;
  return (a << 24) | 0x00FFFFFFu;
}

// The field order and sizes must match the FVF set in BM_Floor: four position floats, the diffuse
// colour, then one pair of texture coordinates, 28 bytes in all.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

// The texture and the states are set once before the loop, so an iteration pays for one strip of
// two triangles and its presentation, not for setup.
void BM_Floor(benchmark::State& state) {
  Device d;
  if (!d.dev) {
    state.SkipWithError("no device");
    return;
  }
  IDirect3DTexture9* tex = d.Texture(1024, Pattern);
  d.dev->SetTexture(0, tex);
  d.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d.dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // The corners run top left, top right, bottom left, bottom right, the order a strip needs to
  // cover the rectangle. The positions are already in pixels, with rhw at 1, so no transform is
  // applied.
  const Vertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                          {kWidth, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                          {0, kHeight, 0, 1, 0xFFFFFFFF, 0, 1},
                          {kWidth, kHeight, 0, 1, 0xFFFFFFFF, 1, 1}};
  for (auto _ : state) {
    d.dev->BeginScene();
    d.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    d.dev->EndScene();
    d.dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  tex->Release();
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The system on a device, with its effect, an image and n particles spread over the screen.
struct Scene {
  // Both early returns leave live null, which is how the benchmarks learn of a failure. The
  // device, the back buffer size and the render context are made current before the live object is
  // created.
  explicit Scene(int n) {
    if (!d.dev) return;
    SetCurrentDevice(d.dev);
    SetBackBufferSize(kWidth, kHeight);
    context.pictureSize[0] = kWidth;
    context.pictureSize[1] = kHeight;
    context.SetMapping(QuadRect{0, 0, kWidth, kHeight}, QuadRect{0, 0, kWidth, kHeight}, kPicPosStretch);
    SetCurrentRenderContext(&context);
    std::ifstream in(PSYS_EFFECT_PATH, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (FAILED(D3DXCreateEffect(d.dev, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                                &effect, nullptr))) {
      effect = nullptr;
      return;
    }
    // The settings go on this local document before CreateObject is called; the image, the effect
    // and the particles are then put on the live object's own control.
    BenchSystem doc;
    doc.appearance.size.value = 24;
    doc.appearance.rotationMode.value = 2;
    doc.appearance.rotationClock.value = 20;
    doc.appearance.spinDirection.value = 2;
    doc.appearance.startAngleSpread.value = 180;
    doc.appearance.sizeGrowEnd.value = 10;
    doc.appearance.sizeShrinkStart.value = 90;
    doc.appearance.colour.value = 0x0040C0FF;
    live.reset(static_cast<VKI_ParticleSystemMech*>(doc.CreateObject()));
    ParticleAppearance& a = live->control->appearance;
    FrameTextureSet set;
    // Must agree with the size of the texture pushed below, which is also 32 by 32.
    set.imageWidth = set.imageHeight = 32;
    set.textures.push_back(d.Texture(32, Disc));
    a.textureSets.push_back(set);
    platform::ComAssign(a.effect, effect);
    for (int i = 0; i < n; ++i) {
      const float x = static_cast<float>((i * 7919) % kWidth);
      const float y = static_cast<float>((i * 104729) % kHeight);
      QM_SafePtr<InnerParticle>& p = live->control->particles.Spawn(D3DXVECTOR3(x, y, 0.0f));
      p->velocity = D3DXVECTOR3(20.0f, -10.0f, 0.0f);
      p->acceleration = D3DXVECTOR3(0.0f, 5.0f, 0.0f);
      // At 1/60 second per step an age of 1.0e9 seconds is out of reach, so no particle dies
      // during a run. Every particle gets routine objects of its own.
      a.AttachRoutines(p, new IPR_ConstantAge(1.0e9f));
      p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_Kinematic()));
    }
  }
  ~Scene() {
    // The live object goes first, while the effect, the render context and the current device are
    // still in place. Left to the member destructors, it would go only after the current pointers
    // had been cleared.
    live.reset();
    platform::SafeRelease(effect);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
  }
  // Declared first so that it is destroyed last, after the other members and after the destructor
  // body has released the effect.
  Device d;
  RenderContext context;
  ID3DXEffect* effect = nullptr;
  std::unique_ptr<VKI_ParticleSystemMech> live;
};

void BM_ParticleUpdate(benchmark::State& state) {
  Scene s(static_cast<int>(state.range(0)));
  if (!s.live) {
    state.SkipWithError("no device or effect");
    return;
  }
  // Update is given the running time, not the length of the step, so t has to keep growing from
  // one iteration to the next.
  float t = 0.0f;
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    s.live->Update(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticleUpdate)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ParticleFrame(benchmark::State& state) {
  Scene s(static_cast<int>(state.range(0)));
  if (!s.live) {
    state.SkipWithError("no device or effect");
    return;
  }
  float t = 0.0f;
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    s.live->Update(t);
    s.d.dev->BeginScene();
    s.d.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    s.live->Render(nullptr);
    s.d.dev->EndScene();
    s.d.dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Wall-clock time, as for the floor, so that the two can be compared; BM_ParticleUpdate reports
// CPU time instead.
BENCHMARK(BM_ParticleFrame)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
