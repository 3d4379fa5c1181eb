// The headless set-up of the sprite drawing tests: the layer's 64 x 64 device, a screen of the
// same size in the current resource manager, and a white texture for the sprite images.
#pragma once

#include <vector>

#include "effects/sprites/sprite_ctrl.h"
#include "effects/sprites/sprite_objects.h"
#include "model/resource_manager.h"
#include "model/safe_ptr.h"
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

  // The live object of the effect with the white sprite image, its sprites at full brightness
  // and with no pulse, updated once at time 0 (no motion).
  QM_SpriteArrayObj* Live(QM_ParticleSystemCtrl& doc) {
    auto* live = static_cast<QM_SpriteArrayObj*>(doc.CreateObject());
    whiteTex_->AddRef();
    live->textureSet.textures.push_back(whiteTex_);
    for (auto& s : live->sprites) {
      s->brightness = 1.0f;
      s->pulseSpeed = 0.0f;
    }
    live->Update(0.0f);
    return live;
  }
  // One frame of the picture layer with the live object (which the frame's list then owns).
  d3dtest::Image Draw(QM_SpriteArrayObj* live) {
    QM_2D_Light layer;
    Prepare(layer);
    LiveObjectList objects{QM_SafePtr<QM_ABObj>(live)};
    return Frame(layer, objects);
  }

  QM_DocResManager manager_;
  IDirect3DTexture9* whiteTex_ = nullptr;
};

}  // namespace sprites_test
