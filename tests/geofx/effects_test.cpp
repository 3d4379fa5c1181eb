// The pattern, background copy, waves, light and underwater effects: records in every version
// through the writer and the registry, the copies live objects work on, the frame animation,
// and the values each effect gives its shader (a recording effect on a layer that counts draws).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/smart_timing.h"
#include "model/timing.h"
#include "shaderfx/geofx_registry.h"
#include "shaderfx/pattern_fx.h"
#include "shaderfx/waves_light_fx.h"
#include "shell/picture_layer.h"
#include "tests/common/fx_counting_layer.h"
#include "tests/common/fx_records.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using fx_test::RecordingEffect;
using test_fx::CountingLayer;
using test_fx::FixedTimeline;
// Tolerance for values that pass through sine and cosine, where a zero at 90 degrees comes out as
// a tiny remainder.
constexpr float kEps = 1e-4f;

using test_fx::Record;
using test_fx::Saved;

// Reads a record through the main registry.
template <class T>
std::unique_ptr<T> ReadBack(std::vector<BYTE>& bytes) {
  // Registering before each read lets a test run on its own, and it means that registering the
  // same readers repeatedly must do no harm.
  RegisterGeometricEffectReaders();
  return test_fx::ReadArchived<T>(bytes);
}

// A v1 light II record: the current writer with the version field rewritten.
std::vector<BYTE> LightIIRecord(int version, int blendMode, const QM_FileLink3& link) {
  // The fields are written by hand so that any version number can stand in the header; saving a
  // QM_LightFX_II would give only the version its own Save writes.
  QM_IOF_W w;
  WriteClassHeader(w, u"QM_LightFX_II", version);
  w.WriteUInt(50);
  w.WriteLong(1);
  w.WriteLong(blendMode);
  w.WriteLong(0x00336699);
  QM_LightFX_II base;
  // The effect link belongs to the base part, which follows the effect's own fields, so it is set
  // on a helper object whose base part alone is saved.
  base.effectLink = link;
  base.QM_FX_Constructor::Save(w);
  return w.TakeBytes();
}

