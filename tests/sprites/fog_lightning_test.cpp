// Fog and lightning: their records read through the main registry against the fields' layout
// (every version, every truncation; lightning ends on a random timeline), the start values from
// a fixed seed, the fog's pulse, centre bounce and turn step, and the lightning's flash, flicker
// and pause rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "crt/msrand.h"
#include "effects/sprites/fog_lightning.h"
#include "effects/sprites/sprite_rules.h"
#include "model/smart_timing.h"
#include "model/timing.h"
#include "tests/common/rand_draws.h"
#include "tests/sprites/sprite_effect_fixture.h"
#include "tests/sprites/sprite_fixture.h"

namespace {

using sprites_test::ExpectEveryVersionReads;
using sprites_test::Fill;
using sprites_test::In;
using sprites_test::kH;
using sprites_test::kW;
using sprites_test::NewSprite;
using sprites_test::OlderSpriteRecord;
using sprites_test::R01;

using FogLightningTest = sprites_test::SpriteEffectTest;

std::vector<BYTE> FogRecord(float a, float b, const QM_BaseSpriteProp& settings, int spriteVersion) {
  return sprites_test::SpeedPartRecord(kFogConstructorClass, a, b, settings, spriteVersion);
}

// Version 1 holds no pauses.
std::vector<BYTE> LightingRecord(int version, unsigned int lo, unsigned int hi, const QM_BaseSpriteProp& settings) {
  QM_IOF_W w;
  WriteClassHeader(w, kLightingConstructorClass, version);
  if (version >= 2) {
    w.WriteUInt(lo);
    w.WriteUInt(hi);
  }
  std::vector<BYTE> bytes = w.TakeBytes();
  const std::vector<BYTE> part = OlderSpriteRecord(settings, 7);
  bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

TEST_F(FogLightningTest, FogRecordOfEverySpriteVersion) {
  QM_FogConstructor settings;
  Fill(settings);
  ExpectEveryVersionReads<QM_FogConstructor>(
      7, [&](int v) { return FogRecord(7.5f, 9.0f, settings, v); },
      [&](const QM_FogConstructor& fog, int) {
        EXPECT_EQ(fog.maxSpeedX, 7.5f);
        EXPECT_EQ(fog.maxSpeedY, 9.0f);
        EXPECT_EQ(fog.spriteCount.value, settings.spriteCount.value);
      });
}

TEST_F(FogLightningTest, Defaults) {
  QM_FogConstructor fog;
  EXPECT_EQ(fog.maxSpeedX, 40.0f);
  EXPECT_EQ(fog.maxSpeedY, 40.0f);
  EXPECT_EQ(fog.minBrightness, 0.2f);
  EXPECT_EQ(fog.maxBrightness, 1.0f);
  EXPECT_EQ(fog.Opacity(), 127);
  EXPECT_EQ(fog.timing.clockMode.value, 1);
  QM_LightingConstructor lightning;
  EXPECT_EQ(lightning.pause.minimum.value, 100u);
  EXPECT_EQ(lightning.pause.maximum.value, 500u);
  EXPECT_EQ(lightning.blendMode.value, 1);
  // The timeline does not dim the flashes.
  EXPECT_EQ(lightning.FadeColor(0x80FFFFFFu), 0x80FFFFFFu);
}

TEST_F(FogLightningTest, LightingRecordsEndOnARandomTimeline) {
  QM_LightingConstructor settings;
  Fill(settings);
  EXPECT_EQ(settings.timing.Kind(), 1);
  EXPECT_NE(dynamic_cast<VKI_RandomTimeLine*>(settings.timing.Current()), nullptr);
  // A document whose timing is continuous (kind 0) ends on the random timeline all the same.
  settings.timing.Set(0);
  ASSERT_EQ(dynamic_cast<VKI_RandomTimeLine*>(settings.timing.Current()), nullptr);
  for (int v = 1; v <= 2; ++v) {
    auto read = sprites_test::ReadRegistered<QM_LightingConstructor>(LightingRecord(v, 250, 900, settings));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->timing.Kind(), 1);
    EXPECT_NE(dynamic_cast<VKI_RandomTimeLine*>(read->timing.Current()), nullptr);
  }
  // One already random is read as it is and written back byte for byte.
  settings.timing.Set(1);
  ExpectEveryVersionReads<QM_LightingConstructor>(
      2, [&](int v) { return LightingRecord(v, 250, 900, settings); },
      [&](const QM_LightingConstructor& lightning, int v) {
        EXPECT_EQ(lightning.pause.minimum.value, v >= 2 ? 250u : 100u);
        EXPECT_EQ(lightning.pause.maximum.value, v >= 2 ? 900u : 500u);
        EXPECT_EQ(lightning.timing.Kind(), 1);
        EXPECT_NE(dynamic_cast<VKI_RandomTimeLine*>(lightning.timing.Current()), nullptr);
      });
  QM_LightingConstructor lightning;
  std::unique_ptr<QM_ParticleSystemCtrl> copy(lightning.Clone());
  EXPECT_NE(dynamic_cast<QM_LightingConstructor*>(copy.get()), nullptr);
  QM_FogConstructor fog;
  std::unique_ptr<QM_ParticleSystemCtrl> fogCopy(fog.Clone());
  EXPECT_NE(dynamic_cast<QM_FogConstructor*>(fogCopy.get()), nullptr);
}

// ---- Fog ----------------------------------------------------------------------------------------

TEST_F(FogLightningTest, FogStartValuesFromAFixedSeed) {
  QM_FogConstructor fog;
  const std::uint32_t seed = 555;
  // Per sprite: the scale, the pulse's sign, x, y, vx, vy, brightness, turn.
  const std::vector<int> d = test_rand::Draws(seed, 16);
  crt::SetRandState(seed);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const int* r = &d[static_cast<std::size_t>(k) * 8];
    auto s = NewSprite(fog);
    EXPECT_FLOAT_EQ(s->centre.x, In(r[2], 0.0f, static_cast<float>(kW)));
    EXPECT_FLOAT_EQ(s->centre.y, In(r[3], 0.0f, static_cast<float>(kH)));
    EXPECT_FLOAT_EQ(s->motionB.x, In(r[4], -40.0f, 40.0f));
    EXPECT_FLOAT_EQ(s->motionB.y, In(r[5], -40.0f, 40.0f));
    EXPECT_FLOAT_EQ(s->brightness, R01(r[6]));
    const float turn = R01(r[7]) * 0.008f - 0.004f;
    EXPECT_FLOAT_EQ(s->matrix[0], std::cos(turn));
    EXPECT_FLOAT_EQ(s->matrix[1], std::sin(turn));
  }
}

