// The saved forms: the appearance block in every version, the control base's part in every
// version (the legacy appearance fields included), round trips and truncated records.
#include <gtest/gtest.h>

#include <string>

#include "engine/particle_path_ctrl.h"
#include "model/timing.h"
#include "shell/render_context.h"
#include "tests/psys/psys_fixture.h"

namespace {

using psys_test::BytesReader;
using psys_test::StubSystem;

// Counts change notifications. A counter is hooked to a value with AddControl by its address, so
// the tests take it off again with RemoveControl while both it and the observed object still
// exist.
class CountingControl : public MediaControl {
 public:
  void OnParamChanged(MediaControl*) override { ++calls; }
  int calls = 0;
};

// The appearance fields of a version, each with a value of its own (field number * 3 where a
// number fits).
std::vector<BYTE> AppearanceBytes(int v) {
  QM_IOF_W w;
  // The version gates are cumulative, and the writes follow the order in which Load reads. No
  // markers stand between the fields, so one write moved or put under the wrong gate would shift
  // every value after it.
  if (v >= 7) w.WriteWString(u"set");
  // Number of image links that follow; one key is written, and the reading test expects exactly
  // one link.
  w.WriteInt(1);
  WriteFileLinkKey(w, FileLinkKey(u"C:\\img\\a.png", 77));
  if (v >= 7) w.WriteUInt(9);
  WriteFileLinkKey(w, FileLinkKey(u"fx.dll", 300));
  w.WriteUInt(15);  // frame clock
  w.WriteInt(1);    // reverse
  w.WriteInt(1);    // flip v
  w.WriteInt(0);    // flip h
  w.WriteUInt(27);  // size
  w.WriteInt(0x00FF8040);
  w.WriteUInt(50);  // transparency
  if (v >= 2) {
    // The first two values come back as sizeGrowEnd and sizeShrinkStart, and 48 further down as
    // sizeJitter. The distinct numbers make a swapped pair of fields show up as a wrong value.
    w.WriteUInt(36);
    w.WriteUInt(39);
    w.WriteUInt(42);
    w.WriteUInt(45);
    w.WriteUInt(48);
    w.WriteUInt(51);
    w.WriteInt(2);
    w.WriteUInt(5);  // rotation clock
    w.WriteUInt(60);
    w.WriteInt(1);
  }
  if (v >= 3) {
    w.WriteUInt(66);
    w.WriteUInt(69);
    w.WriteUInt(72);
    w.WriteUInt(75);
  }
  if (v >= 4) {
    // From this version on the rotation mode is stored. It is written as 1 because the value
    // derived for older records with a running rotation clock is 2, so the two sources cannot be
    // confused.
    w.WriteInt(1);
    w.WriteUInt(81);
    w.WriteUInt(84);
  }
  if (v >= 5) {
    w.WriteInt(1);
    w.WriteUInt(30);
    w.WriteInt(0x00112233);
    w.WriteUInt(96);
    w.WriteInt(4);
  }
  // No test reads this link back by name. The check for leftover bytes and the byte comparison
  // after Save are what cover it.
  if (v >= 6) WriteFileLinkKey(w, FileLinkKey(u"common_res.dll", 202));
  if (v >= 8) {
    w.WriteUInt(105);
    w.WriteUInt(108);
    w.WriteInt(1);
    w.WriteUInt(111);
    w.WriteUInt(114);
    w.WriteInt(2);
  }
  return w.TakeBytes();
}

class AppearanceRecord : public ::testing::TestWithParam<int> {};

// Runs once per version. Fields newer than the version must keep their constructor defaults, which
// is why the second half of the checks chooses between the written number and a default, for
// example 39 or 100 for sizeShrinkStart.
TEST_P(AppearanceRecord, ReadsTheFieldsOfItsVersionAndNoMore) {
  const int v = GetParam();
  const std::vector<BYTE> bytes = AppearanceBytes(v);
  BytesReader r(bytes);
  ParticleAppearance a;
  a.Load(r.ar(), v);
  // Nothing left over shows that no field was skipped; reading too much would already have thrown
  // in Load, because the reader ends with the record.
  EXPECT_EQ(r.Remaining(), 0u);

  ASSERT_EQ(a.images.value.links.size(), 1u);
  EXPECT_EQ(a.images.value.links[0].value, FileLinkKey(u"C:\\img\\a.png", 77));
  EXPECT_EQ(a.images.value.name, v >= 7 ? u"set" : u"");
  EXPECT_EQ(a.images.value.number, v >= 7 ? 9 : 0);
  EXPECT_EQ(a.effectLink.value, FileLinkKey(u"fx.dll", 300));
  EXPECT_EQ(a.frameClock.value, 15u);
  EXPECT_EQ(a.reverse.value, 1);
  EXPECT_EQ(a.flipVertical.value, 1);
  EXPECT_EQ(a.flipHorizontal.value, 0);
  EXPECT_EQ(a.size.value, 27u);
  EXPECT_EQ(a.colour.value, 0x00FF8040u);
  // 50 % transparency leaves 255 * 0.5 = 127.5, which is cut to 127 in the byte view checked next.
  EXPECT_EQ(a.colour.transparency.value, 50u);
  EXPECT_EQ(a.colour.Alpha(), 127);  // notified: the byte view follows

  EXPECT_EQ(a.sizeGrowEnd.value, v >= 2 ? 36u : 0u);
  EXPECT_EQ(a.sizeShrinkStart.value, v >= 2 ? 39u : 100u);
  EXPECT_EQ(a.sizeJitter.value, v >= 2 ? 48u : 0u);
  EXPECT_EQ(a.spinDirection.value, v >= 2 ? 2 : 0);
  EXPECT_EQ(a.rotationClock.value, v >= 2 ? 5u : 0u);
  EXPECT_EQ(a.blendMode.value, v >= 2 ? 1 : 0);
  EXPECT_EQ(a.sizeStartFactor.value, v >= 3 ? 66u : 0u);
  EXPECT_EQ(a.opacityEndFactor.value, v >= 3 ? 75u : 0u);
  // Below version 4 the rotation mode follows the rotation clock (5 read from version 2 on).
  EXPECT_EQ(a.rotationMode.value, v >= 4 ? 1 : (v >= 2 ? 2 : 0));
  EXPECT_EQ(a.startAngle.value, v >= 4 ? 81u : 0u);
  EXPECT_EQ(a.startAngleSpread.value, v >= 4 ? 84u : 0u);
  EXPECT_EQ(a.glowMode.value, v >= 5 ? 1 : 0);
  EXPECT_EQ(a.GlowReduction().value, v >= 5 ? 30u : 50u);
  EXPECT_EQ(a.glowColour.value, v >= 5 ? 0x00112233u : 0xFFFFu);
  EXPECT_EQ(a.glowBrightness.value, v >= 5 ? 96u : 100u);
  EXPECT_EQ(a.blurPasses.value, v >= 5 ? 4 : 2);
  EXPECT_EQ(a.opacityOscillation.amplitude.value, v >= 8 ? 105u : 100u);
  EXPECT_EQ(a.opacityOscillation.frequency.value, v >= 8 ? 108u : 50u);
  EXPECT_EQ(a.opacityOscillation.mode.value, v >= 8 ? 1 : 0);
  EXPECT_EQ(a.sizeOscillation.amplitude.value, v >= 8 ? 111u : 100u);
  EXPECT_EQ(a.sizeOscillation.mode.value, v >= 8 ? 2 : 0);
}

// Cuts the record after every possible byte count from 0 to one less than its size, so each field
// is once the one that is incomplete. The full length is left out because it loads. A new block
// per cut keeps half-read state from carrying over.
TEST_P(AppearanceRecord, EveryTruncationIsRefused) {
  const int v = GetParam();
  const std::vector<BYTE> bytes = AppearanceBytes(v);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    BytesReader r(bytes, n);
    ParticleAppearance a;
    EXPECT_THROW(a.Load(r.ar(), v), DocumentError) << "prefix " << n;
  }
}