TEST(GeoEffects, RecordsRoundTripThroughTheRegistry) {
  {
    QM_PatternBrush fx;
    fx.pattern.Assign(QM_FileLink3::ConstructResource(5, u"pics.dll"));
    fx.flipY.value = 1;
    // Flips are stored as whole numbers: -2 must come back as -2, not as 1.
    fx.flipX.value = -2;
    fx.patternAngle.value = 33;
    fx.patternScale.Set(200);
    fx.offsetX.Set(10);
    fx.offsetY.Set(20);
    std::vector<BYTE> b = Saved(fx);
    auto read = ReadBack<QM_PatternBrush>(b);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pattern.GetExtension(), fx.pattern.GetExtension());
    EXPECT_EQ(read->flipY.value, 1);
    EXPECT_EQ(read->flipX.value, -2);
    EXPECT_EQ(read->patternAngle.value, 33u);
    EXPECT_FLOAT_EQ(read->patternScale.scaled, 2.0f);
    // The horizontal offset changes sign when scaled: 10 becomes -0.1, while the vertical 20
    // becomes +0.2.
    EXPECT_FLOAT_EQ(read->offsetX.scaled, -0.1f);
    EXPECT_FLOAT_EQ(read->offsetY.scaled, 0.2f);
    // The speed was never set, so this is the brush's own default after a round trip. The light
    // effect below has 40 instead.
    EXPECT_EQ(read->speed.value, 50u);
  }
  {
    QM_BackgroundCopy fx;
    fx.copyArea.xMin.value = -1;
    fx.copyArea.yMax.value = 4;
    fx.copyArea.offsetX.value = 100;
    fx.copyArea.offsetY.value = -50;
    fx.wholeShiftY.value = 1;
    std::vector<BYTE> b = Saved(fx);
    auto read = ReadBack<QM_BackgroundCopy>(b);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->copyArea.xMin.value, -1);
    EXPECT_EQ(read->copyArea.yMax.value, 4);
    EXPECT_EQ(read->copyArea.offsetX.value, 100);
    EXPECT_EQ(read->copyArea.offsetY.value, -50);
    EXPECT_EQ(read->wholeShiftY.value, 1);
    EXPECT_EQ(read->wholeShiftX.value, 0);
  }
  {
    QM_WavesFX fx;
    fx.waveAmplitude.Set(7);
    fx.waveLength.Set(9);
    fx.direction.Set(90u);
    fx.normalAlongDirection.Set(1);
    std::vector<BYTE> b = Saved(fx);
    auto read = ReadBack<QM_WavesFX>(b);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->waveAmplitude.value, 7u);
    // The length has a fixed part: 9 * 0.0005 + 0.001 = 0.0055.
    EXPECT_FLOAT_EQ(read->waveLength.scaled, 9 * 0.0005f + 0.001f);
    EXPECT_EQ(read->direction.value, 90u);
    EXPECT_EQ(read->normalAlongDirection.value, 1);
    // At 90 degrees with the normal along the direction, the two vectors have opposite y signs: -1
    // for the direction and +1 for the normal.
    QM_WavesFX copy(*read);
    EXPECT_NEAR(copy.directionVector.y, -1.0f, kEps) << "the copy recomputes the vectors";
    EXPECT_NEAR(copy.normalVector.y, 1.0f, kEps);
  }
  {
    QM_LightFX fx;
    fx.multiplier.Set(80);
    fx.flickerMode.value = -3;
    std::vector<BYTE> b = Saved(fx);
    auto read = ReadBack<QM_LightFX>(b);
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(read->multiplier.scaled, 0.8f);
    EXPECT_EQ(read->flickerMode.value, -3);
    EXPECT_EQ(read->speed.value, 40u);
  }
  {
    QM_UnderwaterFX fx;
    fx.waveAmplitude.Set(3);
    // A length of 0 still scales to 0.001. The shader's frequency is worked out from the length,
    // so this floor keeps it finite.
    fx.waveLength.Set(0);
    std::vector<BYTE> b = Saved(fx);
    ResourceBuffer buffer(b.data(), b.size());
    QM_IOF_Reader r(&buffer);
    // Reading the header moves the reader to the fields, where Load expects to start.
    EXPECT_EQ(ReadClassHeader(r).name, u"QM_UnderwaterFX");
    QM_UnderwaterFX read;  // read by its picture layer, not the registry
    EXPECT_TRUE(read.Load(r, 1));
    EXPECT_EQ(buffer.Remaining(), 0u);
    EXPECT_FLOAT_EQ(read.waveAmplitude.scaled, 3 * 0.000125f);
    EXPECT_FLOAT_EQ(read.waveLength.scaled, 0.001f);
  }
}

