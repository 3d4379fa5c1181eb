// Records of the perspective, stretch, corvane, cloud and day-to-night effects: each current
// record against a fixture written field by field in the record's order, read back through the
// registry and written again byte for byte; the old versions' conversions; every truncation
// refused; and the copies live objects work on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/record_io.h"
#include "shaderfx/cloud_fx.h"
#include "shaderfx/corvane_fx.h"
#include "shaderfx/day_night_fx.h"
#include "shaderfx/perspective_fx.h"
#include "shaderfx/warpfx_registry.h"
#include "tests/common/fx_records.h"

namespace {

using test_fx::ExpectEveryTruncationRefused;
using test_fx::OldRecord;
using test_fx::Saved;

template <class T>
std::unique_ptr<T> ReadBack(std::vector<BYTE>& bytes) {
  // Registration comes first because the archive finds a class's reader by its stored name. It is
  // repeated on each call, so a test can also run alone; EveryClassIsRegisteredOnce checks that a
  // second call adds no entries.
  RegisterWarpCloudNightReaders();
  return test_fx::ReadArchived<T>(bytes);
}

// The writer's record equals the fixture; read back and written again it is the same bytes.
template <class T>
std::unique_ptr<T> ExpectFixture(T& fx, std::vector<BYTE> fixture) {
  // Comparing with hand-written bytes catches two fields swapped in both writer and reader, which
  // the round trip below would pass unnoticed.
  EXPECT_EQ(Saved(fx), fixture);
  auto read = ReadBack<T>(fixture);
  // A failed read leaves null here and the check is skipped, so callers must assert the returned
  // pointer before using it.
  if (read) {
    EXPECT_EQ(Saved(*read), fixture) << "written back byte for byte";
  }
  ExpectEveryTruncationRefused(fixture);
  return read;
}

// The base parts every fixture ends with, as their writers have them.
auto LinePart(QM_LineBased& fx) {
  // Naming the base class in the call writes that part alone; a plain Save would write the whole
  // derived record. The lambda holds a reference, so the object must outlive it.
  return [&fx](QM_IOF_Virtual& w) { fx.QM_LineBased::Save(w); };
}
auto CentralPart(QM_CentralBased& fx) {
  return [&fx](QM_IOF_Virtual& w) { fx.QM_CentralBased::Save(w); };
}
auto DirectionPart(QM_DirectionBased& fx) {
  return [&fx](QM_IOF_Virtual& w) { fx.QM_DirectionBased::Save(w); };
}

// The four own fields get different numbers, so any two written in the wrong order change the
// bytes. The limits scale by 0.002 (10 gives 0.02, 20 gives 0.04), and a gain of 30 becomes 300.
TEST(WarpRecords, PerspectiveStoresUpperGainModeThenLower) {
  QM_PerspectiveFX fx;
  fx.upperLimit.Set(10);
  fx.lowerLimit.Set(20);
  fx.gain.Set(30);
  fx.waveMode.value = 5;
  fx.lineDirection.value = 45;
  fx.centre.value = D3DXVECTOR3(100.0f, 50.0f, 0.0f);
  auto fields = [](QM_IOF_Virtual& w) {
    w.WriteUInt(10);  // upper limit
    w.WriteUInt(30);  // gain
    w.WriteLong(5);   // wave mode
    w.WriteUInt(20);  // lower limit
  };
  auto read = ExpectFixture(fx, OldRecord(u"QM_PerspectiveFX", 3, fields, LinePart(fx)));
  ASSERT_TRUE(read);
  EXPECT_FLOAT_EQ(read->upperLimit.scaled, 0.02f);
  EXPECT_FLOAT_EQ(read->lowerLimit.scaled, 0.04f);
  EXPECT_FLOAT_EQ(read->gain.scaled, 300.0f);
  EXPECT_EQ(read->waveMode.value, 5);
  EXPECT_EQ(read->lineDirection.value, 45u);
  EXPECT_EQ(read->centre.value.x, 100.0f);
  EXPECT_FLOAT_EQ(read->speed.scale, 0.02f);
}

TEST(WarpRecords, OldPerspectiveRecordsConvertTheSwing) {
  struct Case {
    int version;
    int kindOrMode;
    unsigned upper;
    int mode;
    unsigned expectUpper, expectLower;
  };
  // Version 1: kind 0 keeps the upper limit, 1 the lower, others both; always a sine.
  // Version 2: the mode as stored, no lower limit.
  for (const Case c : {Case{1, 0, 100, kWaveSine, 100, 0}, Case{1, 1, 100, kWaveSine, 0, 100},
                       Case{1, 7, 100, kWaveSine, 100, 100}, Case{2, 4, 100, 4, 100, 0},
                       Case{2, -2, 60, -2, 60, 0}}) {
    // Folds version and mode into one number for the failure message: version 1 with kind 7 shows
    // as 107, version 2 with mode -2 as 198.
    SCOPED_TRACE(c.version * 100 + c.kindOrMode);
    QM_PerspectiveFX base;
    auto fields = [&](QM_IOF_Virtual& w) {
      // Both old layouts hold one limit, the gain and then the kind or mode. No lower limit is
      // stored, so the reader has to derive it.
      w.WriteUInt(c.upper);
      w.WriteUInt(1);
      w.WriteLong(c.kindOrMode);
    };
    // Only the class's own fields take the old layout; the line part comes from a default object
    // through today's writer.
    std::vector<BYTE> old = OldRecord(u"QM_PerspectiveFX", c.version, fields, LinePart(base));
    auto read = ReadBack<QM_PerspectiveFX>(old);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->waveMode.value, c.mode);
    EXPECT_EQ(read->upperLimit.value, c.expectUpper);
    EXPECT_EQ(read->lowerLimit.value, c.expectLower);
    // The scaled values must follow the converted limits, not the stored one: kind 1 moves 100 to
    // the lower limit, so the upper scales to 0 and the lower to 0.2.
    EXPECT_FLOAT_EQ(read->upperLimit.scaled, c.expectUpper * 0.002f);
    EXPECT_FLOAT_EQ(read->lowerLimit.scaled, c.expectLower * 0.002f);
    ExpectEveryTruncationRefused(old);
  }
}