TEST_F(FogLightningTest, FogPulsesBetweenItsLimits) {
  QM_FogConstructor fog;
  SpriteRecord s(fog);
  s.centre = D3DXVECTOR3(300.0f, 200.0f, 0.0f);
  s.brightness = 0.95f;
  s.pulseSpeed = 0.5f;
  fog.AdvanceClock(0.2f);
  fog.UpdateSprite(&s);
  EXPECT_EQ(s.brightness, 1.0f);
  EXPECT_EQ(s.pulseSpeed, -0.5f);
  s.brightness = 0.25f;
  fog.AdvanceClock(0.4f);
  fog.UpdateSprite(&s);
  EXPECT_EQ(s.brightness, 0.2f);
  EXPECT_EQ(s.pulseSpeed, 0.5f);
  EXPECT_EQ(s.centre, D3DXVECTOR3(300.0f, 200.0f, 0.0f));  // not made afresh
}

TEST_F(FogLightningTest, FogBouncesOnItsCentreAndTurnsOneStepPerUpdate) {
  QM_FogConstructor fog;
  SpriteRecord s(fog);
  s.halfWidth = 50.0f;
  s.halfHeight = 50.0f;
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, 0.004f);
  std::memcpy(s.matrix, &turn, sizeof(s.matrix));
  // Half outside but the centre inside: no bounce.
  s.centre = D3DXVECTOR3(10.0f, 470.0f, 0.0f);
  s.motionB = D3DXVECTOR3(-5.0f, 5.0f, 0.0f);
  fog.UpdateSprite(&s);
  EXPECT_EQ(s.motionB.x, -5.0f);
  EXPECT_EQ(s.motionB.y, 5.0f);
  // Centre out at the left and the bottom: both turn back.
  s.centre = D3DXVECTOR3(-1.0f, 481.0f, 0.0f);
  fog.UpdateSprite(&s);
  EXPECT_EQ(s.motionB.x, 5.0f);
  EXPECT_EQ(s.motionB.y, -5.0f);
  s.centre = D3DXVECTOR3(641.0f, -1.0f, 0.0f);
  fog.UpdateSprite(&s);
  EXPECT_EQ(s.motionB.x, -5.0f);
  EXPECT_EQ(s.motionB.y, 5.0f);
  // Three updates without time: three turn steps all the same.
  EXPECT_NEAR(std::atan2(s.axisA.y, s.axisA.x), 0.012f, 1e-5f);
  EXPECT_NEAR(std::atan2(-s.axisB.x, s.axisB.y), 0.012f, 1e-5f);
}

// ---- Lightning ----------------------------------------------------------------------------------

