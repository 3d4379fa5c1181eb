// Records of the move, waterfall, fire, expand and radial wave effects in every version, short
// records refused, and the values each one computes over a table of times.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/record_io.h"
#include "model/smart_timing.h"
#include "model/timing.h"
#include "shaderfx/central_fx.h"
#include "shaderfx/fire_fx.h"
#include "shaderfx/move_fx.h"
#include "shaderfx/movefx_registry.h"
#include "shell/picture_layer.h"
#include "tests/common/fx_counting_layer.h"
#include "tests/common/fx_records.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using fx_test::RecordingEffect;
using test_fx::CountingLayer;
using test_fx::FixedTimeline;
// Absolute tolerance for the EXPECT_NEAR checks. The smallest non-zero shift compared with it is
// 0.005, so a wrong sign or a lost factor of two still stands out by hundreds of tolerances.
constexpr float kEps = 1e-5f;

using test_fx::Record;
using test_fx::Saved;

// Registers the class readers before reading, so each test can run alone or in any order. The
// result may be null or of another class's making, which is why callers assert the pointer before
// using it.
template <class T>
std::unique_ptr<T> ReadBack(std::vector<BYTE>& bytes) {
  RegisterMoveFireCentralReaders();
  return test_fx::ReadArchived<T>(bytes);
}

// Saves the effect in its current version and replays the record cut to 0, 3, 6 and so on bytes,
// stopping short of the full length. A step of 3 makes the cuts fall at every offset modulo 4, so
// they land inside four-byte values as well as between them. Each cut must end in DocumentError;
// any other exception type fails too.
void ExpectTruncationsRefused(QM_FX_Constructor& fx) {
  RegisterMoveFireCentralReaders();
  std::vector<BYTE> bytes = Saved(fx);
  for (std::size_t n = 0; n < bytes.size(); n += 3) {
    ResourceBuffer buffer(bytes.data(), n);
    QM_IOF_Reader r(&buffer);
    // The delete runs only if the reader wrongly returns an object, so a failing case does not
    // leak it as well. The message gives the cut length, which points to the field where reading
    // went on too far.
    EXPECT_THROW(delete CreateObjectFromArchive(r), DocumentError) << n << " of " << bytes.size();
  }
}

using test_fx::OldRecord;
using test_fx::WriteLinkFields;

// ---- move ----

TEST(MoveFx, RecordRoundTripsAndOldVersionsRenumberModes) {
  QM_MoveFX fx;
  fx.mode.value = 4;
  fx.backAmplitude.Set(30);
  fx.magnitude.Set(70);
  fx.direction.value = 90;
  std::vector<BYTE> b = Saved(fx);
  auto read = ReadBack<QM_MoveFX>(b);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->mode.value, 4);
  EXPECT_EQ(read->backAmplitude.value, 30u);
  EXPECT_EQ(read->magnitude.value, 70u);
  EXPECT_EQ(read->effectLink.GetExtension(), fx.effectLink.GetExtension());

  // storedMode is the number in the file and mode the one expected in memory. Versions 1 and 2
  // stored it 3 lower, so -1 reads as 2 and 1 reads as 4, while version 3 keeps 1 as 1.
  struct Case {
    int version;
    int storedMode;
    int mode;
  };
  for (const Case c : {Case{1, 0, 3}, Case{1, -1, 2}, Case{2, 1, 4}, Case{3, 1, 1}}) {
    QM_MoveFX base;
    // With the factor 0.0002 the value 80 stands for 0.016. The version 1 check below compares
    // scaled values as well as raw ones, so the factor matters there.
    base.magnitude.SetScale(0.0002f, 0.0f);
    base.magnitude.Set(80);
    std::vector<BYTE> old = OldRecord(
        u"QM_MoveFX", c.version,
        [&](QM_IOF_Virtual& w) {
          // The class's own fields: version 1 has the mode alone, and the back amplitude follows
          // it from version 2 on. Writing the 10 for version 1 too would shift everything read
          // after it.
          w.WriteLong(c.storedMode);
          if (c.version > 1) w.WriteUInt(10);
        },
        [&](QM_IOF_Virtual& w) { base.QM_DirectionBased::Save(w); });
    auto r = ReadBack<QM_MoveFX>(old);
    ASSERT_TRUE(r) << c.version;
    EXPECT_EQ(r->mode.value, c.mode) << c.version << " " << c.storedMode;
    // With no back amplitude in the record, the reader has to take it from the magnitude, raw
    // value and scale together; 80 is far from the 10 written for later versions, so the two paths
    // cannot be confused.
    if (c.version == 1) {
      EXPECT_EQ(r->backAmplitude.value, 80u) << "a v1 record swings symmetrically";
      EXPECT_FLOAT_EQ(r->backAmplitude.scaled, r->magnitude.scaled);
    } else {
      EXPECT_EQ(r->backAmplitude.value, 10u);
    }
  }
  ExpectTruncationsRefused(fx);
}

