// The saved forms of the burst and fountain family, read through the main registry: every
// version of the burst and the fountain, the fire, the water jet and the light beams, the
// envelope defaults of the old versions, round trips, copies and truncated records.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/particles/particles_registry.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/file_link.h"
#include "tests/common/bytes_reader.h"
#include "tests/particles_fx/burst_fixture.h"

namespace {

using test_archive::BytesReader;

// Each test builds a record byte by byte, or saves an object, and then reads it back. The write
// helpers nest the way the format does: a burst body is the common fields, focus and radius if the
// version has them, then a base part. The body helpers write no header of their own class, so the
// caller has to write that first.
class BurstRecord : public ::testing::Test {
 protected:
  // Runs before each test, so both registrations repeat within one process.
  // TheRegistryHoldsTheFiveClasses still expects one entry per class after that.
  void SetUp() override {
    RegisterTimelineReaders();
    RegisterParticleSystemReaders();
  }

  // The base part in its current form, its envelopes 5, 50, 15, 70.
  static void WriteCurrentBase(QM_IOF_W& w) {
    // SaveFields, not Save: Save would start with the burst's own header and fields, which the
    // caller has already written. What remains is the base part with its header, so it can stand
    // wherever WriteOldBase can.
    VKI_BurstPtclSys b;
    b.appearance.sizeGrowEnd.Set(5u);
    b.appearance.sizeShrinkStart.Set(50u);
    b.appearance.opacityGrowEnd.Set(15u);
    b.appearance.opacityShrinkStart.Set(70u);
    // Size 12 and the name "base" are the same in both base forms, so ExpectCommon can check them
    // without knowing which form was read.
    b.appearance.size.value = 12;
    b.name = u"base";
    b.SaveFields(w);
  }
  // The base part of version 4, which carries no envelopes.
  static void WriteOldBase(QM_IOF_W& w) {
    // Written by hand because saving an object gives only the current version. The fields carry no
    // tags, so the order and type of these writes are the format itself.
    WriteClassHeader(w, kParticleSystemCtrlClass, 4);
    w.WriteInt(0);  // no images
    w.WriteInt(0);  // no shape list
    WriteFileLinkKey(w, FileLinkKey(u"fx.dll", 301));
    w.WriteUInt(40);  // frame clock
    w.WriteUInt(12);  // size
    w.WriteInt(0xFF);
    w.WriteUInt(0);
    w.WriteInt(0);
    w.WriteInt(0);
    w.WriteInt(0);
    w.WriteUInt(100);  // speed
    VKI_BurstPtclSys b;
    b.name = u"base";
    // The qualified call skips the virtual override and writes only the root class's part, which
    // ends the old record and carries the name.
    b.QM_ABObj_Constructor::Save(w);
  }
  static void WriteBase(QM_IOF_W& w, bool current) {
    if (current) {
      WriteCurrentBase(w);
    } else {
      WriteOldBase(w);
    }
  }
  // Fields 1 and 3 to 9 of the burst, the particle count between them when asked.
  static void WriteCommon(QM_IOF_W& w, bool withCount) {
    // 3D, invert and focus are given 2, 3 and 4 instead of 0 or 1, so a reader that reduced them
    // to a plain yes or no would fail ExpectCommon or the version tables.
    w.WriteFloat(10.5f);
    w.WriteFloat(20.0f);
    w.WriteFloat(-3.0f);
    if (withCount) w.WriteUInt(25);
    w.WriteUInt(30);   // speed: 120 px/s
    w.WriteUInt(600);  // travel
    w.WriteLong(2);    // 3D
    w.WriteUInt(90);   // angle
    w.WriteUInt(40);   // spread
    w.WriteUInt(8);    // gravity: 40 px/s^2
    w.WriteLong(3);    // invert
  }
  // Versions 2 and 3 have the same layout here. Only the number in the header tells them apart,
  // and it decides which envelope defaults the reader applies.
  static void WriteBurstBody(QM_IOF_W& w, int version, bool currentBase) {
    WriteCommon(w, true);
    if (version > 1) {
      w.WriteLong(4);   // focus
      w.WriteUInt(33);  // radius
    }
    WriteBase(w, currentBase);
  }
  static std::vector<BYTE> BurstRecordBytes(int version, bool currentBase) {
    QM_IOF_W w;
    WriteClassHeader(w, kBurstPtclSysClass, version);
    WriteBurstBody(w, version, currentBase);
    return w.TakeBytes();
  }
  // A fountain of the version; from version 2 on its burst record nested with the version.
  static void WriteFountainBody(QM_IOF_W& w, int version, int burstVersion, bool currentBase) {
    // The rate comes first in both layouts. Version 1 then continues with the burst fields
    // directly, without a nested header, so burstVersion is ignored there and the tables pass 0.
    w.WriteUInt(250);  // rate: 50 per second
    if (version == 1) {
      WriteCommon(w, false);
      WriteBase(w, currentBase);
      return;
    }
    WriteClassHeader(w, kBurstPtclSysClass, burstVersion);
    WriteBurstBody(w, burstVersion, currentBase);
  }

