// The shared record of the full-screen effects and the water's record: every version through
// the writer and the reader, truncations refused; the effect clock, the periodic motions and
// the copy a live object works on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/value_noise.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "shaderfx/shaderfx_registry.h"
#include "shaderfx/water_fx.h"
#include "tests/common/fx_records.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using fx_test::ProbeFx;

// A probe with every shared field away from its default.
void FillShared(QM_FX_Constructor& fx) {
  fx.speed.value = 7;
  fx.fullScreen.value = 2;
  fx.resourceKey.name = u"mask";
  fx.resourceKey.flag = 0;
  fx.effectLink = QM_FileLink3::ConstructResource(123, u"common_res.dll");
  fx.scaleFactor.Set(80);
  fx.corners.corner0.value = D3DXVECTOR3(1, 2, 3);
  fx.corners.corner3.value = D3DXVECTOR3(40, 50, 6);
  fx.reservedInt.value = -5;
  fx.phase.Set(25);
}

TEST(FxRecord, EveryVersionRoundTripsWithTheFieldsItHolds) {
  struct Case {
    int version;
    bool scale, corners, phase;
  };
  for (const Case c : {Case{1, false, false, false}, Case{2, true, false, false}, Case{3, true, true, false},
                       Case{4, true, true, true}}) {
    SCOPED_TRACE(c.version);
    ProbeFx source;
    FillShared(source);
    QM_IOF_W w;
    // Writes the class header with name and version ahead of the fields, as the read below shows.
    // Version 2 adds the scale, version 3 the corners and the reserved int, version 4 the phase.
    ASSERT_TRUE(source.SaveFields(w, c.version));
    std::vector<BYTE> bytes = w.TakeBytes();

    ResourceBuffer buffer(bytes.data(), bytes.size());
    QM_IOF_Reader r(&buffer);
    const ClassHeader header = ReadClassHeader(r);
    EXPECT_EQ(header.name, u"QM_FX_Constructor");
    EXPECT_EQ(header.version, c.version);
    ProbeFx read;
    read.phase.Set(9);  // a record without a phase sets it to 0
    read.Load(r, header.version);
    EXPECT_EQ(buffer.Remaining(), 0u) << "the record ends with its last part";

    EXPECT_EQ(read.speed.value, 7u);
    EXPECT_EQ(read.fullScreen.value, 2);
    EXPECT_EQ(read.NeedsSceneTexture(), 2);  // the stored int, as it stands
    EXPECT_EQ(std::memcmp(&read.resourceKey.guid, &source.resourceKey.guid, sizeof(GUID)), 0);
    EXPECT_EQ(read.resourceKey.name, u"mask");
    EXPECT_EQ(read.resourceKey.flag, 0);
    EXPECT_EQ(read.effectLink.Key(), source.effectLink.Key());
    // A field that the version lacks keeps its default, 50 steps of 0.02 = 1.0, while the stored
    // 80 gives 1.6.
    EXPECT_EQ(read.scaleFactor.value, c.scale ? 80u : 50u);
    EXPECT_FLOAT_EQ(read.scaleFactor.scaled, c.scale ? 1.6f : 1.0f);
    EXPECT_EQ(read.corners.corner3.value.x, c.corners ? 40.0f : 0.0f);
    EXPECT_EQ(read.corners.corner0.value.z, c.corners ? 3.0f : 0.0f);
    EXPECT_EQ(read.reservedInt.value, c.corners ? -5 : 0);
    EXPECT_EQ(read.phase.value, c.phase ? 25u : 0u);
  }
}

// Bytes of one complete water record, header included, with its own and its shared fields set. The
// reading test and the truncation test both work on it.
std::vector<BYTE> WaterRecord() {
  QM_WaterFX water;
  water.pFactor.Set(33);
  water.direction.Set(90);
  water.color.value = 0x00102030;
  water.shadows.Set(40);
  FillShared(water);
  QM_IOF_W w;
  water.Save(w);
  return w.TakeBytes();
}