TEST(MoveFx, ShiftOverModesAndTimelineValues) {
  // x is the expected horizontal shift for a mode and a fixed timeline value v. Mode 0 goes to -a,
  // mode 1 and the negative mode -3 go to +a, and the result is multiplied by v: mode 0 at 0.5
  // gives -0.005. At v = 0 even wave mode 3 gives no shift.
  struct Case {
    int mode;
    float v;
    float x;
  };
  const float a = 0.01f;  // the default magnitude 50 x 0.0002
  for (const Case c : {Case{0, 1.0f, -a}, Case{1, 1.0f, a}, Case{-3, 1.0f, a}, Case{0, 0.0f, 0.0f},
                       Case{1, 0.0f, 0.0f}, Case{3, 0.0f, 0.0f}, Case{0, 0.5f, -a / 2}}) {
    QM_MoveFX fx;
    fx.mode.value = c.mode;
    // A timeline pinned to one value removes the time dependence of the weight, leaving mode and
    // magnitude to decide the shift.
    fx.timing.SetTimeline(new FixedTimeline(c.v));
    fx.Update(1.0f);
    EXPECT_NEAR(fx.shift[0], c.x, kEps) << c.mode << " " << c.v;
    // The default direction lies along x, so a vertical part here would mean that the direction
    // was applied wrongly.
    EXPECT_NEAR(fx.shift[1], 0.0f, kEps);
  }
  // A wave mode with a != b swings within [-b, a] at every time.
  QM_MoveFX fx;
  fx.mode.value = 3;
  fx.backAmplitude.Set(20);  // b = 0.004
  fx.timing.SetTimeline(new FixedTimeline(1.0f));
  // The step of 0.37 does not divide a whole second, so the samples meet a wave at varied phases
  // instead of the same few points.
  for (float t = 0.0f; t < 20.0f; t += 0.37f) {
    fx.Update(t);
    EXPECT_GE(fx.Swing(), -0.004f - kEps) << t;
    EXPECT_LE(fx.Swing(), a + kEps) << t;
  }
  // Modes beyond the waves hold the middle of the swing.
  fx.mode.value = 9;
  // With a = 0.01 and b = 0.004 the middle is 0.003, and it must not depend on the time passed in.
  fx.Update(30.0f);
  EXPECT_NEAR(fx.Swing(), (a - 0.004f) / 2, kEps);
}

TEST(MoveFx, RenderPassesTheShiftAsDirection) {
  QM_MoveFX fx;
  RecordingEffect* e = Record(fx);
  fx.timing.SetTimeline(new FixedTimeline(1.0f));
  // Update has to come before Render: it computes the shift that Render then hands to the effect.
  fx.Update(1.0f);
  CountingLayer layer(64, 32);
  fx.Render(&layer);
  // Asserted, not merely expected, so that a parameter never set ends the test here and the
  // element read on the next line is not reached.
  ASSERT_EQ(e->floats.count("Direction"), 1u);
  // The default mode moves towards -a at full timeline weight, the same -0.01 that the table above
  // gives for mode 0.
  EXPECT_NEAR(e->floats["Direction"][0], -0.01f, kEps);
  EXPECT_EQ(layer.draws, 1);
}

// ---- waterfall ----

TEST(WaterfallFx, RecordRoundTrips) {
  QM_WaterfallFX fx;
  fx.waveOpacity.Set(20);
  fx.waveCount.value = 3;
  fx.noiseAmplitude.Set(40);
  fx.spare.Set(7);
  fx.threshold.Set(100);
  fx.noiseMap.Assign(QM_FileLink3::ConstructResource(5, u"pics.dll"));
  fx.baseColor.value = 0x00336699;
  fx.drawMode.value = -2;
  fx.magnitude.Set(25);
  std::vector<BYTE> b = Saved(fx);
  auto read = ReadBack<QM_WaterfallFX>(b);
  ASSERT_TRUE(read);
  // The scaled opacity runs against the stored number: 1 - 20 / 100 = 0.8, so a larger stored
  // value means a weaker wave.
  EXPECT_FLOAT_EQ(read->waveOpacity.scaled, 0.8f);
  EXPECT_EQ(read->waveCount.value, 3u);
  EXPECT_EQ(read->noiseAmplitude.value, 40u);
  EXPECT_EQ(read->spare.value, 7u);
  // The threshold is inverted as well, a stored 100 coming back as 0.9.
  EXPECT_FLOAT_EQ(read->threshold.scaled, 0.9f);
  EXPECT_EQ(read->noiseMap.GetExtension(), fx.noiseMap.GetExtension());
  EXPECT_EQ(read->baseColor.value, 0x00336699u);
  EXPECT_EQ(read->drawMode.value, -2);
  // The magnitude belongs to the base part but uses the waterfall's own factor, 25 x 0.004 = 0.1,
  // where the move effect uses 0.0002. A reader that lost the factor would still return the right
  // raw value, so the scaled one is checked.
  EXPECT_FLOAT_EQ(read->magnitude.scaled, 0.1f);
  ExpectTruncationsRefused(fx);
}

