// The sprite controllers' clock, area, edge predicates and colour rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crt/msrand.h"
#include "model/resource_manager.h"
#include "tests/sprites/sprite_fixture.h"

namespace {

using sprites_test::TestSprites;

class SpriteCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.Screen().width = 1024;
    manager_.Screen().height = 768;
    SetCurrentDocResManager(&manager_);
  }
  void TearDown() override { SetCurrentDocResManager(nullptr); }

  QM_DocResManager manager_;
};

struct ClockCase {
  unsigned int speed;
  float first;
  float second;
  float step;
  float shortStep;
};

TEST_F(SpriteCtrlTest, ClockStepsTable) {
  const ClockCase cases[] = {
      {50, 0.0f, 0.5f, 0.2f, 0.1f},     // the difference limited to 0.2 before scaling, 0.1 unscaled
      {100, 0.0f, 0.05f, 0.1f, 0.05f},  // factor 2: the step doubles, the short step does not
      {100, 1.0f, 0.95f, 0.1f, 0.05f},  // time running backwards counts like forwards
      {25, 0.0f, 0.15f, 0.075f, 0.1f},  // factor 0.5 after the limit of the short step
      {100, 0.0f, 3.0f, 0.4f, 0.1f},    // both limits, then the factor
      {0, 0.0f, 0.1f, 0.0f, 0.1f},      // a stopped clock still measures the short step
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.speed << " " << c.first << " -> " << c.second);
    TestSprites s;
    s.speed.value = c.speed;
    s.AdvanceClock(c.first);
    const float before = s.localTime;
    s.AdvanceClock(c.second);
    EXPECT_NEAR(s.step, c.step, 1e-6f);
    EXPECT_NEAR(s.shortStep, c.shortStep, 1e-6f);
    EXPECT_NEAR(s.localTime - before, c.step, 1e-6f);
    EXPECT_EQ(s.lastTime, c.second);
  }
}

TEST_F(SpriteCtrlTest, ResetZeroesTheClock) {
  TestSprites s;
  s.AdvanceClock(0.1f);
  s.AdvanceClock(0.2f);
  s.Reset();
  EXPECT_EQ(s.step, 0.0f);
  EXPECT_EQ(s.shortStep, 0.0f);
  EXPECT_EQ(s.localTime, 0.0f);
  EXPECT_EQ(s.lastTime, 0.0f);
}

TEST_F(SpriteCtrlTest, AreaFollowsTheScreenInWholePixels) {
  TestSprites s;
  s.x0 = 0.25f;
  s.x1 = 0.75f;
  s.SyncPixelArea();
  EXPECT_EQ(s.pixelArea.xMin.value, 256);
  EXPECT_EQ(s.pixelArea.xMax.value, 768);
  EXPECT_EQ(s.pixelArea.yMin.value, 0);
  EXPECT_EQ(s.pixelArea.yMax.value, 768);
  TexQuad q;
  s.GetAreaQuad(q);
  const float expect[4][2] = {{256, 768}, {256, 0}, {768, 768}, {768, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q.v[i].x, expect[i][0]) << i;
    EXPECT_EQ(q.v[i].y, expect[i][1]) << i;
  }
  // The pixel callbacks bring the fraction back from the truncated value.
  manager_.Screen().width = 1000;
  s.x1 = 0.3333f;
  s.SyncPixelArea();
  EXPECT_EQ(s.pixelArea.xMax.value, 333);
  EXPECT_FLOAT_EQ(s.x1, 0.333f);
  // Editing a pixel value moves the fraction.
  s.pixelArea.xMin.Set(100);
  EXPECT_FLOAT_EQ(s.x0, 0.1f);
}

TEST_F(SpriteCtrlTest, CopiesRebuildThePixelsFromTheFractions) {
  TestSprites s;
  s.x0 = 0.5f;
  s.y1 = 0.5f;
  s.AdvanceClock(0.1f);
  TestSprites copy(s);
  EXPECT_EQ(copy.pixelArea.xMin.value, 512);
  EXPECT_EQ(copy.pixelArea.yMax.value, 384);
  EXPECT_EQ(copy.localTime, 0.0f);
  EXPECT_EQ(copy.controls.Size(), 4u);
}

TEST_F(SpriteCtrlTest, NoScreenKeepsTheFractions) {
  SetCurrentDocResManager(nullptr);
  TestSprites s;
  EXPECT_EQ(s.x0, 0.0f);
  EXPECT_EQ(s.x1, 1.0f);
  s.pixelArea.xMax.Set(300);
  EXPECT_EQ(s.x1, 1.0f);  // not 300 / 0
  EXPECT_FALSE(std::isnan(s.y1));
}

TEST_F(SpriteCtrlTest, RandomPointsDrawXFirst) {
  TestSprites s;
  s.x0 = 0.25f;
  s.x1 = 0.75f;
  crt::srand(1);
  D3DXVECTOR3 p;
  s.RandomPointInArea(p);
  // srand(1) gives 41 then 18467.
  EXPECT_FLOAT_EQ(p.x, 41.0f / 32767.0f * 512.0f + 256.0f);
  EXPECT_FLOAT_EQ(p.y, 18467.0f / 32767.0f * 768.0f);
  SpriteRecord r(s);
  r.halfWidth = 10;
  r.halfHeight = 20;
  crt::srand(1);
  s.RandomPointInAreaInset(p, r);
  EXPECT_FLOAT_EQ(p.x, 41.0f / 32767.0f * 492.0f + 266.0f);
  EXPECT_FLOAT_EQ(p.y, 18467.0f / 32767.0f * 728.0f + 20.0f);
  EXPECT_EQ(p.z, 0.0f);
}