TEST(FxRecord, WaterRecordIsReadByItsRegisteredReader) {
  // The reader table must hold the class before CreateObjectFromArchive looks up the name in the
  // header. Each test may call this again, since a second registration adds no entry.
  RegisterShaderEffectReaders();
  std::vector<BYTE> bytes = WaterRecord();
  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_Reader r(&buffer);
  std::unique_ptr<QM_ABObj_Constructor> object(CreateObjectFromArchive(r));
  auto* water = dynamic_cast<QM_WaterFX*>(object.get());
  ASSERT_NE(water, nullptr);
  EXPECT_EQ(buffer.Remaining(), 0u);
  // 33 x 0.0001 = 0.0033, and for the shadows 40 x 0.01 = 0.4.
  EXPECT_FLOAT_EQ(water->pFactor.scaled, 0.0033f);
  EXPECT_FLOAT_EQ(water->shadows.scaled, 0.4f);
  EXPECT_EQ(water->color.value, 0x00102030u);
  EXPECT_EQ(water->bumpMap.Key(), QM_FileLink3::ConstructResource(89, u"common_res.dll").Key());
  EXPECT_EQ(water->fullScreen.value, 2);
  // The angle is stored without notification: the document object keeps the default vector
  // and the copy a live object works on has the angle read.
  EXPECT_NEAR(water->directionVector[0], std::cos(40 * 3.14159265 / 180), 1e-6);
  // Cloning recomputes the vector from the stored angle: 90 degrees gives (cos, sin) = (0, 1) in
  // place of the default 40 degrees.
  std::unique_ptr<QM_FX_Constructor> copy(water->Clone());
  auto* live = static_cast<QM_WaterFX*>(copy.get());
  EXPECT_NEAR(live->directionVector[0], 0.0f, 1e-6);
  EXPECT_NEAR(live->directionVector[1], 1.0f, 1e-6);
}

// The water's record built field by field in the order of its saved form, a different value in
// every field: each value lands in its own member.
TEST(FxRecord, WaterRecordReadFieldByFieldAsItsTableGivesIt) {
  RegisterShaderEffectReaders();
  std::unique_ptr<QM_WaterFX> water =
      test_fx::ReadTableRecord<QM_WaterFX, QM_FX_Constructor>(u"QM_WaterFX", 1, [](QM_IOF_Virtual& w) {
        // The ints go out in the order of the members checked below, so two reads exchanged by
        // mistake would show as two wrong values.
        for (unsigned v : {21u, 22u, 23u, 24u, 90u, 26u, 27u}) w.WriteUInt(v);  // pFactor .. lightHeight
        w.WriteLong(0x00ABCDEF);                                                  // color
        test_fx::WriteLinkFields(w, u"bumps.dll", 89);
      });
  ASSERT_TRUE(water);
  EXPECT_EQ(water->pFactor.value, 21u);
  EXPECT_EQ(water->bumpScale.value, 22u);
  EXPECT_EQ(water->drift.value, 23u);
  EXPECT_EQ(water->waveLength.value, 24u);
  EXPECT_EQ(water->direction.value, 90u);
  EXPECT_EQ(water->shadows.value, 26u);
  EXPECT_EQ(water->lightHeight.value, 27u);
  EXPECT_FLOAT_EQ(water->lightHeight.scaled, 2.7f);
  EXPECT_EQ(water->color.value, 0x00ABCDEFu);
  EXPECT_EQ(water->bumpMap.Key().name, u"bumps.dll");
  EXPECT_EQ(water->bumpMap.Key().key, 89);
}

TEST(FxRecord, RegistrationTableEntersTheEffectsOnce) {
  RegisterShaderEffectReaders();
  // Taken after the first call, so that it already counts the effects and the second call must
  // leave it unchanged.
  const std::size_t size = ReaderRegistry().size();
  EXPECT_EQ(ReaderRegistry().count(u"QM_WaterFX"), 1u);
  RegisterShaderEffectReaders();
  EXPECT_EQ(ReaderRegistry().size(), size);
}

TEST(FxRecord, TruncatedRecordsAreRefused) {
  RegisterShaderEffectReaders();
  const std::vector<BYTE> bytes = WaterRecord();
  // Every proper prefix is tried, from the empty record to one byte short, so a read that runs out
  // of data in any field must throw.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ResourceBuffer buffer(bytes.data(), n);
    QM_IOF_Reader r(&buffer);
    // The delete frees the object should a short record be accepted, so the failing case does not
    // leak.
    EXPECT_THROW(delete CreateObjectFromArchive(r), DocumentError) << n << " of " << bytes.size();
  }
}