TEST(WaterfallFx, WavesSpreadOverOnePhaseAndTheCountIsCapped) {
  QM_WaterfallFX fx;
  fx.waveOpacity.Set(40);  // o = 0.6
  fx.magnitude.Set(250);   // a = 1
  // The test sizes the wave array itself, so the loop below has three slots to read after Update
  // has filled them.
  fx.waves.resize(3);
  fx.Update(0.0f);
  const float o = 0.6f;
  // Three waves at time 0 sit a third of a phase apart. With a = 1 the phase is also the distance,
  // and the stored x is its negative.
  const float expectPos[3] = {0.0f, 1.0f / 3, 2.0f / 3};
  // The weight fades in and out over the phase, zero at its start. Phases 1/3 and 2/3 lie equally
  // far from the middle and so get the same weight, 2/3 x 0.6 = 0.4.
  const float expectWeight[3] = {0.0f, 2.0f / 3 * o, 2.0f / 3 * o};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(fx.waves[i][0], -expectPos[i], 1e-4f) << i;
    EXPECT_NEAR(fx.waves[i][2], expectWeight[i], 1e-4f) << i;
  }
  // The largest count a record can hold must not decide the number of slots; WaveSlots limits it
  // to kMaxWaterfallWaves.
  fx.waveCount.value = 0xFFFFFFFFu;
  EXPECT_EQ(fx.WaveSlots(), kMaxWaterfallWaves);
  // A scale factor of 0 leaves the noise shift finite.
  fx.scaleFactor.Set(0);
  fx.Update(3.0f);
  EXPECT_TRUE(std::isfinite(fx.noiseShift[0]));
}

TEST(WaterfallFx, RenderDrawsOncePerWaveAndNothingInOtherDrawModes) {
  // draws is the expected total: one noise pass if the noise amplitude is above 0, plus one for
  // each wave. Noise 10 with 3 waves gives 4, noise 0 gives 3, and draw mode 1 gives 0 whatever
  // the other two say.
  struct Case {
    int drawMode;
    unsigned noise;
    std::size_t waves;
    int draws;
  };
  for (const Case c : {Case{0, 10, 3, 4}, Case{0, 0, 3, 3}, Case{0, 0, 0, 0}, Case{1, 10, 3, 0}}) {
    QM_WaterfallFX fx;
    RecordingEffect* e = Record(fx);
    fx.drawMode.value = c.drawMode;
    fx.noiseAmplitude.Set(c.noise);
    fx.waves.resize(c.waves);
    CountingLayer layer(64, 32);
    fx.Render(&layer);
    // The mask and background are bound in every case of the table, including the one that goes on
    // to draw nothing.
    EXPECT_EQ(e->textures.count("Mask"), 1u);
    EXPECT_EQ(e->textures.count("Background"), 1u);
    // Without a device the grid has no buffers, so the draws are counted as technique choices.
    int passes = 0;
    for (const auto& t : e->techniques) passes += t == "Noise" ? 1 : 0;
    EXPECT_EQ(passes, c.noise > 0 && c.drawMode == 0 ? 1 : 0);
    int waveParams = 0;
    // Each wave sets this parameter once, so its entries in the ordered log stand for the wave
    // draws. The string must match the spelling the render code uses, or the count falls to 0.
    for (const auto& p : e->order) waveParams += p == "transluency" ? 1 : 0;
    EXPECT_EQ(waveParams + passes, c.draws) << c.drawMode << " " << c.noise << " " << c.waves;
  }
}

// ---- fire ----

TEST(FireFx, DefaultsGiveTheColourAndWeightValues) {
  QM_FireFX fx;
  // The argument is the timeline weight. At 1 the defaults give brightness 0.3 and density 0; at 0
  // the brightness is gone and the density reaches -1, the value at which no flame is left.
  FireShaderParams p = fx.ShaderParams(1.0f);
  EXPECT_FLOAT_EQ(p.colorK1[0], 1.0f);
  EXPECT_FLOAT_EQ(p.colorK1[1], 0.0f);
  EXPECT_FLOAT_EQ(p.colorK2[0], 0.0f);
  EXPECT_FLOAT_EQ(p.colorK2[1], 1.0f);
  EXPECT_NEAR(p.brightness, 0.3f, kEps);
  EXPECT_NEAR(p.density, 0.0f, kEps);
  p = fx.ShaderParams(0.0f);
  EXPECT_FLOAT_EQ(p.brightness, 0.0f);
  EXPECT_FLOAT_EQ(p.density, -1.0f);
  // Scroll offsets over time (speed factor 1).
  for (float t : {0.0f, 1.0f, 2.5f}) {
    QM_FireFX f;
    // The first Update sets the starting time and the second moves on from it.
    f.Update(0.0f);
    f.Update(t);
    // The offsets are checked against the effect's own local time rather than t, so the test fixes
    // the three scroll rates and not how the clock turns t into local time. At L = 1 they are 1.3,
    // 2.1 and 2.3, all vertical.
    const float L = f.speed.localTime;
    p = f.ShaderParams(1.0f);
    EXPECT_FLOAT_EQ(p.c11[0], 0.0f);
    EXPECT_NEAR(p.c11[1], 1.3f * L, kEps);
    EXPECT_NEAR(p.c12[1], 2.1f * L, kEps);
    EXPECT_NEAR(p.c13[1], 2.3f * L, kEps);
  }
}