// Version 0 yields the same bytes as 1, and 9 the same as 8, since no gate lies at those numbers.
// The two ends show that versions outside the gated range still load.
INSTANTIATE_TEST_SUITE_P(Versions, AppearanceRecord, ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));

TEST(AppearanceRecord, ANegativeVersionReadsTheFieldsOfEveryVersion) {
  // Version 1 passes none of the gates, so these bytes hold just the fields common to all
  // versions, which is what a load with -3 must consume.
  const std::vector<BYTE> bytes = AppearanceBytes(1);
  BytesReader r(bytes);
  ParticleAppearance a;
  a.Load(r.ar(), -3);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_EQ(a.size.value, 27u);
}

// Load stores some fields with a notification and others silently. One counter sits on each of
// four fields, and the scaled views show the effect: 36 becomes 0.36, while the jitter view still
// shows its default.
TEST(AppearanceRecord, OnlyTheNotifyingFieldsRefreshTheirViews) {
  const std::vector<BYTE> bytes = AppearanceBytes(8);
  BytesReader r(bytes);
  ParticleAppearance a;
  CountingControl growEnd, jitter, brightness, reduction;
  a.sizeGrowEnd.AddControl(&growEnd);
  a.sizeJitter.AddControl(&jitter);
  a.glowBrightness.AddControl(&brightness);
  a.GlowReduction().AddControl(&reduction);
  a.Load(r.ar(), 8);
  EXPECT_EQ(growEnd.calls, 1);
  EXPECT_EQ(brightness.calls, 1);
  EXPECT_EQ(jitter.calls, 0);
  EXPECT_EQ(reduction.calls, 0);
  EXPECT_FLOAT_EQ(a.sizeGrowEnd.scaled, 0.36f);
  EXPECT_FLOAT_EQ(a.sizeJitter.scaled, 1.0f);  // stored without notification: the view is stale
  // The counters were declared after the block and are destroyed before it, so they are detached
  // here.
  a.sizeGrowEnd.RemoveControl(&growEnd);
  a.sizeJitter.RemoveControl(&jitter);
  a.glowBrightness.RemoveControl(&brightness);
  a.GlowReduction().RemoveControl(&reduction);

  // The copy recomputes every view.
  const ParticleAppearance copy(a);
  // The jitter view is one minus the percentage: a stored 48 gives 0.52. The rotation clock below
  // uses a scale of 0.05, so its 5 becomes 0.25.
  EXPECT_FLOAT_EQ(copy.sizeJitter.scaled, 1.0f - 0.48f);
  EXPECT_FLOAT_EQ(copy.frameClock.scaled, 0.15f);
  EXPECT_FLOAT_EQ(copy.rotationClock.scaled, 0.25f);
  EXPECT_TRUE(copy.textureSets.empty());
  EXPECT_EQ(copy.effect, nullptr);
  EXPECT_EQ(copy.GlowReduction().value, 30u);
  EXPECT_EQ(copy.images.value.links.size(), 1u);
}

