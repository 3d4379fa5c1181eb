// A picture layer of a given picture size that counts the effect draws instead of drawing, and
// a timeline whose value is fixed: what the effect parameter tests give an effect's render step.
#pragma once

#include "model/timing.h"
#include "shell/picture_layer.h"

namespace test_fx {

class CountingLayer final : public QM_2D_Light {
 public:
  CountingLayer(UINT w, UINT h) {
    PictureQuad().info.width = w;
    PictureQuad().info.height = h;
  }
  void DrawPrimitivesWithEffect(const TexturedQuad&, ID3DXEffect**) override { ++draws; }
  void DrawMeshWithEffect(const IndexedMeshView&, ID3DXEffect**) override { ++meshDraws; }
  int draws = 0;
  int meshDraws = 0;
};

class FixedTimeline final : public VKI_Timing {
 public:
  explicit FixedTimeline(float g) : g_(g) {}
  float GetValue() override { return g_; }

 private:
  float g_;
};

}  // namespace test_fx