TEST(FireFx, RecordsOfEveryVersion) {
  QM_FireFX fx;
  fx.color1.value = 0x112233;
  fx.color0.value = 0x445566;
  fx.spare.value = 9;
  fx.patternMap.Assign(QM_FileLink3::ConstructResource(4, u"a.dll"));
  fx.density.Set(50);
  fx.brightness.Set(30);
  fx.textureScale.Set(200);
  std::vector<BYTE> b = Saved(fx);
  auto read = ReadBack<QM_FireFX>(b);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->color1.value, 0x112233u);
  EXPECT_EQ(read->color0.value, 0x445566u);
  EXPECT_EQ(read->spare.value, 9);
  EXPECT_EQ(read->patternMap.GetExtension(), fx.patternMap.GetExtension());
  EXPECT_EQ(read->density.value, 50u);
  EXPECT_EQ(read->textureScale.value, 200u);
  ExpectTruncationsRefused(fx);

  // Version 2 carries the corners first and the reserved integer after the links.
  QM_FireFX base;
  // Corner 0 is marked only in the base part, and the record's early corners below mark corner 3
  // instead, so the check at the end can tell which set won.
  base.corners.Corner(0).value = D3DXVECTOR3(1, 2, 3);
  base.reservedInt.value = 0;
  std::vector<BYTE> v2 = OldRecord(
      u"QM_FireFX", 2,
      [&](QM_IOF_Virtual& w) {
        QM_FireFX q;
        q.corners.Corner(3).value = D3DXVECTOR3(7, 8, 9);
        // The order of these writes is the version 2 layout: corners, two colours, spare, two
        // links, reserved integer, then density, brightness and texture scale. A reader that
        // skipped the corners would take color1 from their bytes.
        WriteMediaQuad(w, q.corners);
        w.WriteUInt(0x0000FF00);
        w.WriteUInt(0x000000FF);
        w.WriteLong(0);
        WriteFileLink(w, fx.patternMap);
        WriteFileLink(w, fx.noiseMap);
        // This integer sits between the links and the density. It must be consumed even though the
        // base part brings its own, otherwise 77 would be read as the density.
        w.WriteLong(77);
        w.WriteUInt(100);
        w.WriteUInt(15);
        w.WriteUInt(100);
      },
      [&](QM_IOF_Virtual& w) { base.QM_FX_Constructor::Save(w); });
  auto r2 = ReadBack<QM_FireFX>(v2);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->color1.value, 0x0000FF00u);
  EXPECT_EQ(r2->patternMap.GetExtension(), fx.patternMap.GetExtension());
  // The base part read later holds its own corners and reserved integer.
  EXPECT_FLOAT_EQ(r2->corners.Corner(0).value.x, base.corners.Corner(0).value.x);

  // Version 1 holds no fire fields: every default stays, links 93 and 8 included.
  std::vector<BYTE> v1 = OldRecord(u"QM_FireFX", 1, [](QM_IOF_Virtual&) {},
                                     [&](QM_IOF_Virtual& w) { base.QM_FX_Constructor::Save(w); });
  auto r1 = ReadBack<QM_FireFX>(v1);
  ASSERT_TRUE(r1);
  // A freshly built effect supplies the expected links, so this test need not change when the
  // default pictures do.
  QM_FireFX defaults;
  EXPECT_EQ(r1->color1.value, 0x00FFFFu);
  EXPECT_EQ(r1->patternMap.GetExtension(), defaults.patternMap.GetExtension());
  EXPECT_EQ(r1->noiseMap.GetExtension(), defaults.noiseMap.GetExtension());
  EXPECT_EQ(r1->density.value, 100u);
}