// Comparing whole records also covers the fields that the reading test does not check one by one.
// It holds only if Save writes the layout of version 8, whatever version was loaded.
TEST(AppearanceRecord, SaveWritesTheCurrentVersionThatLoadReadsBack) {
  const std::vector<BYTE> bytes = AppearanceBytes(8);
  BytesReader r(bytes);
  ParticleAppearance a;
  a.Load(r.ar(), 8);
  QM_IOF_W w;
  a.Save(w);
  EXPECT_EQ(w.Bytes(), bytes);
}

TEST(AppearanceDefaults, AreThoseOfAFreshBlock) {
  const ParticleAppearance a;
  EXPECT_FLOAT_EQ(a.frameClock.scaled, 0.01f);  // 1 % of real time
  EXPECT_EQ(a.rotationClock.value, 0u);
  EXPECT_FLOAT_EQ(a.rotationClock.scale, 0.05f);
  EXPECT_EQ(a.colour.value, 0xFFFFFFu);
  EXPECT_EQ(a.colour.Alpha(), 255);
  EXPECT_FLOAT_EQ(a.sizeShrinkStart.scaled, 1.0f);
  EXPECT_FLOAT_EQ(a.sizeJitter.scaled, 1.0f);
  EXPECT_FLOAT_EQ(a.glowBrightness.scaled, 1.0f);
  EXPECT_EQ(a.glowColour.value, 0xFFFFu);
  EXPECT_EQ(a.blurPasses.value, 2);
  EXPECT_EQ(a.GlowReduction().value, 50u);
}