// The mode of -1 shows that the field keeps its sign through the record. The limits here scale by
// a hundredth, so 30 gives 0.3, unlike the perspective effect's 0.002.
TEST(WarpRecords, StretchStoresModeUpperLower) {
  QM_StretchFX fx;
  fx.waveMode.value = -1;
  fx.upperLimit.Set(30);
  fx.lowerLimit.Set(70);
  auto fields = [](QM_IOF_Virtual& w) {
    w.WriteLong(-1);
    w.WriteUInt(30);
    w.WriteUInt(70);
  };
  auto read = ExpectFixture(fx, OldRecord(u"QM_StretchFX", 1, fields, LinePart(fx)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->waveMode.value, -1);
  EXPECT_FLOAT_EQ(read->upperLimit.scaled, 0.3f);
  EXPECT_FLOAT_EQ(read->lowerLimit.scaled, 0.7f);
  EXPECT_FLOAT_EQ(read->speed.scale, 0.05f);
}

TEST(WarpRecords, CorvaneLinearIsItsHeaderThenTheDirectionPart) {
  QM_CorvaneLinear fx;
  fx.magnitude.Set(25);
  fx.direction.Set(90u);
  // The class has no fields of its own, hence the empty lambda. Magnitude and direction must
  // therefore both come back from the direction part.
  auto read = ExpectFixture(fx, OldRecord(u"QM_CorvaneLinear", 1, [](QM_IOF_Virtual&) {}, DirectionPart(fx)));
  ASSERT_TRUE(read);
  {
    // Reads the two headers back to back. The second one parses only if the first is followed
    // directly by the base part, with no bytes in between.
    std::vector<BYTE> b = Saved(fx);
    ResourceBuffer buffer(b.data(), b.size());
    QM_IOF_Reader r(&buffer);
    const ClassHeader own = ReadClassHeader(r);
    const ClassHeader base = ReadClassHeader(r);
    EXPECT_EQ(own.name, u"QM_CorvaneLinear");
    EXPECT_EQ(own.version, 1);
    EXPECT_EQ(base.name, u"QM_DirectionBased");
    EXPECT_EQ(base.version, 1);
  }
  EXPECT_FLOAT_EQ(read->magnitude.scaled, 0.05f);
  EXPECT_EQ(read->direction.value, 90u);
  // The direction vector is checked on a clone, not on the object just read. At 90 degrees the
  // sine is 1, and y is negated because the picture's y grows downwards.
  std::unique_ptr<QM_FX_Constructor> copy(read->Clone());
  auto* live = dynamic_cast<QM_CorvaneLinear*>(copy.get());
  ASSERT_NE(live, nullptr);
  EXPECT_NEAR(live->directionVector.y, -1.0f, 1e-6f) << "the copy computes the vector, pointing up";
  EXPECT_FLOAT_EQ(live->magnitude.scaled, 0.05f);
}

TEST(WarpRecords, CorvaneRadialAxisModeFromVersion2) {
  QM_CorvaneRadial fx;
  fx.amplitude.Set(40);
  fx.axisMode.value = 3;
  fx.centre.value = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
  auto fields = [](QM_IOF_Virtual& w) {
    w.WriteUInt(40);
    w.WriteLong(3);
  };
  auto read = ExpectFixture(fx, OldRecord(u"QM_CorvaneRadial", 2, fields, CentralPart(fx)));
  ASSERT_TRUE(read);
  EXPECT_FLOAT_EQ(read->amplitude.scaled, 0.2f);
  EXPECT_EQ(read->axisMode.value, 3);
  EXPECT_EQ(read->centre.value.z, 3.0f);
  QM_CorvaneRadial base;
  // This object supplies only the central part, so its 9 must not reach the result. The reader has
  // to leave the mode at 0 and must not take the next bytes of the base part for it.
  base.axisMode.value = 9;  // not in a version 1 record
  std::vector<BYTE> v1 = OldRecord(
      u"QM_CorvaneRadial", 1, [](QM_IOF_Virtual& w) { w.WriteUInt(40); }, CentralPart(base));
  auto old = ReadBack<QM_CorvaneRadial>(v1);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->axisMode.value, 0);
  EXPECT_FLOAT_EQ(old->amplitude.scaled, 0.2f);
  ExpectEveryTruncationRefused(v1);
}

