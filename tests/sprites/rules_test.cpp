// The rules the sprite effects share: the shape from size, scale and aspect, the colour from
// the brightness (with its wrap above 1 and NaN), and the brightness pulse with its re-creation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crt/msrand.h"
#include "effects/sprites/sprite_rules.h"
#include "model/resource_manager.h"
#include "tests/sprites/sprite_fixture.h"

namespace {

using sprites_test::TestSprites;

class SpriteRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.Screen().width = 640;
    manager_.Screen().height = 480;
    SetCurrentDocResManager(&manager_);
  }
  void TearDown() override { SetCurrentDocResManager(nullptr); }

  QM_DocResManager manager_;
};

struct ShapeCase {
  unsigned int size;
  float scale;
  float aspect;  // height over width
  float halfWidth;
  float halfHeight;
};

TEST_F(SpriteRulesTest, ShapeTable) {
  const ShapeCase cases[] = {
      {40, 1.0f, 0.5f, 20.0f, 10.0f},  // wider than tall
      {40, 1.0f, 2.0f, 10.0f, 20.0f},  // taller than wide
      {40, 1.0f, 1.0f, 20.0f, 20.0f},
      {40, 0.5f, 1.0f, 10.0f, 10.0f},
      {0, 1.0f, 1.0f, 0.0f, 0.0f},
  };
  TestSprites owner;
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.scale << " " << c.aspect);
    owner.spriteSize.value = c.size;
    SpriteRecord s(owner);
    s.scale = c.scale;
    s.aspect = c.aspect;
    ApplySpriteShape(owner, s);
    EXPECT_FLOAT_EQ(s.halfWidth, c.halfWidth);
    EXPECT_FLOAT_EQ(s.halfHeight, c.halfHeight);
  }
}

struct ColourCase {
  COLORREF colour;
  BYTE alpha;
  float brightness;
  D3DCOLOR expected;
};

TEST_F(SpriteRulesTest, ColourTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ColourCase cases[] = {
      {0x000000FF, 255, 1.0f, 0xFFFF0000u},   // red is the COLORREF's low byte
      {0x00332211, 255, 1.0f, 0xFF112233u},   // and blue its third
      {0x00FFFFFF, 127, 0.5f, 0x3FFFFFFFu},   // 63.5 truncated
      {0x00FFFFFF, 255, 1.5f, 0x7EFFFFFFu},   // 382 kept to its low byte: 126
      {0x00FFFFFF, 255, 0.0f, 0x00FFFFFFu},
      {0x00FFFFFF, 255, nan, 0x00FFFFFFu},    // no trap, transparent
      {0x00FFFFFF, 200, 1e30f, 0xFFFFFFFFu},  // saturated
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.colour << " " << int(c.alpha) << " " << c.brightness);
    EXPECT_EQ(SpriteColour(c.colour, c.alpha, c.brightness), c.expected);
  }
  // A transparency of 50 % gives the alpha byte 127, and the sprite's colour follows it.
  TestSprites owner;
  owner.transparency.Set(50);
  owner.colour.value = 0x00FF0000;
  EXPECT_EQ(owner.Opacity(), 127);
  SpriteRecord s(owner);
  s.brightness = 0.5f;
  ApplySpriteColour(owner, s);
  EXPECT_EQ(s.colour, 0x3F0000FFu);
}

struct PulseCase {
  float brightness;
  float pulse;
  float dt;
  float expectedBrightness;
  float expectedPulse;
  int inits;
};

TEST_F(SpriteRulesTest, PulseTable) {
  const PulseCase cases[] = {
      {0.5f, 1.0f, 0.1f, 0.6f, 1.0f, 0},     // rising
      {0.95f, 1.0f, 0.1f, 0.9f, -1.0f, 0},   // past the maximum: held there, turned
      {0.25f, -1.0f, 0.1f, 0.2f, 1.0f, 1},   // below the minimum: made afresh, turned, at the minimum
      {0.5f, 0.0f, 0.1f, 0.5f, 0.0f, 0},     // no pulse: unchanged
      {0.5f, -2.0f, 0.0f, 0.5f, -2.0f, 0},   // no time: unchanged
  };
  for (const PulseCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.brightness << " " << c.pulse << " " << c.dt);
    TestSprites owner;
    owner.minBrightness = 0.2f;
    owner.maxBrightness = 0.9f;
    int inits = 0;
    owner.inits = &inits;
    owner.placeX = 7.0f;
    SpriteRecord s(owner);
    s.brightness = c.brightness;
    s.pulseSpeed = c.pulse;
    ApplySpritePulse(owner, s, c.dt);
    EXPECT_FLOAT_EQ(s.brightness, c.expectedBrightness);
    EXPECT_EQ(s.pulseSpeed, c.expectedPulse);
    EXPECT_EQ(inits, c.inits);
    EXPECT_EQ(s.centre.x, c.inits ? 7.0f : 100.0f);  // the owner's InitSprite placed it
    EXPECT_EQ(s.colour, SpriteColour(owner.colour.value, owner.Opacity(), c.expectedBrightness));
  }
}

TEST_F(SpriteRulesTest, RandomValuesFromTheOneGenerator) {
  crt::srand(1);  // 41, 18467, 6334, 26500
  EXPECT_FLOAT_EQ(SpriteRandom01(), 41.0f / 32767.0f);
  EXPECT_FLOAT_EQ(SpriteRandomIn(-10.0f, 10.0f), 18467.0f / 32767.0f * 20.0f - 10.0f);
  EXPECT_FALSE(SpriteChance());  // 6334 is even
  EXPECT_FALSE(SpriteChance());  // 26500 too
  crt::srand(2);                 // 45 first
  EXPECT_TRUE(SpriteChance());
  SpriteRecord s(TestSprites{});
  s.motionB = D3DXVECTOR3(10.0f, -20.0f, 5.0f);
  s.centre = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
  DriftSprite(s, 0.5f);
  EXPECT_EQ(s.centre, D3DXVECTOR3(6.0f, -8.0f, 3.0f));
}

}  // namespace
