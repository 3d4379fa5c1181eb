// God rays and sparkles: their records read through the main registry against the fields'
// layout (every version of the sprite part, a misnamed inner header, every truncation), the
// start values of their first sprites from a fixed seed, the ray's shape for a table of
// angles and its place in the area, the drift, the pulse and its re-creation, the sparkle's
// size, and the copy the live object runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "crt/msrand.h"
#include "effects/sprites/god_rays_sparkles.h"
#include "effects/sprites/sprite_rules.h"
#include "tests/common/rand_draws.h"
#include "tests/sprites/sprite_effect_fixture.h"
#include "tests/sprites/sprite_fixture.h"

namespace {

using sprites_test::BytesReader;
using sprites_test::ExpectEveryVersionReads;
using sprites_test::ExpectSame;
using sprites_test::Fill;
using sprites_test::In;
using sprites_test::kH;
using sprites_test::kW;
using sprites_test::NewSprite;
using sprites_test::OlderSpriteRecord;
using sprites_test::R01;
using sprites_test::ReadRegistered;

using GodRaysSparklesTest = sprites_test::SpriteEffectTest;

// ---- Records ----------------------------------------------------------------------------------

// A god-ray record as documents hold it: its header, the ray angle, the sprite part.
std::vector<BYTE> GodRayRecord(unsigned int angle, const QM_BaseSpriteProp& settings, int spriteVersion) {
  QM_IOF_W w;
  WriteClassHeader(w, kGodRayConstructorClass, 1);
  w.WriteUInt(angle);
  std::vector<BYTE> bytes = w.TakeBytes();
  const std::vector<BYTE> part = OlderSpriteRecord(settings, spriteVersion);
  bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

std::vector<BYTE> SparkleRecord(const QM_BaseSpriteProp& settings, int spriteVersion) {
  QM_IOF_W w;
  WriteClassHeader(w, kSparkleConstructorClass, 1);
  std::vector<BYTE> bytes = w.TakeBytes();
  const std::vector<BYTE> part = OlderSpriteRecord(settings, spriteVersion);
  bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// The sprite settings of an effect record are those the sprite part alone reads (and, for a
// copy, those of a copy of it).
void ExpectSettings(const QM_BaseSpriteProp& read, const QM_BaseSpriteProp& written, int version,
                    bool copied = false) {
  sprites_test::TestSprites part;
  BytesReader r(OlderSpriteRecord(written, version));
  const ClassHeader h = ReadClassHeader(r.ar());
  part.Load(r.ar(), h.version);
  if (copied) {
    ExpectSame(read, sprites_test::TestSprites(part));
  } else {
    ExpectSame(read, part);
  }
  EXPECT_EQ(read.spriteCount.value, written.spriteCount.value);
}

TEST_F(GodRaysSparklesTest, GodRayRecordOfEverySpriteVersion) {
  QM_GodRayConstructor settings;
  Fill(settings);
  ExpectEveryVersionReads<QM_GodRayConstructor>(
      7, [&](int v) { return GodRayRecord(100, settings, v); },
      [&](const QM_GodRayConstructor& ray, int v) {
        EXPECT_EQ(ray.rayAngle.value, 100u);
        ExpectSettings(ray, settings, v);
      });
}

TEST_F(GodRaysSparklesTest, SparkleRecordOfEverySpriteVersion) {
  QM_SparkleConstructor settings;
  Fill(settings);
  ExpectEveryVersionReads<QM_SparkleConstructor>(
      7, [&](int v) { return SparkleRecord(settings, v); },
      [&](const QM_SparkleConstructor& sparkle, int v) { ExpectSettings(sparkle, settings, v); });
}

TEST_F(GodRaysSparklesTest, OnlyTheOuterHeaderChoosesTheReader) {
  QM_GodRayConstructor settings;
  Fill(settings);
  std::vector<BYTE> bytes = GodRayRecord(70, settings, 7);
  // The sprite part's header renamed: read all the same. The god ray's own version is not
  // looked at either.
  QM_IOF_W original;
  WriteClassHeader(original, kBaseSpritePropClass, 7);
  QM_IOF_W renamed;
  WriteClassHeader(renamed, u"QM_SomethingElseX", 7);
  ASSERT_EQ(original.Bytes().size(), renamed.Bytes().size());
  QM_IOF_W head;
  WriteClassHeader(head, kGodRayConstructorClass, 1);
  const std::size_t at = head.Bytes().size() + 4;
  std::copy(renamed.Bytes().begin(), renamed.Bytes().end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  bytes[head.Bytes().size() - 4] = 9;
  auto ray = ReadRegistered<QM_GodRayConstructor>(bytes);
  ASSERT_NE(ray, nullptr);
  EXPECT_EQ(ray->rayAngle.value, 70u);
  ExpectSettings(*ray, settings, 7);
}

TEST_F(GodRaysSparklesTest, TheCopyBringsTheDerivedViewsUpToDate) {
  QM_GodRayConstructor settings;
  Fill(settings);
  auto ray = ReadRegistered<QM_GodRayConstructor>(GodRayRecord(95, settings, 7));
  ASSERT_NE(ray, nullptr);
  // The sprite clock's factor is read without notification: stale in the document object.
  EXPECT_EQ(ray->spriteSpeed.scaled, 1.0f);
  std::unique_ptr<QM_ParticleSystemCtrl> copy(ray->Clone());
  auto* rayCopy = dynamic_cast<QM_GodRayConstructor*>(copy.get());
  ASSERT_NE(rayCopy, nullptr);
  EXPECT_EQ(rayCopy->rayAngle.value, 95u);
  EXPECT_FLOAT_EQ(rayCopy->spriteSpeed.scaled, 1.5f);
  ExpectSettings(*rayCopy, settings, 7, true);
  QM_SparkleConstructor sparkle;
  Fill(sparkle);
  std::unique_ptr<QM_ParticleSystemCtrl> sparkleCopy(sparkle.Clone());
  ASSERT_NE(dynamic_cast<QM_SparkleConstructor*>(sparkleCopy.get()), nullptr);
  ExpectSettings(*sparkleCopy, sparkle, 7, true);
}

TEST_F(GodRaysSparklesTest, TheRegistryHoldsBothClasses) {
  EXPECT_EQ(ReaderRegistry().count(kGodRayConstructorClass), 1u);
  EXPECT_EQ(ReaderRegistry().count(kSparkleConstructorClass), 1u);
}

// ---- God rays -----------------------------------------------------------------------------------

struct SlantCase {
  unsigned int angle;
  float slant;  // the height axis' x component
};

TEST_F(GodRaysSparklesTest, RayShapeTable) {
  const SlantCase cases[] = {
      {90, -4.371139e-8f},  // upright: 1 / tan of the float nearest pi / 2
      {80, -0.176327f},
      {100, 0.176327f},
      {200, -2.747479f},
      {45, -1.0f},
      {135, 1.0f},
  };
  QM_GodRayConstructor ray;
  ray.spriteSize.value = 30;
  for (const SlantCase& c : cases) {
    SCOPED_TRACE(c.angle);
    ray.rayAngle.value = c.angle;
    SpriteRecord s(ray);
    s.scale = 2.0f;  // not applied to a ray
    ray.SetRayShape(s);
    EXPECT_NEAR(s.axisB.x, c.slant, std::fabs(c.slant) * 1e-5f + 1e-12f);
    EXPECT_EQ(s.axisB.y, 1.0f);
    EXPECT_EQ(s.axisB.z, 0.0f);
    EXPECT_EQ(s.axisA, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(s.halfWidth, 15.0f);
    EXPECT_EQ(s.halfHeight, kH * 0.5f);
  }
  // 0 and 180 lay the ray flat, steep but finite; so does 360, whose tangent would be 0.
  SpriteRecord flat(ray);
  ray.rayAngle.value = 180;
  ray.SetRayShape(flat);
  EXPECT_NEAR(flat.axisB.x, 1.14387e7f, 1e3f);  // the float nearest pi lies just above it
  for (unsigned int angle : {0u, 360u}) {
    SpriteRecord s(ray);
    ray.rayAngle.value = angle;
    ray.SetRayShape(s);
    EXPECT_EQ(s.axisB.x, flat.axisB.x) << angle;
  }
}

TEST_F(GodRaysSparklesTest, RayStartValuesFromAFixedSeed) {
  QM_GodRayConstructor ray;
  ray.x0 = 0.25f;
  ray.x1 = 0.75f;
  ray.minScale = 0.5f;
  ray.maxScale = 1.5f;
  ray.pulseSpeed = 0.4f;
  const std::uint32_t seed = 12345;
  // Per sprite: the scale, the pulse's sign, x, the drift, the brightness.
  const std::vector<int> d = test_rand::Draws(seed, 10);
  crt::SetRandState(seed);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const int* r = &d[static_cast<std::size_t>(k) * 5];
    auto s = NewSprite(ray);
    EXPECT_FLOAT_EQ(s->scale, 0.5f + R01(r[0]) * 1.0f);
    EXPECT_EQ(s->pulseSpeed, (r[1] & 1) ? -0.4f : 0.4f);
    EXPECT_FLOAT_EQ(s->centre.x, In(r[2], kW * 0.25f, kW * 0.75f));
    EXPECT_EQ(s->centre.y, kH * 0.5f);
    EXPECT_EQ(s->centre.z, 0.0f);
    EXPECT_FLOAT_EQ(s->motionB.x, In(r[3], -10.0f, 10.0f));
    EXPECT_EQ(s->motionB.y, 0.0f);
    EXPECT_EQ(s->motionA, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(s->brightness, R01(r[4]));
  }
}

TEST_F(GodRaysSparklesTest, RayCentreIsHalfTheAreaHeightFromTheScreenTop) {
  QM_GodRayConstructor ray;
  ray.y0 = 0.5f;
  ray.y1 = 1.0f;
  auto s = NewSprite(ray);
  // Centred at H / 4, outside the area, reaching from -H / 4 to 3H / 4.
  EXPECT_EQ(s->centre.y, kH * 0.25f);
  D3DXVECTOR3 c[4];
  ray.rayAngle.value = 90;
  ray.SetRayShape(*s);
  s->Corners(c);
  EXPECT_NEAR(c[1].y, -kH * 0.25f, 1e-3);
  EXPECT_NEAR(c[0].y, kH * 0.75f, 1e-3);
}

TEST_F(GodRaysSparklesTest, RayDriftChangesEveryQuarterSecondAndRespawnsBelowTheMinimum) {
  QM_GodRayConstructor ray;
  ray.pulseSpeed = 1.0f;
  ray.minBrightness = 0.2f;
  auto s = NewSprite(ray);
  s->motionB.x = 4.0f;
  s->brightness = 0.5f;
  s->pulseSpeed = -1.0f;
  s->centre.x = 100.0f;
  // T - timer = 0.2: no change of drift, no draw.
  ray.AdvanceClock(0.1f);  // view speed 50: step 0.1, T 0.1
  ray.AdvanceClock(0.2f);
  ASSERT_FLOAT_EQ(ray.localTime, 0.2f);
  const std::uint32_t seed = 777;
  crt::SetRandState(seed);
  ray.UpdateSprite(s.get());
  EXPECT_EQ(crt::RandState(), seed);
  EXPECT_FLOAT_EQ(s->centre.x, 100.4f);
  EXPECT_FLOAT_EQ(s->brightness, 0.4f);
  // T = 0.3: a parity draw, and for an odd one a new drift.
  ray.AdvanceClock(0.3f);
  const std::vector<int> d = test_rand::Draws(seed, 2);
  ray.UpdateSprite(s.get());
  EXPECT_FLOAT_EQ(s->state.timer, ray.localTime);
  const float drift = (d[0] & 1) ? In(d[1], -10.0f, 10.0f) : 4.0f;
  EXPECT_FLOAT_EQ(s->motionB.x, drift);
  EXPECT_FLOAT_EQ(s->centre.x, 100.4f + drift * 0.1f);
  EXPECT_FLOAT_EQ(s->brightness, 0.3f);
  // Below the minimum: a fresh ray at a new x, brightening from the minimum.
  ray.AdvanceClock(0.5f);
  const std::uint32_t before = crt::RandState();
  const std::vector<int> e = test_rand::Draws(before, 3);
  ray.UpdateSprite(s.get());
  EXPECT_FLOAT_EQ(s->centre.x, In(e[0], 0.0f, kW));
  EXPECT_FLOAT_EQ(s->motionB.x, In(e[1], -10.0f, 10.0f));
  EXPECT_EQ(s->brightness, 0.2f);
  EXPECT_EQ(s->pulseSpeed, 1.0f);
}

TEST_F(GodRaysSparklesTest, WithoutAPulseNoRayIsEverMadeAfresh) {
  QM_GodRayConstructor ray;
  ray.pulseSpeed = 0.0f;
  auto s = NewSprite(ray);
  const float start = s->brightness;
  for (int i = 1; i <= 50; ++i) {
    ray.AdvanceClock(0.1f * static_cast<float>(i));
    ray.UpdateSprite(s.get());
  }
  EXPECT_EQ(s->brightness, start);
  EXPECT_EQ(s->centre.y, kH * 0.5f);
  EXPECT_EQ(s->colour >> 24, static_cast<D3DCOLOR>(255.0f * start) & 0xFF);
}

// ---- Sparkles ----------------------------------------------------------------------------------

TEST_F(GodRaysSparklesTest, SparkleStartValuesFromAFixedSeed) {
  QM_SparkleConstructor sparkle;
  sparkle.y0 = 0.5f;
  sparkle.pulseSpeed = 2.0f;
  const std::uint32_t seed = 4242;
  // Per sprite: the scale, the pulse's sign, the drift's x and y, the place's x and y, the
  // brightness.
  const std::vector<int> d = test_rand::Draws(seed, 14);
  crt::SetRandState(seed);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const int* r = &d[static_cast<std::size_t>(k) * 7];
    auto s = NewSprite(sparkle);
    EXPECT_EQ(s->pulseSpeed, (r[1] & 1) ? -2.0f : 2.0f);
    EXPECT_FLOAT_EQ(s->motionB.x, In(r[2], -25.0f, 25.0f));
    EXPECT_FLOAT_EQ(s->motionB.y, In(r[3], -25.0f, 25.0f));
    EXPECT_FLOAT_EQ(s->centre.x, In(r[4], 0.0f, kW));
    EXPECT_FLOAT_EQ(s->centre.y, In(r[5], kH * 0.5f, kH));
    EXPECT_FLOAT_EQ(s->brightness, R01(r[6]));
  }
}

struct SparkleSizeCase {
  float brightness;
  float halfWidth;  // in units of q, a quarter of the sprite size times the scale
  float halfHeight;
};

TEST_F(GodRaysSparklesTest, SparkleSizeFollowsItsBrightness) {
  const SparkleSizeCase cases[] = {
      {0.0f, 1.0f, 1.0f},
      {1.0f, 2.0f, 2.0f},
      {0.5f, 1.5f, 1.375f},
  };
  QM_SparkleConstructor sparkle;
  sparkle.spriteSize.value = 40;
  sparkle.pulseSpeed = 0.0f;
  for (const SparkleSizeCase& c : cases) {
    SCOPED_TRACE(c.brightness);
    auto s = NewSprite(sparkle);
    s->scale = 0.5f;  // q = 40 x 0.5 / 4 = 5
    s->brightness = c.brightness;
    s->centre = D3DXVECTOR3(50.0f, 60.0f, 0.0f);
    s->motionB = D3DXVECTOR3(10.0f, -10.0f, 0.0f);
    sparkle.AdvanceClock(0.0f);
    sparkle.AdvanceClock(0.1f);
    sparkle.UpdateSprite(s.get());
    EXPECT_FLOAT_EQ(s->halfWidth, 5.0f * c.halfWidth);
    EXPECT_FLOAT_EQ(s->halfHeight, 5.0f * c.halfHeight);
    EXPECT_FLOAT_EQ(s->centre.x, 51.0f);
    EXPECT_FLOAT_EQ(s->centre.y, 59.0f);
    EXPECT_EQ(s->colour, SpriteColour(sparkle.colour.value, sparkle.Opacity(), c.brightness));
  }
}

}  // namespace