// Deform scales by a thousandth (500 gives 0.5) and amplitude by a two-hundredth (60 gives 0.3),
// while the angle stays in whole degrees.
TEST(WarpRecords, CorvaneVorticalStoresDeformAngleReverseAmplitude) {
  QM_CorvaneVortical fx;
  fx.ellipseDeform.Set(500);
  fx.ellipseAngle.value = 30;
  fx.reverse.value = 2;
  fx.amplitude.Set(60);
  auto fields = [](QM_IOF_Virtual& w) {
    w.WriteUInt(500);
    w.WriteUInt(30);
    w.WriteLong(2);
    w.WriteUInt(60);
  };
  auto read = ExpectFixture(fx, OldRecord(u"QM_CorvaneVortical", 1, fields, CentralPart(fx)));
  ASSERT_TRUE(read);
  EXPECT_FLOAT_EQ(read->ellipseDeform.scaled, 0.5f);
  EXPECT_EQ(read->ellipseAngle.value, 30u);
  EXPECT_EQ(read->reverse.value, 2);
  EXPECT_FLOAT_EQ(read->amplitude.scaled, 0.3f);
  EXPECT_FLOAT_EQ(read->speed.scale, 0.1f);
}

TEST(WarpRecords, CloudStoresColoursLinksShapeAndPlane) {
  QM_CloudFX fx;
  fx.colour1.value = 0x00102030;
  fx.colour2.value = 0x00A0B0C0;
  fx.cloudPicture = QM_ImageFileLink(QM_FileLink3::ConstructResource(kCloudPictureId, u"common_res.dll"));
  fx.secondPicture = QM_ImageFileLink(QM_FileLink3::ConstructResource(12, u"other.dll"));
  fx.threshold.Set(5);
  fx.density.Set(25);
  fx.plane.planeFactor.Set(50);
  fx.plane.planeHeight.Set(4);
  fx.plane.textureShift.Set(20);
  fx.plane.flip.value = -3;
  fx.plane.reserved1.Set(7);
  fx.plane.reserved2.Set(8);
  fx.direction.Set(30u);
  auto fields = [&](QM_IOF_Virtual& w) {
    w.WriteLong(0x00102030);
    w.WriteLong(0x00A0B0C0);
    // The links go through the same helper the model offers, so the fixture fixes their place and
    // order in the record but not their inner layout.
    WriteFileLink(w, fx.cloudPicture);
    WriteFileLink(w, fx.secondPicture);
    // In order: threshold, density, plane factor, plane height and texture shift.
    for (unsigned v : {5u, 25u, 50u, 4u, 20u}) w.WriteUInt(v);
    w.WriteLong(-3);
    w.WriteUInt(7);
    w.WriteUInt(8);
  };
  auto read = ExpectFixture(fx, OldRecord(u"QM_CloudFX", 1, fields, DirectionPart(fx)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->colour1.value, 0x00102030u);
  EXPECT_EQ(read->colour2.value, 0x00A0B0C0u);
  EXPECT_EQ(read->cloudPicture.Key(), fx.cloudPicture.Key());
  EXPECT_EQ(read->secondPicture.Key(), fx.secondPicture.Key());
  // These settings do not share one factor: a plane factor of 50 gives 2, while a plane height of
  // 4 gives 1. Changing one conversion must not touch the others.
  EXPECT_FLOAT_EQ(read->threshold.scaled, 1.1f);
  EXPECT_FLOAT_EQ(read->density.scaled, 0.5f);
  EXPECT_FLOAT_EQ(read->plane.planeFactor.scaled, 2.0f);
  EXPECT_FLOAT_EQ(read->plane.planeHeight.scaled, 1.0f);
  EXPECT_FLOAT_EQ(read->plane.textureShift.scaled, 0.2f);
  EXPECT_EQ(read->plane.flip.value, -3);
  EXPECT_FLOAT_EQ(read->plane.reserved1.scaled, 1.7f);
  EXPECT_FLOAT_EQ(read->plane.reserved2.scaled, 0.08f);
  EXPECT_EQ(read->direction.value, 30u);
  // The test sets neither of these two, so they show the values a cloud effect starts with.
  EXPECT_FLOAT_EQ(read->speed.scale, 0.001f);
  EXPECT_FLOAT_EQ(read->scaleFactor.scaled, 0.4f);
}

TEST(WarpRecords, DayToNightStoresColoursAndDesaturation) {
  QM_DayToNight fx;
  fx.mulColor.value = 0x00FF8000;
  fx.softLightColor.Set(240, 50, 80);
  fx.desaturation.Set(100);
  const SmartColorHSB& c = fx.softLightColor;
  // The brightest channel equals the brightness, 0.8, and the lowest is 0.8 * (1 - 0.5) = 0.4,
  // which red takes at this hue.
  EXPECT_NEAR(c.red, 0.4f, 1e-6f);  // hue 240 at half saturation and 80 % brightness
  EXPECT_NEAR(c.blue, 0.8f, 1e-6f);
  auto fields = [&c](QM_IOF_Virtual& w) {
    w.WriteLong(0x00FF8000);
    w.WriteUInt(240);
    w.WriteUInt(50);
    w.WriteUInt(80);
    // The computed channels are stored next to hue, saturation and brightness, so the record
    // carries the colour in both forms.
    for (float f : {c.red, c.green, c.blue, c.alpha}) w.WriteFloat(f);
    w.WriteUInt(100);
  };
  // This effect sits directly on the common effect base, so no line, central or direction part
  // follows its fields.
  auto fxPart = [&fx](QM_IOF_Virtual& w) { fx.QM_FX_Constructor::Save(w); };
  auto read = ExpectFixture(fx, OldRecord(u"QM_DayToNight", 1, fields, fxPart));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->mulColor.value, 0x00FF8000u);
  EXPECT_EQ(read->softLightColor.hue.value, 240u);
  EXPECT_EQ(read->softLightColor.blue, c.blue);
  EXPECT_FLOAT_EQ(read->desaturation.scaled, 1.0f);
}