TEST_F(FogLightningTest, FlashesOnItsFirstUpdateAndDiesAwayInASixthOfASecond) {
  QM_LightingConstructor lightning;
  lightning.spriteSize.value = 40;
  crt::SetRandState(21);
  auto s = NewSprite(lightning);
  EXPECT_EQ(s->brightness, 0.0f);
  EXPECT_EQ(s->state.wait, 0.0f);
  // At object time 0 it still waits.
  lightning.UpdateSprite(s.get());
  EXPECT_EQ(s->brightness, 0.0f);
  // The new place: inside the area by the half sizes; angle within pi / 8; draws x, y, angle,
  // mirror.
  const std::uint32_t seed = crt::RandState();
  const std::vector<int> d = test_rand::Draws(seed, 4);
  lightning.AdvanceClock(0.05f);
  lightning.UpdateSprite(s.get());
  EXPECT_EQ(s->brightness, 1.0f);
  EXPECT_FLOAT_EQ(s->state.timer, 0.05f);
  EXPECT_FLOAT_EQ(s->centre.x, In(d[0], 20.0f, kW - 20.0f));
  EXPECT_FLOAT_EQ(s->centre.y, In(d[1], 20.0f, kH - 20.0f));
  const float angle = R01(d[2]) * 0.7853982f - 0.3926991f;
  const float mirror = (d[3] & 1) ? -1.0f : 1.0f;
  EXPECT_NEAR(s->axisA.x, mirror * std::cos(angle), 1e-6f);
  EXPECT_NEAR(s->axisA.y, mirror * std::sin(angle), 1e-6f);
  EXPECT_NEAR(s->axisB.x, -std::sin(angle), 1e-6f);
  EXPECT_NEAR(s->axisB.y, std::cos(angle), 1e-6f);
  EXPECT_EQ(s->colour >> 24, 255u);
  // A step of 0.1 s: 0.4 left, no flicker chance within 0.15 s (no draw).
  const std::uint32_t before = crt::RandState();
  lightning.AdvanceClock(0.15f);
  lightning.UpdateSprite(s.get());
  EXPECT_NEAR(s->brightness, 0.4f, 1e-5f);
  EXPECT_EQ(crt::RandState(), before);
  // Another 0.1 s: past 1/6 s; the flicker chance comes up even, so it goes dark and a pause
  // is drawn in [1, 5] s.
  const std::uint32_t even = test_rand::SeedWithFirstDraw(false);
  const int pauseDraw = test_rand::Draws(even, 2)[1];
  crt::SetRandState(even);
  lightning.AdvanceClock(0.25f);
  lightning.UpdateSprite(s.get());
  EXPECT_EQ(s->brightness, 0.0f);
  EXPECT_FLOAT_EQ(s->state.timer, 0.25f);
  EXPECT_FLOAT_EQ(s->state.wait, static_cast<float>(100 + pauseDraw % 401) * 0.01f);
  EXPECT_EQ(s->colour >> 24, 0u);
}

TEST_F(FogLightningTest, AFlickerComesAtMostOnceInFifteenHundredths) {
  QM_LightingConstructor lightning;
  SpriteRecord s(lightning);
  s.brightness = 0.9f;
  s.state.timer = 0.0f;
  const std::uint32_t seed = test_rand::SeedWithFirstDraw(true);
  crt::SetRandState(seed);
  lightning.AdvanceClock(0.1f);
  lightning.UpdateSprite(&s);  // 0.1 s: no flicker yet, no draw
  EXPECT_NEAR(s.brightness, 0.3f, 1e-5f);
  EXPECT_EQ(crt::RandState(), seed);
  lightning.AdvanceClock(0.16f);
  lightning.UpdateSprite(&s);  // past 0.15 s: an odd draw lights it again
  EXPECT_EQ(s.brightness, 1.0f);
  EXPECT_FLOAT_EQ(s.state.timer, 0.16f);
}

TEST_F(FogLightningTest, PauseRuleTable) {
  struct Case {
    unsigned int lo, hi;
  };
  const Case cases[] = {{100, 500}, {300, 300}, {500, 100}, {0, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    QM_LightingConstructor lightning;
    lightning.pause.minimum.value = c.lo;
    lightning.pause.maximum.value = c.hi;
    SpriteRecord s(lightning);
    s.brightness = 0.01f;
    s.state.timer = 0.0f;
    const std::uint32_t seed = 99;
    const int draw = test_rand::Draws(seed, 1)[0];
    crt::SetRandState(seed);
    lightning.AdvanceClock(0.1f);
    lightning.UpdateSprite(&s);
    EXPECT_EQ(s.brightness, 0.0f);
    float want = static_cast<float>(c.lo) * 0.01f;
    if (c.hi > c.lo) {
      const std::uint64_t span = static_cast<std::uint64_t>(c.hi) - c.lo + 1;
      want = static_cast<float>(c.lo + static_cast<unsigned int>(static_cast<std::uint64_t>(draw) % span)) * 0.01f;
      EXPECT_NE(crt::RandState(), seed);
    } else {
      EXPECT_EQ(crt::RandState(), seed);  // no draw for a fixed pause
    }
    EXPECT_FLOAT_EQ(s.state.wait, want);
  }
}

}  // namespace