// ---- The control base ------------------------------------------------------------------------

class CtrlRecord : public ::testing::Test {
 protected:
  // Done before each test of this fixture; the path record test further down does not use the
  // fixture and makes the same call itself.
  void SetUp() override { RegisterTimelineReaders(); }

  // The constructor part that every version ends with.
  static void WriteConstructorPart(QM_IOF_W& w) {
    // The qualified call bypasses the override and writes the constructor part alone. The depth of
    // 70 serves as a marker: reading it back proves that the loader reached this part at the right
    // offset.
    StubSystem s;
    s.depth.value = 70;
    s.QM_ABObj_Constructor::Save(w);
  }
  static void WriteLegacyAppearance(QM_IOF_W& w, int v, int shape) {
    w.WriteInt(1);
    WriteFileLinkKey(w, FileLinkKey(u"C:\\img\\b.png", 5));
    // Up to version 2 the shape is a bare index. Version 3 and later store a count followed by the
    // indices, and a negative shape here stands for an empty list.
    if (v <= 2) {
      w.WriteInt(shape);
    } else {
      w.WriteInt(shape < 0 ? 0 : 1);
      if (shape >= 0) w.WriteInt(shape);
    }
    WriteFileLinkKey(w, FileLinkKey(u"fx.dll", 301));
    w.WriteUInt(40);   // frame clock
    w.WriteUInt(33);   // size
    w.WriteInt(0xFF);  // colour
    w.WriteUInt(20);   // transparency
    // These three flags exist from version 2 on. The two set ones come back as reverse and
    // flipHorizontal.
    if (v >= 2) {
      w.WriteInt(1);
      w.WriteInt(0);
      w.WriteInt(1);
    }
  }
  // Builds a complete old record: class header, appearance fields, the speed from version 4 on,
  // then the constructor part. For versions below 4 speedValue is ignored and the loaded object
  // must keep its speed of 100.
  static std::vector<BYTE> LegacyRecord(int v, int shape, unsigned speedValue = 250) {
    QM_IOF_W w;
    WriteClassHeader(w, kParticleSystemCtrlClass, v);
    WriteLegacyAppearance(w, v, shape);
    if (v >= 4) w.WriteUInt(speedValue);
    WriteConstructorPart(w);
    return w.TakeBytes();
  }
};

TEST_F(CtrlRecord, LegacyVersionsTable) {
  struct Case {
    int version;
    int shape;
    const char16_t* name;  // the shape name after reading
    bool flips;
    unsigned speed;
  };
  // An index without a name, such as 6, and an empty list both leave the name as it was. The
  // spelling of the names is part of the expected result and has to match the loader exactly.
  const Case cases[] = {
      {0, 0, u"Particle shape 1", false, 100}, {1, 3, u"Sphere", false, 100}, {2, 5, u"Rain dreop", true, 100},
      {2, 6, u"kept", true, 100},              {3, -1, u"kept", true, 100},  {3, 4, u"Bubble", true, 100},
      {4, 1, u"Particle shape 2", true, 250},
  };
  for (const Case& c : cases) {
    // Version and shape share one number: 206 is version 2 with shape 6, and 299 is version 3 with
    // shape -1.
    SCOPED_TRACE(c.version * 100 + c.shape);
    const std::vector<BYTE> bytes = LegacyRecord(c.version, c.shape);
    BytesReader r(bytes);
    StubSystem s;
    // A preset name tells a name that was left alone from one that was written.
    s.appearance.shapeName.value = u"kept";
    EXPECT_TRUE(s.LoadTagged(r.ar()));
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(s.appearance.shapeName.value, c.name);
    ASSERT_EQ(s.appearance.images.value.links.size(), 1u);
    EXPECT_EQ(s.appearance.effectLink.value, FileLinkKey(u"fx.dll", 301));
    EXPECT_EQ(s.appearance.frameClock.value, 40u);
    EXPECT_EQ(s.appearance.size.value, 33u);
    EXPECT_EQ(s.appearance.colour.value, 0xFFu);
    // 20 % transparency leaves 255 * 0.8 = 204.
    EXPECT_EQ(s.appearance.colour.Alpha(), 204);
    EXPECT_EQ(s.appearance.reverse.value, c.flips ? 1 : 0);
    EXPECT_EQ(s.appearance.flipHorizontal.value, c.flips ? 1 : 0);
    EXPECT_EQ(s.speed.value, c.speed);
    EXPECT_EQ(s.depth.value, 70u);
  }
}

