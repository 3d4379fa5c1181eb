// The floor: one full-screen textured quad drawn and presented per frame at 1920 x 1080,
// headless. Other drawing benchmarks are read as ratios of its frame time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "d3d9/d3d9.h"
#include "testing/d3d_testing.h"
#ifdef ORVALIS_BENCH_WITH_WIN32
#include "testing/win32_testing.h"
#include "win32/winuser.h"
#endif

namespace {

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

// Presents into `window` (null: no window, the frame stays a GL copy).
void RunFloor(benchmark::State& state, HWND window) {
  d3dtest::SetHeadless(true);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) {
    state.SkipWithError("no Direct3D");
    return;
  }
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 1920;
  pp.BackBufferHeight = 1080;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  pp.hDeviceWindow = window;
  IDirect3DDevice9* dev = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) {
    d3d->Release();
    state.SkipWithError("no device");
    return;
  }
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
  for (auto _ : state) {
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  tex->Release();
  dev->Release();
  d3d->Release();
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
