// The sprite effects drawn headless by the picture layer over a dark grey picture: a god ray
// slanted by its angle, a sparkle at its full size, and a rain drop falling along its
// direction; and a flow drawing fewer sprites while its timeline fades, every quad kept up to
// date.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/sprites/flow_sprites.h"
#include "effects/sprites/god_rays_sparkles.h"
#include "model/timing.h"
#include "model/resource_manager.h"
#include "tests/sprites/sprite_fixture.h"
#include "tests/sprites/sprite_pixel_fixture.h"

namespace {

using SpriteEffectPixels = sprites_test::SpritePixelTest;

TEST_F(SpriteEffectPixels, AGodRayLeansByItsAngle) {
  // One ray 8 pixels wide through the middle of the screen, added to the scene; at 45 degrees
  // its height axis is (-1, 1): right of the middle at the top, left of it at the bottom.
  QM_GodRayConstructor doc;
  doc.x0 = doc.x1 = 0.5f;
  doc.spriteSize.value = 8;
  doc.rayAngle.value = 45;
  doc.blendMode.value = 1;
  doc.colour.value = 0x00FFFFFF;
  doc.transparency.Set(50);  // alpha 127: half of white added
  const d3dtest::Image img = Draw(Live(doc));
  ASSERT_EQ(img.width, 64u);
  const int lit = 0x40 + 127;
  EXPECT_NEAR(R(img.At(32, 32)), lit, 3);
  EXPECT_NEAR(R(img.At(52, 12)), lit, 3);  // 20 up, 20 right
  EXPECT_NEAR(R(img.At(12, 52)), lit, 3);  // 20 down, 20 left
  EXPECT_NEAR(R(img.At(12, 12)), 0x40, 3);
  EXPECT_NEAR(R(img.At(52, 52)), 0x40, 3);
  EXPECT_NEAR(R(img.At(42, 32)), 0x40, 3);  // beside the ray on its row
  // Upright at 90 degrees: the same column from top to bottom.
  QM_GodRayConstructor upright;
  upright.x0 = upright.x1 = 0.5f;
  upright.spriteSize.value = 8;
  upright.rayAngle.value = 90;
  upright.blendMode.value = 1;
  upright.transparency.Set(50);
  const d3dtest::Image up = Draw(Live(upright));
  for (UINT y : {2u, 32u, 61u}) {
    EXPECT_NEAR(R(up.At(32, y)), lit, 3) << y;
    EXPECT_NEAR(R(up.At(40, y)), 0x40, 3) << y;
  }
}

TEST_F(SpriteEffectPixels, ASparkleAtFullBrightnessIsHalfItsSizeAcross) {
  // Sprite size 32: a quarter of it (8) at brightness 0 and half of it (16) at brightness 1 as
  // the half extents, so the twinkle covers 32 x 32 pixels about (20, 30).
  QM_SparkleConstructor doc;
  doc.x0 = doc.x1 = 20.0f / 64.0f;
  doc.y0 = doc.y1 = 30.0f / 64.0f;
  doc.spriteSize.value = 32;
  doc.colour.value = 0x000000FF;  // red, blended over the scene
  const d3dtest::Image img = Draw(Live(doc));
  EXPECT_NEAR(R(img.At(20, 30)), 255, 3);
  EXPECT_NEAR(G(img.At(20, 30)), 0, 3);
  EXPECT_NEAR(R(img.At(34, 44)), 255, 3);  // inside, near its corner
  EXPECT_NEAR(R(img.At(38, 30)), 0x40, 3);  // beyond its right edge
  EXPECT_NEAR(R(img.At(20, 48)), 0x40, 3);  // below it
}

TEST_F(SpriteEffectPixels, RainFallsAlongItsDirection) {
  // One square drop at (20, 20) falling down and to the right (315 degrees) at 200 px/s: 0.2 s
  // later it is 28 pixels further along both axes.
  QM_RainConstructor doc;
  doc.x0 = doc.x1 = 20.0f / 64.0f;
  doc.y0 = doc.y1 = 20.0f / 64.0f;
  doc.spriteSize.value = 8;
  doc.minScale = doc.maxScale = 1.0f;
  doc.speed = 200.0f;
  doc.directionAngle.value = 315;  // derived by the live object's copy
  doc.colour.value = 0x00FF0000;     // blue
  QM_SpriteArrayObj* live = Live(doc);
  QM_2D_Light layer;
  Prepare(layer);
  LiveObjectList objects{QM_SafePtr<QM_ABObj>(live)};
  const d3dtest::Image before = Frame(layer, objects);
  EXPECT_NEAR(B(before.At(20, 20)), 255, 3);
  EXPECT_NEAR(B(before.At(48, 48)), 0x40, 3);
  live->Update(0.2f);
  const d3dtest::Image after = Frame(layer, objects);
  EXPECT_NEAR(B(after.At(48, 48)), 255, 3);
  EXPECT_NEAR(R(after.At(48, 48)), 0, 3);
  EXPECT_NEAR(B(after.At(20, 20)), 0x40, 3);
  EXPECT_NEAR(B(after.At(48, 20)), 0x40, 3);  // not straight to the right
  EXPECT_NEAR(B(after.At(20, 48)), 0x40, 3);  // nor straight down
}

TEST_F(SpriteEffectPixels, AFadingFlowDrawsFewerSpritesAndMovesThemAll) {
  // Ten sprites at a timeline value of 0.55: five drawn, the quads of all ten written.
  QM_FlowConstructor doc;
  doc.spriteCount.value = 10;
  doc.speed = 50.0f;
  auto* t = new VKI_Timing;
  t->value = 0.55f;
  doc.timing.SetTimeline(t);
  std::unique_ptr<QM_SpriteArrayObj> live(Live(doc));
  EXPECT_EQ(live->SpriteCount(), 5u);
  ASSERT_EQ(live->vertexCount / 4, 10u);
  auto lastQuadX = [&] {
    void* p = nullptr;
    EXPECT_EQ(live->vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
    const float x = static_cast<const PCTQuad*>(p)[9].v[1].x;
    live->vertexBuffer->Unlock();
    return x;
  };
  const float x = lastQuadX();
  live->Update(0.1f);
  const SpriteRecord& last = *live->sprites[9];
  EXPECT_FLOAT_EQ(lastQuadX(), last.centre.x - last.halfWidth);
  EXPECT_NE(lastQuadX(), x);
  t->value = 1.0f;
  EXPECT_EQ(live->SpriteCount(), 10u);
}

}  // namespace