// Each value is set once with a notification during the load, so anything attached beforehand
// hears of it. A silent store would give 0 and a double one 2.
TEST_F(CtrlRecord, TheLegacyShapeNameIsNotified) {
  const std::vector<BYTE> bytes = LegacyRecord(1, 3);
  BytesReader r(bytes);
  StubSystem s;
  CountingControl shape, transparency;
  s.appearance.shapeName.AddControl(&shape);
  s.appearance.colour.transparency.AddControl(&transparency);
  s.LoadTagged(r.ar());
  EXPECT_EQ(shape.calls, 1);
  EXPECT_EQ(transparency.calls, 1);
  s.appearance.shapeName.RemoveControl(&shape);
  s.appearance.colour.transparency.RemoveControl(&transparency);
}

TEST_F(CtrlRecord, CurrentVersionRoundTripsAndAHigherVersionReadsAlike) {
  StubSystem s;
  s.appearance.shapeName.value = u"Bubble";
  s.appearance.size.value = 64;
  s.appearance.glowMode.value = 2;
  s.appearance.images.value.links.emplace_back(QM_FileLink3::ConstructFromKey(FileLinkKey(u"p.png", 3)));
  s.speed.value = 150;
  s.depth.value = 40;
  QM_IOF_W w;
  ASSERT_TRUE(s.Save(w));
  const std::vector<BYTE> bytes = w.TakeBytes();

  BytesReader r(bytes);
  StubSystem t;
  EXPECT_TRUE(t.LoadTagged(r.ar()));
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_EQ(t.appearance.shapeName.value, u"Bubble");
  EXPECT_EQ(t.appearance.size.value, 64u);
  EXPECT_EQ(t.appearance.glowMode.value, 2);
  EXPECT_EQ(t.speed.value, 150u);
  EXPECT_EQ(t.depth.value, 40u);
  QM_IOF_W again;
  t.Save(again);
  // Saving the loaded copy must give identical bytes, which also covers the fields not compared
  // above.
  EXPECT_EQ(again.Bytes(), bytes);

  // The same part labelled version 7 reads as version 5.
  std::vector<BYTE> seven = bytes;
  // The version follows four bytes and the class name at two bytes per UTF-16 unit. If the header
  // layout changes, this offset must change too, or the next line overwrites something else.
  const std::size_t versionAt = 3 + 1 + 2 * std::u16string(kParticleSystemCtrlClass).size();
  seven[versionAt] = 7;
  BytesReader r7(seven);
  StubSystem u;
  u.LoadTagged(r7.ar());
  EXPECT_EQ(r7.Remaining(), 0u);
  EXPECT_EQ(u.speed.value, 150u);
}

TEST_F(CtrlRecord, EveryTruncationIsRefused) {
  // One record for each way of storing the shape, one with the speed field, and below them a
  // record in the current form.
  std::vector<std::vector<BYTE>> records = {LegacyRecord(1, 3), LegacyRecord(3, 2), LegacyRecord(4, 0)};
  StubSystem s;
  QM_IOF_W w;
  s.Save(w);
  records.push_back(w.TakeBytes());
  for (const std::vector<BYTE>& bytes : records) {
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      BytesReader r(bytes, n);
      StubSystem t;
      EXPECT_THROW(t.LoadTagged(r.ar()), DocumentError) << "prefix " << n << " of " << bytes.size();
    }
  }
}

