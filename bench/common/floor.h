// The floor of the drawing benchmarks: a 1920 x 1080 headless device with a 1024 x 1024
// picture, and that picture drawn as one full-screen quad and presented per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "d3d9/d3d9.h"
#include "testing/d3d_testing.h"

namespace bench_floor {

// The presentation of every drawing benchmark: a windowed 1920 x 1080 back buffer, presented at
// once (into `window`, or with none).
inline D3DPRESENT_PARAMETERS PresentParameters(HWND window = nullptr) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 1920;
  pp.BackBufferHeight = 1080;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  pp.hDeviceWindow = window;
  return pp;
}

struct Device {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* picture = nullptr;

  Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device() {
    if (picture) picture->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }

  // Presents into `window` (null: no window, the frame stays a GL copy). Headless unless
  // `on_display` (then the GL context is made on the first device's window when it has one).
  bool Create(HWND window = nullptr, bool on_display = false) {
    d3dtest::SetHeadless(!on_display);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS pp = PresentParameters(window);
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      return false;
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
};

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

inline constexpr ScreenVertex kFloorQuad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                               {1920, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                               {0, 1080, 0, 1, 0xFFFFFFFF, 0, 1},
                                               {1920, 1080, 0, 1, 0xFFFFFFFF, 1, 1}};

// The floor's picture, filters and vertex format.
inline void BindFloor(const Device& d) {
  d.dev->SetTexture(0, d.picture);
  d.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d.dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
}

// The picture over the whole back buffer, drawn and presented (the floor bound).
inline void DrawFloorFrame(const Device& d) {
  d.dev->BeginScene();
  d.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kFloorQuad, sizeof(ScreenVertex));
  d.dev->EndScene();
  d.dev->Present(nullptr, nullptr, nullptr, nullptr);
}

// One floor frame per iteration; `between` runs after every present (a window's message pump).
inline void DrawFloorFrames(benchmark::State& state, const Device& d, void (*between)() = nullptr) {
  BindFloor(d);
  for (auto _ : state) {
    DrawFloorFrame(d);
    if (between) between();
  }
}

// The floor's seconds per frame, set by RunFloor (the floor benchmark, registered first in
// the benchmarks that report their frames as a ratio of it).
inline double g_floorSeconds = 0.0;

// The floor benchmark's body: the floor frames on a new device, and their seconds per frame.
inline void RunFloor(benchmark::State& state) {
  Device d;
  if (!d.Create()) {
    state.SkipWithError("no device");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  DrawFloorFrames(state, d);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) g_floorSeconds = s / static_cast<double>(state.iterations());
}

}  // namespace bench_floor