TEST(FxClock, StepsAreClampedScaledAndRestartWhenTimeGoesBack) {
  struct Step {
    unsigned int speedValue;
    float scale;
    float t;
    float expectLocal;
  };
  // Each row continues from the state the rows before it left.
  const Step steps[] = {
      {50, 0.02f, 0.5f, 0.2f},   // first step from 0: clamped to 0.2
      {50, 0.02f, 1.0f, 0.4f},   // 0.5 s more: clamped again
      {50, 0.02f, 1.1f, 0.5f},   // 0.1 s at factor 1
      {50, 0.02f, 0.6f, 0.5f},   // earlier: nothing added, the clock restarts from 0.6
      {50, 0.02f, 0.7f, 0.6f},   // and steps from there
      {25, 1.0f, 0.8f, 3.1f},    // factor 25: 0.1 s adds 2.5
      {0, 1.0f, 0.9f, 3.1f},     // factor 0 stops the clock
  };
  ProbeFx fx;
  for (const Step& s : steps) {
    // The factor is value x scale: 50 x 0.02 = 1 in the first rows, 25 x 1 = 25 in the sixth.
    fx.speed.SetScale(s.scale, 0.0f);
    fx.speed.Set(s.speedValue);
    fx.Update(s.t);
    EXPECT_NEAR(fx.speed.localTime, s.expectLocal, 1e-5) << "t " << s.t;
    // The last time takes the given time as it stands, whether the step was clamped, ordinary or
    // backwards, so the next step is measured from it.
    EXPECT_EQ(fx.speed.lastTime, s.t);
  }
  // Kept for comparison, because Reset clears both times but leaves the step as it was.
  const float step = fx.speed.step;
  fx.Reset();
  EXPECT_EQ(fx.speed.localTime, 0.0f);
  EXPECT_EQ(fx.speed.lastTime, 0.0f);
  EXPECT_EQ(fx.speed.step, step);
}

TEST(FxClock, WaveValueTable) {
  ProbeFx fx;
  struct Case {
    int mode;
    float localTime;
    unsigned int phase;  // hundredths of a turn: scaled view in radians
    float expect;
  };
  const float twoPi = 6.2831855f;
  // Mode 2 is minus the cosine of the local time, from -1 at 0 to 1 at half a turn. Mode 3 is the
  // sine of time plus phase, where 25 hundredths of a turn give sin(pi / 2) = 1. Modes 0, 1 and 5
  // are no waves here and give 0.
  const Case cases[] = {
      {2, 0.0f, 0, -1.0f},          {2, 0.25f * twoPi, 0, 0.0f}, {2, 0.5f * twoPi, 0, 1.0f},
      {2, 0.75f * twoPi, 0, 0.0f},  {2, twoPi, 0, -1.0f},        {3, 0.0f, 25, std::sin(0.25f * twoPi)},
      {3, 1.0f, 0, std::sin(1.0f)}, {0, 1.0f, 0, 0.0f},          {1, 1.0f, 0, 0.0f},
      {5, 1.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    fx.speed.localTime = c.localTime;
    fx.phase.Set(c.phase);
    EXPECT_NEAR(fx.WaveValue(c.mode), c.expect, 1e-5) << "mode " << c.mode << " at " << c.localTime;
  }
  // The noise: the value noise at (T + P) x 50 with period 75.
  fx.speed.localTime = 1.3f;
  // Phase 0 leaves the noise argument at 1.3 x 50 = 65.
  fx.phase.Set(0);
  EXPECT_FLOAT_EQ(fx.WaveValue(4), static_cast<float>(PerlinNoise1D(3, 1.3f * 50.0f, 75.0, 0.5)));
}

TEST(FxClock, SwingRunsBetweenTheLimits) {
  ProbeFx fx;
  struct Case {
    int mode;
    bool zeroIsUpper;
    float localTime;
    float expect;
  };
  const float a = 0.4f, b = 0.3f;
  // Modes 0, 1 and the negative ones rest at one of the limits a and -b, and zeroIsUpper tells
  // which one mode 0 takes. The waves map -1..1 onto -b..a around the middle (a - b) / 2 = 0.05,
  // which is what mode 5, with its wave value of 0, gives.
  const Case cases[] = {
      {0, true, 0.0f, a},     {1, true, 0.0f, -b},   {-3, true, 0.0f, -b},           // one class's constants
      {0, false, 0.0f, -b},   {1, false, 0.0f, a},   {-1, false, 0.0f, a},           // the other's
      {2, true, 0.0f, -b},    {2, true, 3.1415927f, a}, {5, false, 1.0f, (a - b) / 2},  // waves
      {3, true, 1.5707964f, a},
  };
  for (const Case& c : cases) {
    fx.speed.localTime = c.localTime;
    EXPECT_NEAR(fx.SwingValue(c.mode, a, b, c.zeroIsUpper), c.expect, 1e-5) << c.mode << " " << c.zeroIsUpper;
  }
}

TEST(FxBase, DefaultsCoverRectsAndRenewedKey) {
  ProbeFx fx;
  EXPECT_FLOAT_EQ(fx.speed.scaled, 1.0f);
  EXPECT_FLOAT_EQ(fx.scaleFactor.scaled, 1.0f);
  // 2 pi / 100, so one step of the phase is a hundredth of a turn.
  EXPECT_FLOAT_EQ(fx.phase.scale, 0.06283186f);
  EXPECT_NE(std::memcmp(&fx.resourceKey.guid, &GUID_NULL, sizeof(GUID)), 0);
  EXPECT_FALSE(fx.IsNotBrush());
  CoverRectList rects;
  // The result is false although one rectangle is added, empty while the corners are at their
  // defaults.
  EXPECT_FALSE(fx.GetCoverRects(rects));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (CoverRect{0, 0, 0, 0}));
  fx.corners.corner0.value = D3DXVECTOR3(10, 20, 0);
  fx.corners.corner3.value = D3DXVECTOR3(110, 70, 0);
  rects.clear();
  fx.GetCoverRects(rects);
  // Taken from corner0 and corner3 alone: the width is 110 - 10 = 100 and the height 70 - 20 = 50,
  // with the other two corners still at their defaults.
  EXPECT_EQ(rects[0], (CoverRect{10, 20, 100, 50}));
  const GUID before = fx.resourceKey.guid;
  fx.RenewResourceKey();
  EXPECT_NE(std::memcmp(&fx.resourceKey.guid, &before, sizeof(GUID)), 0);
  EXPECT_EQ(fx.mask, nullptr);

  QM_WaterFX water;
  EXPECT_FLOAT_EQ(water.speed.scaled, 1.0f);
  EXPECT_FLOAT_EQ(water.scaleFactor.scaled, 0.6f);
  EXPECT_EQ(water.effectLink.Key(), QM_FileLink3::ConstructResource(90, u"common_res.dll").Key());
}