TEST_F(CtrlRecord, AHostileLegacyIndexCountIsRefused) {
  QM_IOF_W w;
  WriteClassHeader(w, kParticleSystemCtrlClass, 3);
  // With no images the index list comes next, and the record ends right after its count. The load
  // has to report a DocumentError; an exception of another type, such as a failed allocation,
  // would fail the test.
  w.WriteInt(0);
  w.WriteInt(0x7FFFFFFF);  // index list count far beyond the bytes
  const std::vector<BYTE> bytes = w.TakeBytes();
  BytesReader r(bytes);
  StubSystem s;
  EXPECT_THROW(s.LoadTagged(r.ar()), DocumentError);
}

}  // namespace

// ---- The path base ---------------------------------------------------------------------------

namespace {

// A concrete path system that emits nothing, so the tests see only the path and the saved fields.
class StubPathSystem : public VKI_ParticlePathCtrl {
 public:
  StubPathSystem() = default;
  StubPathSystem(const StubPathSystem&) = default;
  VKI_ParticleSystemCtrl* Clone() override { return new StubPathSystem(*this); }
  void Emit(float) override {}
};

TEST(PathCtrl, RecordRoundTripsWithItsPoints) {
  RegisterTimelineReaders();
  StubPathSystem s;
  s.path.InsertPoint(DX_SmartPnt(D3DXVECTOR3(1, 2, 3)), nullptr);
  s.path.InsertPoint(DX_SmartPnt(D3DXVECTOR3(4, 5, 6)), nullptr);
  s.appearance.size.value = 12;
  QM_IOF_W w;
  s.SavePathFields(w);
  const std::vector<BYTE> bytes = w.TakeBytes();
  BytesReader r(bytes);
  StubPathSystem t;
  // The version is passed in by the caller here. 99 reads the same bytes back in full, and the
  // truncation loop below uses 0.
  EXPECT_TRUE(t.Load(r.ar(), 99));
  EXPECT_EQ(r.Remaining(), 0u);
  ASSERT_EQ(t.path.GetPointCount(), 2);
  EXPECT_FLOAT_EQ(t.path.At(1)->value.y, 5.0f);
  EXPECT_EQ(t.appearance.size.value, 12u);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    BytesReader cut(bytes, n);
    StubPathSystem u;
    EXPECT_THROW(u.Load(cut.ar(), 0), DocumentError);
  }
}

TEST(PathCtrl, AFreshObjectGetsTheDefaultPath) {
  RenderContext context;
  context.pictureSize[0] = 900;
  context.pictureSize[1] = 600;
  // The current context is a global pointer to a local object, so it is cleared at the end of the
  // test.
  SetCurrentRenderContext(&context);
  // With keepGuid 0 the point inserted below is replaced by the default path; with 1 it stays.
  for (BYTE keep : {BYTE{0}, BYTE{1}}) {
    StubPathSystem s;
    s.keepGuid = keep;
    s.path.InsertPoint(DX_SmartPnt(D3DXVECTOR3(7, 8, 9)), nullptr);
    // Both values start away from their initial state, so the checks at the end of the loop prove
    // that they are reset in either case.
    s.pathDistance = 5.0f;
    s.pathRestart = false;
    s.InitRenderObject(nullptr);
    if (keep == 0) {
      ASSERT_EQ(s.path.GetPointCount(), 2);
      // The default points lie at a third and two thirds of the picture width, 900 / 3 = 300 and
      // 600, at half its height, 600 / 2 = 300.
      EXPECT_FLOAT_EQ(s.path.At(0)->value.x, 300.0f);
      EXPECT_FLOAT_EQ(s.path.At(1)->value.x, 600.0f);
      EXPECT_FLOAT_EQ(s.path.At(1)->value.y, 300.0f);
      EXPECT_EQ(s.path.curve.size(), 2u);
    } else {
      ASSERT_EQ(s.path.GetPointCount(), 1);
      EXPECT_FLOAT_EQ(s.path.At(0)->value.x, 7.0f);
    }
    EXPECT_EQ(s.pathDistance, 0.0f);
    EXPECT_TRUE(s.pathRestart);
  }
  SetCurrentRenderContext(nullptr);
}

}  // namespace
