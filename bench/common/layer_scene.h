// The scene of the drawing benchmarks: the floor's 1920 x 1080 device made current with a
// render context and a resource manager of that screen, and the picture layer with the floor's
// picture stretched over the screen. `ready` is false when there is no device.
#pragma once

#include "bench/common/floor.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "tests/common/stretched_picture.h"

namespace bench_floor {

struct LayerScene {
  LayerScene() {
    if (!d.Create()) return;
    SetCurrentDevice(d.dev);
    SetBackBufferSize(1920, 1080);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context);
    manager.Screen().width = 1920;
    manager.Screen().height = 1080;
    SetCurrentDocResManager(&manager);
    layer.CreateDeviceObjects();
    test_layer::StretchPicture(layer, d.picture, 1024, 1024);
    ready = true;
  }
  LayerScene(const LayerScene&) = delete;
  LayerScene& operator=(const LayerScene&) = delete;
  ~LayerScene() {
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
  }

  Device d;
  RenderContext context;
  QM_DocResManager manager;
  QM_2D_Light layer;
  bool ready = false;
};

}  // namespace bench_floor
