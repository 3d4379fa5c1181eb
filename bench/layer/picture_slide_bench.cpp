// A picture slide per frame at 1920 x 1080, headless: the camera's update, the picture drawn
// through it, the borders and the fade quad, presented; beside the floor (one full-screen
// textured quad presented per frame) in the same run, to be read as a ratio of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "crt/msrand.h"
#include "d3d9/d3d9.h"
#include "model/render_device.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"

namespace {

struct Device {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* picture = nullptr;

  bool Create() {
    d3dtest::SetHeadless(true);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1920;
    pp.BackBufferHeight = 1080;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) return false;
    dev->CreateTexture(1024, 1024, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr);
    D3DLOCKED_RECT lr;
    picture->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 1024; ++x)
        reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
            0xFF000000u | static_cast<DWORD>((x & 0xFF) << 16) | static_cast<DWORD>((y & 0xFF) << 8);
    picture->UnlockRect(0);
    return true;
  }
  ~Device() {
    if (picture) picture->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }
};

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

void BM_Floor(benchmark::State& state) {
  Device d;
  if (!d.Create()) {
    state.SkipWithError("no device");
    return;
  }
  d.dev->SetTexture(0, d.picture);
  d.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d.dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const ScreenVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                {1920, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                {0, 1080, 0, 1, 0xFFFFFFFF, 0, 1},
                                {1920, 1080, 0, 1, 0xFFFFFFFF, 1, 1}};
  for (auto _ : state) {
    d.dev->BeginScene();
    d.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    d.dev->EndScene();
    d.dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureSlideWithCameraAndFade(benchmark::State& state) {
  Device d;
  if (!d.Create()) {
    state.SkipWithError("no device");
    return;
  }
  SetCurrentDevice(d.dev);
  SetBackBufferSize(1920, 1080);
  SetOffscreenScale(1);
  RenderContext context;
  SetCurrentRenderContext(&context);
  crt::srand(1);
  {
    auto layer = std::make_unique<QM_2D_Light>();
    layer->CreateDeviceObjects();
    layer->PictureQuad().info.Assign(d.picture, 1024, 768);
    layer->PictureQuad().SetTexture(layer->PictureQuad().info);
    layer->camera.mode.value = kCameraRandomPan;
    TexQuad full;
    full.SetFullScreen();
    layer->Layout(full);
    layer->SetPicPos(kPicPosFit);
    layer->SetRenderStates();
    layer->SetCameraMotion(true);
    TexturedQuad fade;
    fade.SetScreenColor(full, 0x40000000u);
    LiveObjectList none;
    float t = 0.0f;
    for (auto _ : state) {
      t += 1.0f / 60.0f;
      layer->Update(t);
      d.dev->BeginScene();
      layer->RenderPicture(false);
      layer->RenderObjects(none, 0);
      layer->DrawBorders(false);
      layer->DrawColorQuad(&fade);
      d.dev->EndScene();
      d.dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
  }
  SetCurrentRenderContext(nullptr);
  SetCurrentDevice(nullptr);
}
BENCHMARK(BM_PictureSlideWithCameraAndFade)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
