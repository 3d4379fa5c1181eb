// A picture slide per frame at 1920 x 1080, headless: the camera's update, the picture drawn
// through it, the borders and the fade quad, presented; beside the floor (one full-screen
// textured quad presented per frame) in the same run, to be read as a ratio of it.
#include <benchmark/benchmark.h>

#include <memory>

#include "../common/floor.h"
#include "crt/msrand.h"
#include "d3d9/d3d9.h"
#include "model/render_device.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"

namespace {

using bench_floor::Device;

void BM_Floor(benchmark::State& state) {
  Device d;
  if (!d.Create()) {
    state.SkipWithError("no device");
    return;
  }
  bench_floor::DrawFloorFrames(state, d);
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