TEST(FxBase, CopySharesKeyAndClockAndRecomputesTheViews) {
  ProbeFx source;
  source.speed.SetScale(0.02f, 0.0f);
  source.speed.value = 100;  // stored as a reader stores it: the view is stale
  source.speed.localTime = 3.5f;
  source.scaleFactor.value = 25;
  // Copying computes the scaled views anew from value and scale, 100 x 0.02 = 2.0 and 25 x 0.02 =
  // 0.5, so the stale views of the source do not carry over.
  std::unique_ptr<QM_FX_Constructor> copy(source.Clone());
  EXPECT_EQ(std::memcmp(&copy->resourceKey.guid, &source.resourceKey.guid, sizeof(GUID)), 0);
  EXPECT_EQ(copy->speed.localTime, 3.5f);
  EXPECT_FLOAT_EQ(copy->speed.scaled, 2.0f);
  EXPECT_FLOAT_EQ(copy->scaleFactor.scaled, 0.5f);
}

TEST(FxBase, AssignmentTakesOverValuesScalesAndClock) {
  ProbeFx source;
  FillShared(source);
  // A scale unlike the probe's own: 7 x 0.5 = 3.5 comes out below only if the assignment takes the
  // scale over with the value.
  source.speed.SetScale(0.5f, 0.0f);
  source.speed.localTime = 2.0f;
  source.phase.SetScale(0.1f, 1.0f);
  ProbeFx target;
  target = source;
  EXPECT_FLOAT_EQ(target.speed.scaled, 3.5f);
  EXPECT_EQ(target.speed.localTime, 2.0f);
  EXPECT_FLOAT_EQ(target.scaleFactor.scaled, 1.6f);
  // 25 x 0.1 + 1.0 = 3.5, so the offset comes over as well.
  EXPECT_FLOAT_EQ(target.phase.scaled, 3.5f);
  EXPECT_EQ(target.fullScreen.value, 2);
  EXPECT_EQ(target.corners.corner3.value.y, 50.0f);
  EXPECT_EQ(std::memcmp(&target.resourceKey.guid, &source.resourceKey.guid, sizeof(GUID)), 0);
  EXPECT_EQ(target.effectLink.Key(), source.effectLink.Key());
}

}  // namespace
