// The headless set-up of the sprite drawing tests: the layer's 64 x 64 device, a screen of the
// same size in the current resource manager, and a white texture for the sprite images.
#pragma once

#include <vector>

#include "model/resource_manager.h"
#include "tests/common/layer_fixture.h"

namespace sprites_test {

class SpritePixelTest : public test_layer::LayerPixelTest {
 protected:
  void SetUp() override {
    LayerPixelTest::SetUp();
    manager_.Screen().width = 64;
    manager_.Screen().height = 64;
    SetCurrentDocResManager(&manager_);
    std::vector<DWORD> white(16, 0xFFFFFFFFu);
    whiteTex_ = MakeTexture(4, 4, white.data());
  }
  void TearDown() override {
    platform::SafeRelease(whiteTex_);
    SetCurrentDocResManager(nullptr);
    LayerPixelTest::TearDown();
  }

  QM_DocResManager manager_;
  IDirect3DTexture9* whiteTex_ = nullptr;
};

}  // namespace sprites_test