TEST(FireFx, GridCornersRunTheTextureAcrossThePixelRectangle) {
  // k is the texture coordinate at the right edge, 100 / scale: 200 gives 0.5 and 50 gives 2. A
  // scale of 0 counts as 100 instead of dividing by zero.
  struct Case {
    unsigned scale;
    float k;
  };
  for (const Case c : {Case{100, 1.0f}, Case{200, 0.5f}, Case{50, 2.0f}, Case{0, 1.0f}}) {
    QM_FireFX fx;
    // Corners run top left, bottom left, top right, bottom right. The u and w tables below follow
    // this order, and swapping two corners would turn or mirror the texture.
    fx.corners.Corner(0).value = D3DXVECTOR3(10, 20, 0);
    fx.corners.Corner(1).value = D3DXVECTOR3(10, 220, 0);
    fx.corners.Corner(2).value = D3DXVECTOR3(310, 20, 0);
    fx.corners.Corner(3).value = D3DXVECTOR3(310, 220, 0);
    fx.textureScale.Set(c.scale);
    const auto v = fx.CornerVertices();
    EXPECT_FLOAT_EQ(v[0].x, 10.0f);
    EXPECT_FLOAT_EQ(v[3].y, 220.0f) << "pixels, not divided by the screen";
    // The scale stretches the texture only across the rectangle; from top to bottom it runs from 0
    // to 1 at every scale.
    const float u[4] = {0, 0, c.k, c.k};
    const float w[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(v[i].u, u[i]) << c.scale << " " << i;
      EXPECT_FLOAT_EQ(v[i].v, w[i]) << c.scale << " " << i;
    }
  }
}

// ---- expand and radial wave ----

TEST(ExpandFx, RecordsAndAmplitudeTable) {
  QM_ExpandFX fx;
  fx.amplitude.Set(60);
  fx.backAmplitude.Set(20);
  fx.mode.value = 3;
  fx.centre.value = D3DXVECTOR3(5, 6, 0);
  std::vector<BYTE> b = Saved(fx);
  auto read = ReadBack<QM_ExpandFX>(b);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->amplitude.value, 60u);
  EXPECT_EQ(read->backAmplitude.value, 20u);
  EXPECT_EQ(read->mode.value, 3);
  EXPECT_FLOAT_EQ(read->centre.value.y, 6.0f);
  ExpectTruncationsRefused(fx);

  QM_ExpandFX base;
  std::vector<BYTE> v1 = OldRecord(
      u"QM_ExpandFX", 1,
      [](QM_IOF_Virtual& w) {
        w.WriteUInt(1);
        w.WriteUInt(2);
        w.WriteLong(0);
      },
      [&](QM_IOF_Virtual& w) { base.QM_CentralBased::Save(w); });
  auto r1 = ReadBack<QM_ExpandFX>(v1);
  ASSERT_TRUE(r1);
  // Version 1 of this class stored the mode 2 lower, so 0 reads as 2. The move and bend effects
  // shift their old modes by 3, so the conversions cannot be shared as they stand.
  EXPECT_EQ(r1->mode.value, 2);

  // Mode 0 fills the first amplitude and modes 1 and -1 the second, the other staying 0. The
  // factor is 0.005, so 60 gives 0.3 and 20 gives 0.1, each multiplied by v: mode -1 at 0.5 gives
  // 0.05 in the second.
  struct Case {
    int mode;
    float v;
    float amp0;
    float amp1;
  };
  const float a = 0.3f;
  const float bb = 0.1f;
  for (const Case c : {Case{0, 1, a, 0}, Case{1, 1, 0, bb}, Case{0, 0, 0, 0}, Case{1, 0, 0, 0}, Case{-1, 0.5f, 0, bb / 2}}) {
    QM_ExpandFX e;
    e.amplitude.Set(60);
    e.backAmplitude.Set(20);
    e.mode.value = c.mode;
    e.timing.SetTimeline(new FixedTimeline(c.v));
    e.Update(1.0f);
    float amp[2];
    e.AmplitudeParam(amp);
    EXPECT_NEAR(amp[0], c.amp0, kEps) << c.mode << " " << c.v;
    EXPECT_NEAR(amp[1], c.amp1, kEps) << c.mode << " " << c.v;
  }
}

TEST(ExpandFx, RenderSetsCentreAndAmplitudeAndDrawsOnce) {
  QM_ExpandFX fx;
  RecordingEffect* e = Record(fx);
  fx.centre.value = D3DXVECTOR3(32, 8, 0);
  fx.Update(0.0f);
  CountingLayer layer(64, 32);
  fx.Render(&layer);
  ASSERT_EQ(e->floats.count("Center"), 1u);
  // The centre is held in picture pixels and passed as a fraction of the layer's size: 32 / 64 and
  // 8 / 32.
  EXPECT_FLOAT_EQ(e->floats["Center"][0], 0.5f);
  EXPECT_FLOAT_EQ(e->floats["Center"][1], 0.25f);
  EXPECT_EQ(e->floats.count("amplitude"), 1u);
  EXPECT_EQ(layer.draws, 1);
  CountingLayer empty(0, 0);
  fx.Render(&empty);  // no picture size: no division by zero, nothing drawn
  EXPECT_EQ(empty.draws, 0);
}