TEST(WarpRecords, EveryClassIsRegisteredOnce) {
  RegisterWarpCloudNightReaders();
  // The size is taken after a first registration, since earlier tests may have filled the registry
  // already; only growth from the second call counts as a failure.
  const std::size_t size = ReaderRegistry().size();
  for (const char16_t* name : {u"QM_PerspectiveFX", u"QM_StretchFX", u"QM_CorvaneLinear", u"QM_CorvaneRadial",
                               u"QM_CorvaneVortical", u"QM_CloudFX", u"QM_DayToNight"})
    EXPECT_EQ(ReaderRegistry().count(name), 1u);
  RegisterWarpCloudNightReaders();
  EXPECT_EQ(ReaderRegistry().size(), size);
}

TEST(WarpRecords, CopiesRecomputeTheirViews) {
  QM_PerspectiveFX p;
  // Writing the value directly leaves the scaled one stale. Clone has to recompute it, 100 * 0.002
  // = 0.2, or a live object would draw with the old limit.
  p.upperLimit.value = 100;  // stored as a reader does, without notification
  std::unique_ptr<QM_FX_Constructor> pc(p.Clone());
  EXPECT_FLOAT_EQ(static_cast<QM_PerspectiveFX*>(pc.get())->upperLimit.scaled, 0.2f);

  QM_StretchFX s;
  s.amplitude = 0.25f;
  std::unique_ptr<QM_FX_Constructor> sc(s.Clone());
  EXPECT_EQ(static_cast<QM_StretchFX*>(sc.get())->amplitude, 0.25f) << "the state is copied";
}

}  // namespace
