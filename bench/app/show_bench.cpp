// The embedded demo show played frame by frame at 1920 x 1080 headless (update, draw, present),
// and in the same run the floor: one full-screen textured quad drawn and presented per frame.
// The show's counter `floor_ratio` is its frame time over the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "d3d9/d3d9.h"
#include "model/render_device.h"
#include "model/render_obj.h"
#include "shaderfx/shaderfx_registry.h"
#include "shell/moire_screensaver.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"

namespace {

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

struct Device {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  Device() {
    d3dtest::SetHeadless(true);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1920;
    pp.BackBufferHeight = 1080;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      dev = nullptr;
  }
  ~Device() {
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }
};

// Seconds per frame of the floor over `frames` frames.
double FloorFrameSeconds(IDirect3DDevice9* dev, int frames) {
  IDirect3DTexture9* tex = nullptr;
  dev->CreateTexture(1024, 1024, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x)
      reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
          0xFF000000u | static_cast<DWORD>((x & 0xFF) << 16) | static_cast<DWORD>((y & 0xFF) << 8);
  tex->UnlockRect(0);
  dev->SetTexture(0, tex);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const Vertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                          {1920, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                          {0, 1080, 0, 1, 0xFFFFFFFF, 0, 1},
                          {1920, 1080, 0, 1, 0xFFFFFFFF, 1, 1}};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  dev->SetTexture(0, nullptr);
  tex->Release();
  return s / frames;
}

void BM_DemoShowFrame(benchmark::State& state) {
  Device d;
  if (!d.dev) {
    state.SkipWithError("no device");
    return;
  }
  const double floor = FloorFrameSeconds(d.dev, 60);
  RegisterProgramReaders();
  RegisterShaderEffectReaders();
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