TEST(RadialWaveFx, RecordsAndParameters) {
  QM_RadialWaveFX fx;
  fx.amplitude.Set(80);
  fx.waveLength.Set(90);
  fx.bgScale.Set(25);
  fx.outward.value = 1;
  std::vector<BYTE> b = Saved(fx);
  auto read = ReadBack<QM_RadialWaveFX>(b);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->amplitude.value, 80u);
  EXPECT_EQ(read->waveLength.value, 90u);
  EXPECT_EQ(read->bgScale.value, 25u);
  EXPECT_EQ(read->outward.value, 1);
  ExpectTruncationsRefused(fx);

  // An expand effect serves here only as a source for the QM_CentralBased part, which both classes
  // share.
  QM_ExpandFX base;
  for (int version : {0, 1}) {
    std::vector<BYTE> old = OldRecord(u"QM_RadialWaveFX", version, [](QM_IOF_Virtual&) {},
                                          [&](QM_IOF_Virtual& w) { base.QM_CentralBased::Save(w); });
    auto r = ReadBack<QM_RadialWaveFX>(old);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->amplitude.value, 50u) << "no fields before version 2";
    EXPECT_EQ(r->bgScale.value, 50u);
  }

  QM_RadialWaveFX w;
  w.centre.value = D3DXVECTOR3(400, 300, 0);
  w.timing.SetTimeline(new FixedTimeline(0.5f));
  w.Update(0.0f);
  w.Update(1.0f);
  const float L = w.speed.localTime;
  RadialWaveParams p = w.Params(800, 600, 800, 600);
  EXPECT_FLOAT_EQ(p.bgScaleFactor[0], 1.0f);
  // The second factor carries the picture's shape, 600 / 800 = 0.75, at the default bgScale.
  EXPECT_NEAR(p.bgScaleFactor[1], 600.0f * 1.0f / 800.0f, kEps);  // bgScale 75
  EXPECT_FLOAT_EQ(p.center[0], 0.5f);
  // The frequency is about 166.7, where neighbouring floats lie more than kEps apart, hence the
  // wider tolerance.
  EXPECT_NEAR(p.frequency, 1.0f / 0.006f, 1e-2f);
  // The timeline weight scales the amplitude alone: 0.0125 x 0.5 = 0.00625.
  EXPECT_NEAR(p.amplitude, 0.0125f * 0.5f, kEps);
  EXPECT_NEAR(p.time, -0.08f * L, kEps);
  w.outward.value = 1;
  // outward changes only the sign of the time, so the waves run the other way at the same rate.
  EXPECT_NEAR(w.Params(800, 600, 800, 600).time, 0.08f * L, kEps);
  // Zero sizes would be divisors in both the scale factor and the centre; the results must stay
  // finite.
  p = w.Params(0, 0, 0, 0);
  EXPECT_TRUE(std::isfinite(p.bgScaleFactor[1]) && std::isfinite(p.center[0]));
}

TEST(RotationFx, RecordsAndTheEllipseTransform) {
  QM_RotationFX fx;
  EXPECT_EQ(fx.timing.clockMode.value, 2);
  fx.aspect.Set(500);
  fx.axisAngle.value = 30;
  fx.reverse.value = 1;
  std::vector<BYTE> b = Saved(fx);
  auto read = ReadBack<QM_RotationFX>(b);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->aspect.value, 500u);
  EXPECT_EQ(read->axisAngle.value, 30u);
  EXPECT_EQ(read->reverse.value, 1);
  ExpectTruncationsRefused(fx);

  // Angle follows the local time, against it when reversed.
  QM_RotationFX r;
  r.Update(0.0f);
  r.Update(2.0f);
  EXPECT_FLOAT_EQ(r.angle, r.speed.localTime);
  r.reverse.value = 1;
  // Update computes the angle, so a change of reverse shows only after the next call, even at an
  // unchanged time.
  r.Update(2.0f);
  EXPECT_FLOAT_EQ(r.angle, -r.speed.localTime);

  // Axis 0, ratio 0.5, angle pi/2: rows (cos, k sin) and (-sin / k, cos).
  struct Case {
    unsigned aspect;
    float k;
  };
  for (const Case c : {Case{500, 0.5f}, Case{0, 1.0f}}) {
    QM_RotationFX e;
    e.aspect.Set(c.aspect);
    // The angle is set directly, without Update, to test the transform apart from the clock. At a
    // quarter turn the cosines vanish and leave k and -1 / k: 0.5 and -2 for aspect 500.
    e.angle = 1.5707964f;
    float m[4];
    e.CoordTransform(m);
    EXPECT_NEAR(m[0], 0.0f, kEps);
    EXPECT_NEAR(m[1], c.k, kEps) << c.aspect;
    EXPECT_NEAR(m[2], -1.0f / c.k, kEps) << "a ratio of 0 counts as 1, not an infinite term";
    EXPECT_NEAR(m[3], 0.0f, kEps);
  }
  // A turned axis with a circle (k = 1) is the plain rotation.
  QM_RotationFX q;
  q.aspect.Set(1000);
  // With k = 1, turning into the axis frame and back cancels out, so 45 degrees must leave no
  // trace in the result.
  q.axisAngle.value = 45;
  q.angle = 0.3f;
  float m[4];
  q.CoordTransform(m);
  EXPECT_NEAR(m[0], std::cos(0.3f), kEps);
  EXPECT_NEAR(m[1], std::sin(0.3f), kEps);
}