// Each class's record built field by field in the order of its saved form, with a different
// value in every field, read through the registry: each value lands in its own member.
TEST(GeoEffects, RecordsReadFieldByFieldAsTheTablesGiveThem) {
  using test_fx::OldRecord;
  using test_fx::ReadTableRecord;
  using test_fx::WriteLinkFields;
  RegisterGeometricEffectReaders();
  {
    auto read = ReadTableRecord<QM_PatternBrush, QM_FX_Constructor>(
        u"QM_PatternBrush", 1,
        [](QM_IOF_Virtual& w) {
          // The key is wider than 32 bits, so a reader that cut it to 32 would return 0x22334455
          // and fail the check.
          WriteLinkFields(w, u"C:\\show\\tiles.png", 0x1122334455LL);
          // The vertical flip comes before the horizontal one in the record. The different values
          // 3 and -4 would show a swap.
          w.WriteLong(3);     // flipY
          w.WriteLong(-4);    // flipX
          w.WriteUInt(33);    // patternAngle
          w.WriteUInt(250);   // patternScale
          w.WriteUInt(7);     // offsetX
          w.WriteUInt(9);     // offsetY
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pattern.Key().name, u"C:\\show\\tiles.png");
    EXPECT_EQ(read->pattern.Key().key, 0x1122334455LL);
    EXPECT_EQ(read->flipY.value, 3);
    EXPECT_EQ(read->flipX.value, -4);
    EXPECT_EQ(read->patternAngle.value, 33u);
    EXPECT_EQ(read->patternScale.value, 250u);
    EXPECT_FLOAT_EQ(read->patternScale.scaled, 2.5f);
    EXPECT_FLOAT_EQ(read->offsetX.scaled, -0.07f);
    EXPECT_FLOAT_EQ(read->offsetY.scaled, 0.09f);
  }
  {
    auto read = ReadTableRecord<QM_BackgroundCopy, QM_FX_Constructor>(
        u"QM_BackgroundCopy", 1,
        [](QM_IOF_Virtual& w) {
          // Both x limits come before the y limits, and the signs alternate, so reading them in
          // corner order would fail.
          for (LONG v : {-1, 2, -3, 4, 100, -50}) w.WriteLong(v);  // xMin, xMax, yMin, yMax, the shift
          // The whole shift is stored y first, unlike the offset before it, which is stored x
          // first.
          w.WriteLong(5);  // wholeShiftY
          w.WriteLong(6);  // wholeShiftX
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->copyArea.xMin.value, -1);
    EXPECT_EQ(read->copyArea.xMax.value, 2);
    EXPECT_EQ(read->copyArea.yMin.value, -3);
    EXPECT_EQ(read->copyArea.yMax.value, 4);
    EXPECT_EQ(read->copyArea.offsetX.value, 100);
    EXPECT_EQ(read->copyArea.offsetY.value, -50);
    EXPECT_EQ(read->wholeShiftY.value, 5);
    EXPECT_EQ(read->wholeShiftX.value, 6);
  }
  {
    auto read = ReadTableRecord<QM_WavesFX, QM_FX_Constructor>(
        u"QM_WavesFX", 1,
        [](QM_IOF_Virtual& w) {
          w.WriteUInt(7);    // waveAmplitude
          w.WriteUInt(9);    // waveLength
          w.WriteUInt(90);   // direction
          w.WriteLong(-2);   // normalAlongDirection
        });
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(read->waveAmplitude.scaled, 7 * 0.00025f);
    EXPECT_FLOAT_EQ(read->waveLength.scaled, 9 * 0.0005f + 0.001f);
    EXPECT_EQ(read->direction.value, 90u);
    EXPECT_EQ(read->normalAlongDirection.value, -2);
  }
  {
    auto read = ReadTableRecord<QM_LightFX, QM_FX_Constructor>(
        u"QM_LightFX", 1,
        [](QM_IOF_Virtual& w) {
          w.WriteUInt(80);  // multiplier
          w.WriteLong(-3);  // flickerMode
        });
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(read->multiplier.scaled, 0.8f);
    EXPECT_EQ(read->flickerMode.value, -3);
  }
  {
    // Only supplies the base part that closes the record; its own wave fields are not saved.
    QM_UnderwaterFX base;
    std::vector<BYTE> b = OldRecord(
        u"QM_UnderwaterFX", 1,
        [](QM_IOF_Virtual& w) {
          w.WriteUInt(3);   // waveAmplitude
          w.WriteUInt(11);  // waveLength
        },
        [&](QM_IOF_Virtual& w) { base.QM_FX_Constructor::Save(w); });
    ResourceBuffer buffer(b.data(), b.size());
    QM_IOF_Reader r(&buffer);
    EXPECT_EQ(ReadClassHeader(r).name, u"QM_UnderwaterFX");
    QM_UnderwaterFX read;  // read by its picture layer, not the registry
    EXPECT_TRUE(read.Load(r, 1));
    EXPECT_EQ(buffer.Remaining(), 0u);
    EXPECT_EQ(read.waveAmplitude.value, 3u);
    EXPECT_EQ(read.waveLength.value, 11u);
  }
}

TEST(GeoEffects, TruncatedRecordsAreRefused) {
  RegisterGeometricEffectReaders();
  QM_PatternBrushC fx;
  std::vector<BYTE> bytes = Saved(fx);
  // Steps of three bytes start with an empty record and stay below the full length, which would
  // load.
  for (std::size_t n = 0; n < bytes.size(); n += 3) {
    ResourceBuffer buffer(bytes.data(), n);
    QM_IOF_Reader r(&buffer);
    // The delete matters only when no exception comes: the object made by mistake is then freed
    // and the check reports the missing throw.
    EXPECT_THROW(delete CreateObjectFromArchive(r), DocumentError) << n << " of " << bytes.size();
  }
}

TEST(GeoEffects, PatternBrushCWrapsTheWholeRecordAndCopiesAsAPlainBrush) {
  QM_PatternBrushC fx;
  fx.patternAngle.value = 77;
  std::vector<BYTE> b = Saved(fx);
  {
    // This reader has its own position in the bytes, so the record can be read again from its
    // start afterwards.
    ResourceBuffer buffer(b.data(), b.size());
    QM_IOF_Reader r(&buffer);
    EXPECT_EQ(ReadClassHeader(r).name, u"QM_PatternBrushC");
    // The wrapper has no fields between the two headers: the second follows the first at once and
    // opens a complete plain brush record.
    EXPECT_EQ(ReadClassHeader(r).name, u"QM_PatternBrush");
  }
  auto read = ReadBack<QM_PatternBrushC>(b);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->patternAngle.value, 77u);
  std::unique_ptr<QM_FX_Constructor> copy(read->Clone());
  // typeid on the object gives its real class, which must be the plain brush and not the wrapper
  // it was cloned from.
  EXPECT_EQ(typeid(*copy), typeid(QM_PatternBrush));
  EXPECT_EQ(static_cast<QM_PatternBrush*>(copy.get())->patternAngle.value, 77u);
}

// Version 1 records lose their stored link and get resource 190 of the shared library, and their
// mode 3 becomes 4. Version 2 records keep both as stored, even an empty link.
TEST(GeoEffects, LightIIVersionsDecideLinkAndMode) {
  struct Case {
    int version, mode;
    QM_FileLink3 link;
    int expectedMode;
    const char* technique;
    bool link190;
  };
  const QM_FileLink3 own = QM_FileLink3::ConstructResource(555, u"own.dll");
  for (const Case& c : {Case{1, 3, own, 4, "Blend_Sum", true}, Case{2, 3, own, 3, "Linear_Dodge", false},
                        Case{2, 1, QM_FileLink3(), 1, "Blend_Screen", false},
                        Case{1, 0, own, 0, "Blend_Normal", true}}) {
    // The trace number joins version and mode, for example 13 for version 1 with mode 3.
    SCOPED_TRACE(c.version * 10 + c.mode);
    std::vector<BYTE> b = LightIIRecord(c.version, c.mode, c.link);
    auto read = ReadBack<QM_LightFX_II>(b);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->blendMode.value, c.expectedMode);
    const QM_FileLink3 expected = c.link190 ? QM_FileLink3::ConstructResource(190, u"common_res.dll") : c.link;
    EXPECT_EQ(read->effectLink.GetExtension(), expected.GetExtension());
    QM_IOF_W a, e;
    WriteFileLink(a, read->effectLink);
    WriteFileLink(e, expected);
    // Equal extensions do not prove equal links, so the saved bytes of both are compared too.
    EXPECT_EQ(a.TakeBytes(), e.TakeBytes());
    EXPECT_EQ(read->blendColor.value, 0x00336699u);
    CountingLayer layer(64, 64);
    RecordingEffect* fx = Record(*read);
    read->Render(&layer);
    ASSERT_EQ(fx->techniques.size(), 1u);
    EXPECT_EQ(fx->techniques[0], c.technique);
  }
}