  template <class T>
  static std::unique_ptr<T> Read(const std::vector<BYTE>& bytes) {
    // Nothing may be left over after reading: a reader that skipped a field would leave bytes
    // behind even if the values it did read looked right.
    BytesReader r(bytes);
    std::unique_ptr<QM_ABObj_Constructor> object(CreateObjectFromArchive(r.ar()));
    EXPECT_EQ(r.Remaining(), 0u);
    T* typed = dynamic_cast<T*>(object.get());
    EXPECT_NE(typed, nullptr);
    // Ownership moves only when the cast succeeds. Otherwise the first pointer deletes the object
    // and the caller gets null, which is why callers assert on the result before using it.
    if (typed) object.release();
    return std::unique_ptr<T>(typed);
  }

  static void ExpectCommon(const VKI_BurstPtclSys& s) {
    EXPECT_EQ(s.emitter.point.value, D3DXVECTOR3(10.5f, 20.0f, -3.0f));
    EXPECT_EQ(s.speedValue.value, 30u);
    // A stored 30 at 4 px/s per unit gives 120; the stored gravity of 8 at 5 px/s^2 per unit gives
    // 40 below.
    EXPECT_FLOAT_EQ(s.speedValue.scaled, 120.0f);  // notified: the view follows
    EXPECT_EQ(s.travelLength.value, 600u);
    EXPECT_EQ(s.threeD.value, 2);
    EXPECT_EQ(s.direction.value, 90u);
    EXPECT_EQ(s.direction.spread.value, 40u);
    EXPECT_EQ(s.gravity.value, 8u);
    EXPECT_FLOAT_EQ(s.gravity.scaled, 40.0f);
    EXPECT_EQ(s.invert.value, 3);
    EXPECT_EQ(s.appearance.size.value, 12u);
    EXPECT_EQ(s.name, u"base");
  }
  static void ExpectEnvelopes(const VKI_BurstPtclSys& s, unsigned a, unsigned b, unsigned c, unsigned d) {
    const ParticleAppearance& ap = s.appearance;
    EXPECT_EQ(ap.sizeGrowEnd.value, a);
    EXPECT_EQ(ap.sizeShrinkStart.value, b);
    EXPECT_EQ(ap.opacityGrowEnd.value, c);
    EXPECT_EQ(ap.opacityShrinkStart.value, d);
    // Percent to fraction, so a default of 60 must show as 0.6. This catches a default that is
    // stored without its scaled view being updated.
    EXPECT_FLOAT_EQ(ap.opacityGrowEnd.scaled, static_cast<float>(c) * 0.01f);
    EXPECT_FLOAT_EQ(ap.opacityShrinkStart.scaled, static_cast<float>(d) * 0.01f);
  }
};

TEST_F(BurstRecord, BurstVersionsTable) {
  struct Case {
    int version;
    bool currentBase;
    bool focus;     // focus and radius read
    unsigned env[4];
  };
  // Versions 1 and 2 set the envelopes 0, 100, 10, 60 unless the base part carries its own.
  const Case cases[] = {
      {1, false, false, {0, 100, 10, 60}}, {2, false, true, {0, 100, 10, 60}}, {3, false, true, {0, 100, 0, 100}},
      {1, true, false, {5, 50, 15, 70}},   {2, true, true, {5, 50, 15, 70}},   {3, true, true, {5, 50, 15, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << (c.currentBase ? " current base" : " old base"));
    const auto s = Read<VKI_BurstPtclSys>(BurstRecordBytes(c.version, c.currentBase));
    ASSERT_NE(s, nullptr);
    ExpectCommon(*s);
    EXPECT_EQ(s->particleCount.value, 25u);
    EXPECT_EQ(s->focus.value, c.focus ? 4 : 0);
    EXPECT_EQ(s->startRadius.value, c.focus ? 33u : 0u);
    ExpectEnvelopes(*s, c.env[0], c.env[1], c.env[2], c.env[3]);
    // The emitted count is running state and not part of the record, so a loaded burst starts from
    // zero.
    EXPECT_EQ(s->emittedCount, 0);
  }
}

TEST_F(BurstRecord, FountainVersionsTable) {
  // The rows with version 2 over an old base show that the nested burst's version picks the
  // envelopes, not the fountain's: burst 2 gives 0, 100, 10, 60 and burst 3 gives 0, 100, 0, 100.
  // Versions 0 and 7 show that only the value 1 selects the inline layout.
  struct Case {
    int version, burstVersion;
    bool currentBase;
    bool count, focus;
    unsigned env[4];
  };
  // Version 1 holds the burst fields inline (no count, focus or radius); any other version
  // nests a burst record of its own version.
  const Case cases[] = {
      {1, 0, false, false, false, {0, 100, 10, 60}}, {1, 0, true, false, false, {5, 50, 15, 70}},
      {2, 1, false, true, false, {0, 100, 10, 60}},  {2, 2, false, true, true, {0, 100, 10, 60}},
      {2, 3, false, true, true, {0, 100, 0, 100}},   {2, 3, true, true, true, {5, 50, 15, 70}},
      {0, 3, true, true, true, {5, 50, 15, 70}},     {7, 2, true, true, true, {5, 50, 15, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " burst " << c.burstVersion);
    QM_IOF_W w;
    WriteClassHeader(w, kFontainPtclSysClass, c.version);
    WriteFountainBody(w, c.version, c.burstVersion, c.currentBase);
    const auto s = Read<VKI_FontainPtclSys>(w.TakeBytes());
    ASSERT_NE(s, nullptr);
    ExpectCommon(*s);
    EXPECT_EQ(s->counter.rate.value, 250u);
    EXPECT_FLOAT_EQ(s->counter.rate.scaled, 50.0f);
    EXPECT_EQ(s->particleCount.value, c.count ? 25u : 0u);
    EXPECT_EQ(s->focus.value, c.focus ? 4 : 0);
    EXPECT_EQ(s->startRadius.value, c.focus ? 33u : 0u);
    ExpectEnvelopes(*s, c.env[0], c.env[1], c.env[2], c.env[3]);
  }
}

TEST_F(BurstRecord, TheNamedFountainsReadTheirOwnFieldsThenTheFountain) {
  // The fire's version is not examined; the water jet and the light beams have no field.
  for (int fireVersion : {0, 1, 5}) {
    SCOPED_TRACE(fireVersion);
    QM_IOF_W w;
    WriteClassHeader(w, kPtclFireClass, fireVersion);
    // A negative number, because the first extra field is signed while the other three are not.
    w.WriteLong(-7);
    w.WriteUInt(1);
    w.WriteUInt(2);
    w.WriteUInt(3);
    WriteClassHeader(w, kFontainPtclSysClass, 1);
    WriteFountainBody(w, 1, 0, true);
    const auto fire = Read<QM_PtclFire>(w.TakeBytes());
    ASSERT_NE(fire, nullptr);
    ExpectCommon(*fire);
    EXPECT_EQ(fire->extra0.value, -7);
    EXPECT_EQ(fire->extra1.value, 1u);
    EXPECT_EQ(fire->extra2.value, 2u);
    EXPECT_EQ(fire->extra3.value, 3u);
    EXPECT_EQ(fire->counter.rate.value, 250u);
  }
  for (const char16_t* name : {kWaterJetClass, kLightBeamsClass}) {
    QM_IOF_W w;
    // Version 0 is used for both names, although the light beams are saved with version 1, so the
    // reader has to accept either.
    WriteClassHeader(w, name, 0);
    WriteClassHeader(w, kFontainPtclSysClass, 2);
    WriteFountainBody(w, 2, 3, true);
    const std::vector<BYTE> bytes = w.TakeBytes();
    // Each name is read as its exact class, so the cast inside Read proves that the registry
    // created that class and not just some fountain. Both arms are converted to the base pointer
    // because the conditional needs one common type.
    std::unique_ptr<VKI_FontainPtclSys> s = name == kWaterJetClass
                                                ? std::unique_ptr<VKI_FontainPtclSys>(Read<QM_WaterJet>(bytes))
                                                : std::unique_ptr<VKI_FontainPtclSys>(Read<QM_LightBeams>(bytes));
    ASSERT_NE(s, nullptr);
    ExpectCommon(*s);
    EXPECT_EQ(s->startRadius.value, 33u);
  }
}

// Every class with every setting of its own changed, saved, read back and saved again.
TEST_F(BurstRecord, EveryClassRoundTrips) {
  // The numeric settings get distinct values, so if saving and loading disagree on the order of
  // two fields, the second save differs from the first.
  auto configure = [](VKI_BurstPtclSys& s) {
    s.emitter.point.value = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    s.particleCount.Set(7u);
    s.speedValue.Set(11u);
    s.travelLength.Set(13u);
    s.threeD.Set(2);
    s.direction.Set(17u);
    s.direction.spread.Set(19u);
    s.gravity.Set(23u);
    s.invert.Set(3);
    s.focus.Set(4);
    s.startRadius.Set(29u);
    s.appearance.opacityGrowEnd.Set(31u);
    s.appearance.size.value = 37;
    s.name = u"round";
  };
  struct Case {
    const char16_t* name;
    int version;
    std::unique_ptr<VKI_BurstPtclSys> object;
  };
  // Filled with push_back because the cases hold unique pointers, which cannot be copied out of an
  // initializer list.
  std::vector<Case> cases;
  cases.push_back({kBurstPtclSysClass, 3, std::make_unique<VKI_BurstPtclSys>()});
  cases.push_back({kFontainPtclSysClass, 2, std::make_unique<VKI_FontainPtclSys>()});
  cases.push_back({kPtclFireClass, 1, std::make_unique<QM_PtclFire>()});
  cases.push_back({kWaterJetClass, 0, std::make_unique<QM_WaterJet>()});
  cases.push_back({kLightBeamsClass, 1, std::make_unique<QM_LightBeams>()});
  for (Case& c : cases) {
    SCOPED_TRACE(crt::Utf8FromUtf16(c.name));
    configure(*c.object);
    // The fire is a fountain too, so it passes both casts and gets the rate as well as its four
    // extra fields.
    if (auto* f = dynamic_cast<VKI_FontainPtclSys*>(c.object.get())) f->counter.rate.Set(41u);
    if (auto* fire = dynamic_cast<QM_PtclFire*>(c.object.get())) {
      fire->extra0.Set(-43);
      fire->extra1.Set(47u);
      fire->extra2.Set(53u);
      fire->extra3.Set(59u);
    }
    QM_IOF_W w;
    ASSERT_TRUE(c.object->Save(w));
    const std::vector<BYTE> bytes = w.TakeBytes();
    {
      // A separate reader looks at the header, so that Read below still starts at the first byte.
      BytesReader r(bytes);
      const ClassHeader h = ReadClassHeader(r.ar());
      EXPECT_EQ(h.name, c.name);
      EXPECT_EQ(h.version, c.version);
    }
    const auto back = Read<VKI_BurstPtclSys>(bytes);
    ASSERT_NE(back, nullptr);
    // Read accepts any class derived from the burst here, so the exact class needs its own check.
    EXPECT_EQ(typeid(*back), typeid(*c.object));
    EXPECT_EQ(back->particleCount.value, 7u);
    EXPECT_EQ(back->startRadius.value, 29u);
    EXPECT_EQ(back->appearance.opacityGrowEnd.value, 31u);
    EXPECT_EQ(back->name, u"round");
    QM_IOF_W again;
    ASSERT_TRUE(back->Save(again));
    // Comparing the bytes also covers the settings that are not checked one by one above.
    EXPECT_EQ(again.Bytes(), bytes);
  }
}

// What each class writes: its own header and fields, then each base part under the header of
// its own class and version, down to the particle system's part.
TEST_F(BurstRecord, EachSavedPartCarriesItsOwnClassAndVersion) {
  // A round trip cannot notice a mistake that saving and loading share. This test therefore reads
  // the stored fields directly, in the order the format prescribes.
  struct Case {
    std::unique_ptr<VKI_BurstPtclSys> object;
    std::vector<std::pair<const char16_t*, int>> headers;  // outside in, before the burst's fields
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<VKI_BurstPtclSys>(), {{kBurstPtclSysClass, 3}}});
  cases.push_back({std::make_unique<VKI_FontainPtclSys>(), {{kFontainPtclSysClass, 2}, {kBurstPtclSysClass, 3}}});
  cases.push_back({std::make_unique<QM_PtclFire>(),
                   {{kPtclFireClass, 1}, {kFontainPtclSysClass, 2}, {kBurstPtclSysClass, 3}}});
  cases.push_back({std::make_unique<QM_WaterJet>(),
                   {{kWaterJetClass, 0}, {kFontainPtclSysClass, 2}, {kBurstPtclSysClass, 3}}});
  cases.push_back({std::make_unique<QM_LightBeams>(),
                   {{kLightBeamsClass, 1}, {kFontainPtclSysClass, 2}, {kBurstPtclSysClass, 3}}});
  for (Case& c : cases) {
    SCOPED_TRACE(crt::Utf8FromUtf16(c.headers.front().first));
    VKI_BurstPtclSys& s = *c.object;
    s.emitter.point.value = D3DXVECTOR3(1.5f, 2.5f, 3.5f);
    s.particleCount.Set(7u);
    s.speedValue.Set(11u);
    s.travelLength.Set(13u);
    s.threeD.Set(2);
    s.direction.Set(17u);
    s.direction.spread.Set(19u);
    s.gravity.Set(23u);
    s.invert.Set(3);
    s.focus.Set(4);
    s.startRadius.Set(29u);
    if (auto* f = dynamic_cast<VKI_FontainPtclSys*>(&s)) f->counter.rate.Set(41u);
    if (auto* fire = dynamic_cast<QM_PtclFire*>(&s)) {
      fire->extra0.Set(-43);
      fire->extra1.Set(47u);
      fire->extra2.Set(53u);
      fire->extra3.Set(59u);
    }
    QM_IOF_W w;
    ASSERT_TRUE(s.Save(w));
    const std::vector<BYTE> bytes = w.TakeBytes();
    BytesReader r(bytes);
    QM_IOF_Virtual& ar = r.ar();
    unsigned int u = 0;
    LONG l = 0;
    float f = 0.0f;
    // After each header the class's own fields must be consumed before the next header can be
    // read. For the fire that is: fire 1, then -43, 47, 53, 59, fountain 2, then 41, burst 3. The
    // burst is last in each list, so its fields are read once after the loop.
    for (const auto& [name, version] : c.headers) {
      const ClassHeader h = ReadClassHeader(ar);
      EXPECT_EQ(h.name, name);
      EXPECT_EQ(h.version, version);
      if (vki_string(name) == kPtclFireClass) {
        ar.ReadLong(l);
        EXPECT_EQ(l, -43);
        for (unsigned expected : {47u, 53u, 59u}) {
          ar.ReadUInt(u);
          EXPECT_EQ(u, expected);
        }
      } else if (vki_string(name) == kFontainPtclSysClass) {
        ar.ReadUInt(u);
        EXPECT_EQ(u, 41u);
      }
    }
    for (float expected : {1.5f, 2.5f, 3.5f}) {
      ar.ReadFloat(f);
      EXPECT_EQ(f, expected);
    }
    // count, speed, travel, 3D, angle, spread, gravity, invert, focus, radius
    const unsigned fields[] = {7u, 11u, 13u, 2u, 17u, 19u, 23u, 3u, 4u, 29u};
    // 3D, invert and focus are signed in the format. Reading them as unsigned works because the
    // values are small and positive and both types take the same room.
    for (unsigned expected : fields) {
      ar.ReadUInt(u);
      EXPECT_EQ(u, expected);
    }
    const ClassHeader base = ReadClassHeader(ar);
    EXPECT_EQ(base.name, kParticleSystemCtrlClass);
    EXPECT_EQ(base.version, kParticleSystemCtrlVersion);
  }
}

TEST_F(BurstRecord, TheCloneCopiesEverySettingAndRecomputesItsViews) {
  QM_PtclFire doc;
  // There is no fire header in these bytes, because Load is called directly below with the version
  // as its argument; only the nested parts carry headers.
  BytesReader r([] {
    QM_IOF_W w;
    w.WriteLong(5);
    w.WriteUInt(6);
    w.WriteUInt(7);
    w.WriteUInt(8);
    WriteClassHeader(w, kFontainPtclSysClass, 2);
    WriteFountainBody(w, 2, 3, true);
    return w.TakeBytes();
  }());
  doc.Load(r.ar(), 1);
  // The angle is stored without notification: the document's direction is stale.
  EXPECT_EQ(doc.direction.value, 90u);
  // Still the vector for angle 0, although the stored angle is already 90.
  EXPECT_FLOAT_EQ(doc.direction.direction.x, 1.0f);
  std::unique_ptr<VKI_ParticleSystemCtrl> clone(doc.Clone());
  auto* fire = dynamic_cast<QM_PtclFire*>(clone.get());
  ASSERT_NE(fire, nullptr);
  ExpectCommon(*fire);
  // The clone recomputes the vector from the angle: cos 90 is 0 and sin 90 is 1. Here y points up,
  // whereas a particle flying at 90 degrees has a negative y velocity on the screen.
  EXPECT_NEAR(fire->direction.direction.x, 0.0f, 1e-6f);
  EXPECT_NEAR(fire->direction.direction.y, 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(fire->speedValue.scaled, 120.0f);
  EXPECT_FLOAT_EQ(fire->counter.rate.scaled, 50.0f);
  EXPECT_EQ(fire->focus.value, 4);
  EXPECT_EQ(fire->startRadius.value, 33u);
  EXPECT_EQ(fire->extra0.value, 5);
  EXPECT_EQ(fire->extra3.value, 8u);
}

TEST_F(BurstRecord, EveryTruncationIsRefused) {
  std::vector<std::vector<BYTE>> records;
  std::vector<std::unique_ptr<VKI_BurstPtclSys>> saved;
  saved.push_back(std::make_unique<VKI_BurstPtclSys>());
  saved.push_back(std::make_unique<VKI_FontainPtclSys>());
  saved.push_back(std::make_unique<QM_PtclFire>());
  saved.push_back(std::make_unique<QM_WaterJet>());
  saved.push_back(std::make_unique<QM_LightBeams>());
  for (auto& s : saved) {
    QM_IOF_W w;
    s->name = u"cut";
    ASSERT_TRUE(s->Save(w));
    records.push_back(w.TakeBytes());
  }
  // The old forms: a burst of version 1 and a fountain of version 1 over the old base part.
  records.push_back(BurstRecordBytes(1, false));
  {
    QM_IOF_W w;
    WriteClassHeader(w, kFontainPtclSysClass, 1);
    WriteFountainBody(w, 1, 0, false);
    records.push_back(w.TakeBytes());
  }
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::vector<BYTE>& bytes = records[k];
    // Covers each length from the empty record to one byte short of the whole; the full length is
    // left out because it must load. Each prefix gets a fresh reader, since a failed read stops
    // partway.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      BytesReader r(bytes, n);
      // The delete matters only if a prefix is wrongly accepted: the object is then freed and the
      // test still fails. Any exception other than DocumentError fails as well.
      EXPECT_THROW(delete CreateObjectFromArchive(r.ar()), DocumentError) << "record " << k << " prefix " << n;
    }
  }
}

TEST_F(BurstRecord, TheRegistryHoldsTheFiveClasses) {
  for (const char16_t* name : {kBurstPtclSysClass, kFontainPtclSysClass, kPtclFireClass, kWaterJetClass,
                               kLightBeamsClass}) {
    EXPECT_EQ(ReaderRegistry().count(name), 1u) << crt::Utf8FromUtf16(name);
  }
}

}  // namespace