TEST(BendFx, RecordsAndAngleTable) {
  QM_BendFX fx;
  fx.amplitude.Set(100);
  fx.backAmplitude.Set(50);
  fx.bend.Set(10);
  fx.mode.value = 2;
  std::vector<BYTE> b = Saved(fx);
  auto read = ReadBack<QM_BendFX>(b);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->amplitude.value, 100u);
  EXPECT_EQ(read->bend.value, 10u);
  EXPECT_EQ(read->mode.value, 2);
  ExpectTruncationsRefused(fx);

  QM_BendFX base;
  std::vector<BYTE> v1 = OldRecord(
      u"QM_BendFX", 1,
      [](QM_IOF_Virtual& w) {
        w.WriteUInt(1);
        w.WriteUInt(2);
        w.WriteUInt(3);
        w.WriteLong(-1);
      },
      [&](QM_IOF_Virtual& w) { base.QM_CentralBased::Save(w); });
  auto r1 = ReadBack<QM_BendFX>(v1);
  ASSERT_TRUE(r1);
  // The old mode -1 reads as 2, a shift of 3. The distinct 1, 2 and 3 before it would give another
  // mode if the reader lost its place.
  EXPECT_EQ(r1->mode.value, 2);

  struct Case {
    int mode;
    float angle;
  };
  // The factor is 0.002, so the amplitudes are 0.2 and 0.1. Mode 0 bends to minus the first, modes
  // 1 and -2 to plus the first, and a mode beyond the waves rests at the middle, 0.05.
  for (const Case c : {Case{0, -0.2f}, Case{1, 0.2f}, Case{-2, 0.2f}, Case{7, (0.2f - 0.1f) / 2}}) {
    QM_BendFX e;
    e.amplitude.Set(100);
    e.backAmplitude.Set(50);
    e.mode.value = c.mode;
    e.Update(1.0f);
    EXPECT_NEAR(e.bendAngle, c.angle, kEps) << c.mode;
  }
  QM_BendFX e;
  e.amplitude.Set(100);
  e.backAmplitude.Set(50);
  e.mode.value = 3;
  for (float t = 0.0f; t < 20.0f; t += 0.41f) {
    e.Update(t);
    EXPECT_GE(e.bendAngle, -0.1f - kEps);
    EXPECT_LE(e.bendAngle, 0.2f + kEps);
  }
}

TEST(BendFx, RenderSetsAngleWeightedByTheTimeline) {
  QM_BendFX fx;
  RecordingEffect* e = Record(fx);
  fx.amplitude.Set(100);
  fx.mode.value = 1;
  fx.fullScreen.value = 1;
  fx.timing.SetTimeline(new FixedTimeline(0.5f));
  fx.Update(0.0f);
  CountingLayer layer(64, 32);
  fx.Render(&layer);
  ASSERT_EQ(e->floats.count("Angle"), 1u);
  // The timeline weight comes in when the parameter is set: 100 x 0.002 = 0.2, times 0.5, gives
  // 0.1.
  EXPECT_NEAR(e->floats["Angle"][0], 0.1f, kEps);
  EXPECT_EQ(layer.draws, 1) << "full screen: the picture quad";
}