TEST(GeoEffects, LightIIUnknownModesKeepTheTechnique) {
  for (int mode : {5, -1}) {
    QM_LightFX_II fx;
    fx.blendMode.value = mode;
    CountingLayer layer(64, 64);
    RecordingEffect* e = Record(fx);
    fx.Render(&layer);
    // An unknown mode sets no technique, yet the effect is still drawn once with whatever
    // technique is current.
    EXPECT_TRUE(e->techniques.empty());
    EXPECT_EQ(layer.draws, 1);
    // The scene texture depends only on the mode being above zero, so the unknown 5 asks for it
    // and -1 does not.
    EXPECT_EQ(fx.NeedsSceneTexture() != 0, mode > 0);
  }
}

TEST(GeoEffects, LightIIBlendColourAndPulses) {
  QM_LightFX_II fx;
  fx.blendColor.value = 0x00FF8000;  // R 0, G 128, B 255
  fx.opacity.Set(50);
  fx.timing.SetTimeline(new FixedTimeline(0.5f));
  CountingLayer layer(64, 64);
  RecordingEffect* e = Record(fx);
  // Flicker mode 0 and the unknown mode 7 must both give a steady light. The alpha is then 0.5 *
  // 0.5 * 1 = 0.25.
  for (int mode : {0, 7}) {
    fx.flickerMode.value = mode;
    fx.Render(&layer);
    const std::vector<float> c = e->floats["BlendColor"];
    ASSERT_EQ(c.size(), 4u);
    EXPECT_FLOAT_EQ(c[0], 0.0f);
    EXPECT_NEAR(c[1], 128 / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(c[2], 1.0f);
    EXPECT_FLOAT_EQ(c[3], 0.25f) << "opacity x timeline x a constant pulse of 1";
  }
  // count is used because indexing the map with [] would add the missing name.
  EXPECT_EQ(e->floats.count("Scale"), 0u);
  EXPECT_TRUE(e->textures.count("Mask") && e->textures.count("Background"));
  fx.timing.SetTimeline(new FixedTimeline(0.0f));
  fx.Render(&layer);
  EXPECT_FLOAT_EQ(e->floats["BlendColor"][3], 0.0f);
}

TEST(GeoEffects, LightPulsesByMode) {
  // sin(0.2 L) = 0 at L = 0: the sine pulse is exactly 0.5, which counts as off.
  struct Case {
    int mode;
    float l, v;
  };
  // The smooth pulse fits 0.5 + 0.5 * sin(0.2 L): at L = 7.853982 the angle is a quarter turn and
  // the pulse is 1. Mode 1 turns it into on or off; at L = 5 it is about 0.92, so on. The unknown
  // mode -1 behaves like mode 0.
  for (const Case c : {Case{0, 0, 0.5f}, Case{-1, 0, 0.5f}, Case{1, 0, 0.0f}, Case{1, 5, 1.0f},
                       Case{0, 7.853982f, 1.0f}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_NEAR(LightPulse(c.mode, c.l), c.v, 1e-5f);
  }
  for (float l : {0.0f, 1.3f, 40.0f}) {
    const float n = LightPulse(2, l);
    EXPECT_GE(n, 0.0f);
    EXPECT_LE(n, 1.0f);
    // The unknown mode 9 acts as mode 2, and the same time must give exactly the same value. The
    // second light effect has this pulse under number 3.
    EXPECT_EQ(n, LightPulse(9, l));
    EXPECT_EQ(n, LightIIPulse(3, l));
  }
  // The second light effect's modes are shifted by one: 1 is the smooth sine and 2 the on or off
  // pulse, because its 0 means steady.
  EXPECT_EQ(LightIIPulse(2, 0.0f), 0.0f);
  EXPECT_NEAR(LightIIPulse(1, 0.0f), 0.5f, 1e-6f);
}

TEST(GeoEffects, LightMultiplierFollowsPulseAndTimeline) {
  QM_LightFX fx;
  fx.flickerMode.value = 1;
  fx.timing.SetTimeline(new FixedTimeline(0.5f));
  CountingLayer layer(64, 64);
  RecordingEffect* e = Record(fx);
  fx.speed.localTime = 5.0f;  // sine pulse above a half: on
  fx.Render(&layer);
  // With the pulse on, the result is the timeline's 0.5 times the default multiplier of 0.4, so
  // 0.2.
  EXPECT_FLOAT_EQ(e->floats["multiplier"][0], 0.5f * 0.4f);
  fx.speed.localTime = 20.0f;  // sin(4) < 0: off
  fx.Render(&layer);
  EXPECT_FLOAT_EQ(e->floats["multiplier"][0], 0.0f);
  // A light that is off is still drawn, with a multiplier of 0, so both renders count.
  EXPECT_EQ(layer.draws, 2);
}

TEST(GeoEffects, WavesParameters) {
  QM_WavesFX fx;
  fx.direction.Set(90u);
  // Set works out the vectors at once, without a copy or an Update. At 90 degrees the normal is at
  // right angles to the direction until the switch below turns it.
  EXPECT_NEAR(fx.directionVector.y, -1.0f, kEps);
  EXPECT_NEAR(fx.normalVector.x, 1.0f, kEps);
  fx.timing.SetTimeline(new FixedTimeline(0.5f));
  fx.speed.localTime = 3.0f;
  CountingLayer layer(64, 64);
  RecordingEffect* e = Record(fx);
  fx.Render(&layer);
  EXPECT_NEAR(e->floats["direction"][0], 0.0f, kEps);
  // The shader receives +1 where directionVector.y is -1: the sign is turned on the way.
  EXPECT_NEAR(e->floats["direction"][1], 1.0f, kEps);
  EXPECT_NEAR(e->floats["direction_n"][0], 1.0f, kEps);
  // The default length is 50 * 0.0005 + 0.001 = 0.026, and the frequency is one divided by it. The
  // amplitude below is 50 * 0.00025 = 0.0125, halved by the timeline.
  EXPECT_NEAR(e->floats["frequency"][0], 1.0f / 0.026f, 1e-3f);
  EXPECT_FLOAT_EQ(e->floats["amplitude"][0], 0.5f * 0.0125f);
  // The shader's time is the local time multiplied by 0.08: 3 * 0.08 = 0.24.
  EXPECT_FLOAT_EQ(e->floats["time"][0], 0.24f);
  EXPECT_EQ(e->techniques.back(), "Main");
  fx.normalAlongDirection.Set(1);
  EXPECT_NEAR(fx.normalVector.y, 1.0f, kEps) << "along the direction";
  // A second of slide time at the default speed advances "time" by 2.
  QM_WavesFX clock;
  // The first Update gives the clock its starting point, and the ten after it then cover one
  // second. The local time must reach 25, since 25 * 0.08 = 2.
  clock.Update(0.0f);
  for (int k = 1; k <= 10; ++k) clock.Update(0.1f * k);
  EXPECT_NEAR(clock.speed.localTime * 0.08f, 2.0f, 1e-4f);
}

TEST(GeoEffects, UnderwaterParameters) {
  QM_UnderwaterFX fx;
  fx.timing.SetTimeline(new FixedTimeline(0.0f));  // not faded by the timeline
  fx.speed.localTime = 1.0f;
  CountingLayer layer(1024, 768);
  RecordingEffect* e = Record(fx);
  fx.Render(&layer);
  // The x frequency is the y frequency times the picture's width over its height: 9.90099 * 1024 /
  // 768 = 13.2013. This keeps the waves equally long in pixels both ways.
  EXPECT_NEAR(e->floats["frequency"][0], 13.2013f, 1e-3f);
  EXPECT_NEAR(e->floats["frequency"][1], 9.90099f, 1e-3f);
  // The full amplitude, 50 * 0.000125, arrives although the timeline stands at 0.
  EXPECT_FLOAT_EQ(e->floats["amplitude"][0], 0.00625f);
  EXPECT_FLOAT_EQ(e->floats["time"][0], 0.08f);
  EXPECT_EQ(layer.draws, 1);
}

TEST(GeoEffects, PatternParameters) {
  QM_PatternBrush fx;
  fx.frames.width = 256;
  fx.frames.height = 256;
  PatternShaderParams p{};
  ASSERT_TRUE(fx.ShaderParams(1024, 768, p));
  // The factors count how often the image fits into the picture: 1024 / 256 = 4 across and 768 /
  // 256 = 3 down.
  EXPECT_FLOAT_EQ(p.coordTransf[0], 4.0f);
  EXPECT_FLOAT_EQ(p.coordTransf[3], 3.0f);
  EXPECT_FLOAT_EQ(p.scale[0], 1.0f);
  fx.flipX.value = 1;
  ASSERT_TRUE(fx.ShaderParams(1024, 768, p));
  EXPECT_FLOAT_EQ(p.coordTransf[0], -4.0f);
  // The flip is taken back first so that the next numbers show the rotation alone.
  fx.flipX.value = 0;
  fx.patternAngle.value = 90;
  ASSERT_TRUE(fx.ShaderParams(1024, 768, p));
  EXPECT_NEAR(p.coordTransf[0], 0.0f, kEps);
  // A quarter turn moves the factors 4 and 3 off the diagonal, one of them negative, and leaves
  // zeros where they stood.
  EXPECT_NEAR(p.coordTransf[1], 4.0f, kEps);
  EXPECT_NEAR(p.coordTransf[2], -3.0f, kEps);
  EXPECT_NEAR(p.coordTransf[3], 0.0f, kEps);
  fx.offsetX.Set(10);
  fx.offsetY.Set(10);
  ASSERT_TRUE(fx.ShaderParams(1024, 768, p));
  // The offset is not multiplied by the number of tiles or turned by the angle: it stays at a
  // tenth, with the x sign reversed.
  EXPECT_FLOAT_EQ(p.offset[0], -0.1f);
  EXPECT_FLOAT_EQ(p.offset[1], 0.1f);
  fx.patternScale.Set(0);
  EXPECT_FALSE(fx.ShaderParams(1024, 768, p)) << "a scale of 0 would tile without end";
}

TEST(GeoEffects, PatternWithoutImageSetsMixColourAndDrawsNothing) {
  QM_PatternBrush fx;
  // With clock mode 1 the timeline's 0.25 becomes the alpha of the mix colour. With mode 0, set
  // further down, the alpha is 1 whatever the timeline gives.
  fx.timing.clockMode.value = 1;
  fx.timing.SetTimeline(new FixedTimeline(0.25f));
  CountingLayer layer(64, 64);
  RecordingEffect* e = Record(fx);
  fx.Render(&layer);
  EXPECT_EQ(e->floats["mix_color"], (std::vector<float>{1, 1, 1, 0.25f}));
  EXPECT_EQ(layer.draws, 0);
  fx.timing.clockMode.value = 0;
  // The draw depends on the frame size alone here: no image is loaded, but a width and height
  // above zero are enough.
  fx.frames.width = 32;
  fx.frames.height = 32;
  fx.Render(&layer);
  EXPECT_EQ(e->floats["mix_color"][3], 1.0f);
  EXPECT_EQ(layer.draws, 1);
}

TEST(GeoEffects, PatternFramesStepOnLocalTime) {
  QM_PatternBrush fx;
  // With a scale of 1, no offset and a speed of 1, the local time equals the time passed to
  // Update.
  fx.speed.SetScale(1.0f, 0.0f);
  fx.speed.Set(1);
  // Display times of the three frames. A frame's time counts from the update that showed it, not
  // from its planned start: frame 1 appears at 0.75, is still there at 1.25 after exactly 0.5, and
  // gives way at 1.5. After frame 2 the row starts again.
  fx.frames.floats = {0.5f, 0.5f, 1.0f};
  struct Step {
    float t;
    unsigned frame;
  };
  fx.Update(0.0f);
  // Steps of 0.25 s (exact in float): frame 0 until the local time passes 0.5 strictly.
  const Step steps[] = {{0.25f, 0}, {0.5f, 0}, {0.75f, 1}, {1.25f, 1}, {1.5f, 2},
                        {2.5f, 2}, {2.75f, 0}};
  float t = 0.0f;
  for (const Step& s : steps) {
    // Update is called at every quarter second, also between the checked times, because a frame
    // can change only during a call.
    while (t < s.t) {
      t += 0.25f;
      fx.Update(t);
    }
    EXPECT_EQ(fx.frameIndex, s.frame) << "at " << s.t;
  }
  // A restart: the local time goes back, the frame shown stays.
  const unsigned before = fx.frameIndex;
  fx.speed.localTime = 0.0f;
  // The start now lies after the local time. Update must pull it back, or the frame would stand
  // still until the local time had caught up with 5 and its display time had passed.
  fx.frameStart = 5.0f;
  fx.Update(t);
  EXPECT_EQ(fx.frameIndex, before);
  EXPECT_LE(fx.frameStart, fx.speed.localTime);
  // No display time: the frame never changes.
  QM_PatternBrush still;
  for (int k = 0; k < 30; ++k) still.Update(0.1f * k);
  EXPECT_EQ(still.frameIndex, 0u);
}

TEST(GeoEffects, BackgroundCopyOffsets) {
  QM_BackgroundCopy fx;
  fx.copyArea.offsetX.value = 100;
  fx.copyArea.offsetY.value = 50;
  float o[2];
  fx.Offset(1000, 500, o);
  // The offset is a fraction of the picture: 100 / 1000 and 50 / 500 both give 0.1. A whole shift
  // adds a full picture width to it, giving 1.1.
  EXPECT_FLOAT_EQ(o[0], 0.1f);
  EXPECT_FLOAT_EQ(o[1], 0.1f);
  fx.wholeShiftX.value = 1;
  fx.Offset(1000, 500, o);
  EXPECT_FLOAT_EQ(o[0], 1.1f);
  EXPECT_FLOAT_EQ(o[1], 0.1f);
  CountingLayer layer(1000, 500);
  RecordingEffect* e = Record(fx);
  fx.Render(&layer);
  EXPECT_FLOAT_EQ(e->floats["offset"][0], 1.1f);
  EXPECT_EQ(layer.draws, 1);
}

TEST(GeoEffects, MissingEffectDrawsNothing) {
  CountingLayer layer(64, 64);
  QM_PatternBrush a;
  QM_BackgroundCopy b;
  QM_WavesFX c;
  QM_LightFX d;
  QM_LightFX_II e;
  QM_UnderwaterFX f;
  // None of these has been given an effect, so each Render must return without drawing. The list
  // type is spelled out because the pointers have different classes.
  for (QM_FX_Constructor* fx : std::initializer_list<QM_FX_Constructor*>{&a, &b, &c, &d, &e, &f}) fx->Render(&layer);
  EXPECT_EQ(layer.draws, 0);
}

// Links are compared through their saved bytes, which cover both the resource number and the
// library name.
TEST(GeoEffects, DefaultsLinkTheSharedLibrary) {
  auto id = [](QM_FX_Constructor& fx) {
    QM_IOF_W w;
    WriteFileLink(w, fx.effectLink);
    return w.TakeBytes();
  };
  auto expect = [](int n) {
    QM_IOF_W w;
    WriteFileLink(w, QM_FileLink3::ConstructResource(n, u"common_res.dll"));
    return w.TakeBytes();
  };
  QM_PatternBrush a;
  QM_BackgroundCopy b;
  QM_WavesFX c;
  QM_LightFX d;
  QM_UnderwaterFX f;
  EXPECT_EQ(id(a), expect(78));
  EXPECT_EQ(id(b), expect(75));
  EXPECT_EQ(id(c), expect(77));
  EXPECT_EQ(id(d), expect(76));
  EXPECT_EQ(id(f), expect(88));
}

TEST(GeoEffects, PlacedOverThePictureCoversIt) {
  QM_WavesFX fx;
  PlaceFxOverPicture(fx, u"Waves", 1024, 512);
  CoverRectList rects;
  fx.GetCoverRects(rects);
  // An ASSERT, since the lines below read the first rectangle.
  ASSERT_EQ(rects.size(), 1u);
  // Exact comparison works because whole numbers of this size have exact float values.
  EXPECT_EQ(rects[0].width, 1024.0f);
  EXPECT_EQ(rects[0].height, 512.0f);
  EXPECT_EQ(fx.name, u"Waves");
}

}  // namespace