struct PredicateCase {
  float x, y, w, h;
  bool outLeft, overLeft, outRight, overRight, outTop, overTop, outBottom, overBottom;
};

TEST_F(SpriteCtrlTest, EdgePredicatesTable) {
  TestSprites s;
  s.x0 = 0.25f;  // left 256
  s.x1 = 0.75f;  // right 768
  s.y0 = 0.25f;  // top 192
  s.y1 = 0.75f;  // bottom 576
  const PredicateCase cases[] = {
      // Overlapping the left edge by half a pixel: not out, but over.
      {245.5f, 400, 11, 5, false, true, false, false, false, false, false, false},
      // Wholly left.
      {240.0f, 400, 10, 5, true, true, false, false, false, false, false, false},
      // Wholly right and below.
      {800.0f, 600, 10, 5, false, false, true, true, false, false, true, true},
      // Over the top edge, wholly above needs the whole height.
      {500.0f, 195, 10, 5, false, false, false, false, false, true, false, false},
      {500.0f, 180, 10, 5, false, false, false, false, true, true, false, false},
      // A negative half width: the out tests use its size, the over tests its sign.
      {260.0f, 400, -10, 5, false, false, false, false, false, false, false, false},
  };
  for (const PredicateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " w " << c.w);
    SpriteRecord r(s);
    r.centre = D3DXVECTOR3(c.x, c.y, 0);
    r.halfWidth = c.w;
    r.halfHeight = c.h;
    EXPECT_EQ(IsSpriteOutLeft(r, s), c.outLeft);
    EXPECT_EQ(IsSpriteOverLeft(r, s), c.overLeft);
    EXPECT_EQ(IsSpriteOutRight(r, s), c.outRight);
    EXPECT_EQ(IsSpriteOverRight(r, s), c.overRight);
    EXPECT_EQ(IsSpriteOutTop(r, s), c.outTop);
    EXPECT_EQ(IsSpriteOverTop(r, s), c.overTop);
    EXPECT_EQ(IsSpriteOutBottom(r, s), c.outBottom);
    EXPECT_EQ(IsSpriteOverBottom(r, s), c.overBottom);
  }
}

TEST_F(SpriteCtrlTest, FadeColorAndFrames) {
  TestSprites s;
  ASSERT_NE(s.timing.Current(), nullptr);
  s.timing.Current()->value = 0.5f;
  EXPECT_EQ(s.FadeColor(0x80123456u), 0x40123456u);
  s.timing.Current()->value = 1.0f;
  EXPECT_EQ(s.FadeColor(0x80123456u), 0x80123456u);
  s.timing.Current()->value = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(s.FadeColor(0x80123456u), 0x00123456u);
  s.frameCount = 4;
  EXPECT_EQ(s.NextFrameIndex(3), 0u);
  EXPECT_EQ(s.NextFrameIndex(1), 2u);
  s.frameCount = 0;
  EXPECT_EQ(s.NextFrameIndex(3), 0u);
  PreviewImageInfo info;
  EXPECT_EQ(s.GetPreviewImage(info, false)->scale, 1.0f);  // no frames counts as one
  s.frameCount = 4;
  EXPECT_EQ(s.GetPreviewImage(info, false)->scale, 0.25f);
  EXPECT_EQ(info.image, &s.spriteImage);
}

TEST_F(SpriteCtrlTest, SpriteRecordSizeAndColour) {
  TestSprites s;
  s.spriteSize.value = 40;
  s.colour.value = 0x00332211;  // red 0x11
  s.transparency.Set(50);       // opacity 127
  s.pulseSpeed = 3.0f;
  crt::srand(1);  // 41 (even): scale, then 18467 (odd): the speed's sign
  SpriteRecord r(s);
  EXPECT_EQ(r.scale, 1.0f);
  EXPECT_EQ(r.halfWidth, 20.0f);
  EXPECT_EQ(r.halfHeight, 20.0f);
  r.Reset(s);
  EXPECT_EQ(r.pulseSpeed, -3.0f);
  EXPECT_EQ(r.colour, 0x7F112233u);
  EXPECT_EQ(r.state.edge, -1);
  r.state.timer = 1;
  r.state.waiting = 5;
  r.state.waitEnd = 6;
  r.state.paused = 1;
  r.ClearMotion();
  EXPECT_EQ(r.state.timer, 0.0f);
  EXPECT_EQ(r.state.waiting, 5);
  EXPECT_EQ(r.state.waitEnd, 0.0f);
  EXPECT_EQ(r.state.paused, 1);
  // The scale is drawn in [minimum, maximum].
  s.minScale = 1.0f;
  s.maxScale = 3.0f;
  crt::srand(1);
  SpriteRecord scaled(s);
  EXPECT_FLOAT_EQ(scaled.scale, 1.0f + 41.0f / 32767.0f * 2.0f);
}

}  // namespace