// Each class's record of the current version built field by field in the order of its saved
// form, a different value in every field, read through the registry: each value lands in its own
// member.
TEST(MoveFireCentralRecords, ReadFieldByFieldAsTheTablesGiveThem) {
  using test_fx::ReadTableRecord;
  // The blocks below do not go through ReadBack, so the readers are registered here.
  RegisterMoveFireCentralReaders();
  {
    auto read = ReadTableRecord<QM_MoveFX, QM_DirectionBased>(
        u"QM_MoveFX", 3,
        [](QM_IOF_Virtual& w) {
          // A current record keeps negative modes as they are; the renumbering of versions 1 and 2
          // would turn -2 into 1.
          w.WriteLong(-2);   // mode
          w.WriteUInt(70);   // backAmplitude
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mode.value, -2);
    EXPECT_EQ(read->backAmplitude.value, 70u);
  }
  {
    auto read = ReadTableRecord<QM_WaterfallFX, QM_DirectionBased>(
        u"QM_WaterfallFX", 1,
        [](QM_IOF_Virtual& w) {
          w.WriteUInt(11);  // waveOpacity
          w.WriteUInt(5);   // waveCount
          w.WriteUInt(13);  // noiseAmplitude
          w.WriteUInt(17);  // spare
          w.WriteUInt(19);  // threshold
          // The link lies between the threshold and the colour and is written as its name and key,
          // so a reader that took them in another order would also spoil the two fields after it.
          WriteLinkFields(w, u"C:\\show\\noise.png", 0x0A0B0C0DLL);
          w.WriteLong(0x00123456);  // baseColor
          w.WriteLong(-1);          // drawMode
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->waveOpacity.value, 11u);
    // Only the raw 11 is in the record, so the scaled 0.89 must have been worked out while
    // reading.
    EXPECT_FLOAT_EQ(read->waveOpacity.scaled, 1.0f - 0.11f);
    EXPECT_EQ(read->waveCount.value, 5u);
    EXPECT_EQ(read->noiseAmplitude.value, 13u);
    EXPECT_EQ(read->spare.value, 17u);
    EXPECT_EQ(read->threshold.value, 19u);
    EXPECT_EQ(read->noiseMap.Key().name, u"C:\\show\\noise.png");
    EXPECT_EQ(read->noiseMap.Key().key, 0x0A0B0C0DLL);
    EXPECT_EQ(read->baseColor.value, 0x00123456u);
    EXPECT_EQ(read->drawMode.value, -1);
  }
  {
    auto read = ReadTableRecord<QM_FireFX, QM_FX_Constructor>(
        u"QM_FireFX", 3,
        [](QM_IOF_Virtual& w) {
          w.WriteLong(0x00112233);  // color1
          w.WriteLong(0x00445566);  // color0
          w.WriteLong(-9);          // spare
          // The pattern link comes before the noise link. Names and keys both differ, so a swap of
          // the two shows up.
          WriteLinkFields(w, u"pattern.dll", 4);
          WriteLinkFields(w, u"noise.dll", 6);
          w.WriteUInt(50);   // density
          w.WriteUInt(30);   // brightness
          w.WriteUInt(200);  // textureScale
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->color1.value, 0x00112233u);
    EXPECT_EQ(read->color0.value, 0x00445566u);
    EXPECT_EQ(read->spare.value, -9);
    EXPECT_EQ(read->patternMap.Key().name, u"pattern.dll");
    EXPECT_EQ(read->patternMap.Key().key, 4);
    EXPECT_EQ(read->noiseMap.Key().name, u"noise.dll");
    EXPECT_EQ(read->noiseMap.Key().key, 6);
    EXPECT_EQ(read->density.value, 50u);
    EXPECT_EQ(read->brightness.value, 30u);
    EXPECT_EQ(read->textureScale.value, 200u);
  }
  {
    auto read = ReadTableRecord<QM_ExpandFX, QM_CentralBased>(
        u"QM_ExpandFX", 2,
        [](QM_IOF_Virtual& w) {
          w.WriteUInt(60);  // amplitude
          w.WriteUInt(20);  // backAmplitude
          w.WriteLong(4);   // mode
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->amplitude.value, 60u);
    EXPECT_EQ(read->backAmplitude.value, 20u);
    EXPECT_EQ(read->mode.value, 4);
  }
  {
    auto read = ReadTableRecord<QM_RadialWaveFX, QM_CentralBased>(
        u"QM_RadialWaveFX", 3,
        [](QM_IOF_Virtual& w) {
          w.WriteUInt(80);  // amplitude
          w.WriteUInt(90);  // waveLength
          w.WriteUInt(25);  // bgScale
          // The flag is kept as the stored integer and not reduced to 0 or 1; the -7 for reverse
          // in the next block checks the same.
          w.WriteLong(-1);  // outward
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->amplitude.value, 80u);
    EXPECT_EQ(read->waveLength.value, 90u);
    EXPECT_EQ(read->bgScale.value, 25u);
    EXPECT_EQ(read->outward.value, -1);
  }
  {
    auto read = ReadTableRecord<QM_RotationFX, QM_CentralBased>(
        u"QM_RotationFX", 1,
        [](QM_IOF_Virtual& w) {
          w.WriteUInt(500);  // aspect
          w.WriteUInt(30);   // axisAngle
          w.WriteLong(-7);   // reverse
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->aspect.value, 500u);
    EXPECT_EQ(read->axisAngle.value, 30u);
    EXPECT_EQ(read->reverse.value, -7);
  }
  {
    auto read = ReadTableRecord<QM_BendFX, QM_CentralBased>(
        u"QM_BendFX", 2,
        [](QM_IOF_Virtual& w) {
          w.WriteUInt(100);  // amplitude
          w.WriteUInt(50);   // backAmplitude
          // The bend sits between the back amplitude and the mode, and the three unsigned values
          // differ so that an exchange of neighbours fails.
          w.WriteUInt(10);   // bend
          w.WriteLong(2);    // mode
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->amplitude.value, 100u);
    EXPECT_EQ(read->backAmplitude.value, 50u);
    EXPECT_EQ(read->bend.value, 10u);
    EXPECT_EQ(read->mode.value, 2);
  }
}

}  // namespace
