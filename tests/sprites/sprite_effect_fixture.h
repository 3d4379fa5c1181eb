// The set-up of the sprite-effect tests: the sprite effects' readers registered and a 640 x 480
// screen in the current resource manager; and the values a random draw gives.
#pragma once

#include <gtest/gtest.h>

#include "effects/sprites/sprites_registry.h"
#include "model/class_registry.h"
#include "model/resource_manager.h"
#include "model/timing.h"

namespace sprites_test {

inline constexpr int kW = 640;
inline constexpr int kH = 480;

// draw / 32767, and that in [a, b], as the effects turn a draw into a value.
inline float R01(int draw) { return static_cast<float>(draw) / 32767.0f; }
inline float In(int draw, float a, float b) { return R01(draw) * (b - a) + a; }

class SpriteEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTimelineReaders();
    RegisterSpriteEffectReaders();
    manager_.Screen().width = kW;
    manager_.Screen().height = kH;
    SetCurrentDocResManager(&manager_);
  }
  void TearDown() override { SetCurrentDocResManager(nullptr); }

  QM_DocResManager manager_;
};

}  // namespace sprites_test
