// The generators' records: every part written and read back, the older versions' defaults and
// dropped fields, and damaged records failing as damaged documents.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/record_io.h"
#include "tests/common/hand_record.h"
#include "tests/generators/gen_fixture.h"

namespace {

using gen_test::BytesReader;
using gen_test::TestGenerator;
using gen_test::TestOriginGenerator;
using gen_test::TestRectGenerator;

// The header comes first because Load needs the version stored in it. An ASSERT that fails here
// ends only this helper, so the calling test still goes on to its own checks.
template <class G>
void ReadBack(const std::vector<BYTE>& bytes, G& out) {
  BytesReader r(bytes);
  const ClassHeader h = ReadClassHeader(r.ar());
  ASSERT_TRUE(out.Load(r.ar(), h.version));
  // Bytes left over would mean that Load took fewer than the record holds, even if it returned
  // true.
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(GeneratorRecords, TextureGeneratorRoundTrips) {
  TestGenerator g;
  g.points.emplace_back(1.0f, 2.0f, 3.0f);
  g.points.emplace_back(4.0f, 5.0f, 6.0f);
  g.life.Set(7);
  g.rate.Set(30);
  g.size.Set(12);
  g.maxSpeed.Set(40);
  g.emission.value = 1;
  g.colour.value = 0x00123456;
  // A transparency of 50 must come back as alpha 127, which is half of 255 rounded down.
  g.colour.transparency.Set(50);
  g.secondColour.value = 0x00654321;
  g.secondColour.transparency.Set(10);
  g.blendMode.value = 2;
  g.flipVertical.value = 1;
  g.flipHorizontal.value = 0;
  g.imageLists = 1;
  QM_IOF_W w;
  ASSERT_TRUE(g.Save(w));
  TestGenerator back;
  ReadBack(w.Bytes(), back);
  ASSERT_EQ(back.points.size(), 2u);
  EXPECT_EQ(back.points.back().position, PVec3(4, 5, 6));
  // The point comes back with the saved position only; its startPosition must equal a
  // default-built PVec3, not (4, 5, 6).
  EXPECT_EQ(back.points.back().startPosition, PVec3());
  EXPECT_FLOAT_EQ(back.life.scaled, 7.0f);
  EXPECT_EQ(back.rate.value, 30u);
  EXPECT_FLOAT_EQ(back.size.scaled, 12.0f);
  EXPECT_FLOAT_EQ(back.maxSpeed.scaled, 40.0f);
  EXPECT_EQ(back.emission.value, 1);
  EXPECT_EQ(back.colour.value, 0x00123456u);
  EXPECT_EQ(back.colour.Alpha(), 127);
  EXPECT_EQ(back.secondColour.value, 0x00654321u);
  EXPECT_EQ(back.blendMode.value, 2);
  EXPECT_EQ(back.flipVertical.value, 1);
  EXPECT_EQ(back.imageLists, 1);
  // A clone has every view current, the rate's included.
  QM_ParticleGenerator* clone = back.Clone();
  // The loaded generator's rate is checked above by its value alone. The clone must also have the
  // scaled view worked out from it, here 30 to 30.0.
  EXPECT_FLOAT_EQ(static_cast<TestGenerator*>(clone)->rate.scaled, 30.0f);
  delete clone;
}

// The generators' own parts built field by field in the order of their saved forms, a
// different value in every field: each value lands in its own member.
void WriteTexturePart(QM_IOF_Virtual& w) {
  // The count tells the reader how many links follow. The effect link after them has no count of
  // its own, so a wrong number here would shift every later field.
  w.WriteInt(2);  // two texture links
  test_fx::WriteLinkFields(w, u"C:\\show\\spark.png", 11);
  test_fx::WriteLinkFields(w, u"C:\\show\\glow.png", 12);
  test_fx::WriteLinkFields(w, u"effects.dll", 230);  // effect
  w.WriteInt(0x00123456);                                 // colour
  w.WriteUInt(50);                                        // its transparency
  w.WriteInt(0x00654321);                                 // second colour
  w.WriteUInt(10);                                        // its transparency
  // The two flips get 3 and 4 rather than 0 or 1, so that swapped members, or a value reduced to a
  // flag, would show.
  for (int v : {2, 3, 4, 5}) w.WriteInt(v);               // blend mode, flips, image lists
  // The base class part is nested behind the derived fields with its own header and version, so
  // each level of the class chain is versioned separately.
  WriteClassHeader(w, u"QM_ParticleGenerator", 3);
  w.WriteInt(1);  // one point
  for (float f : {1.0f, 2.0f, 3.0f}) w.WriteFloat(f);
  for (unsigned v : {7u, 30u, 12u, 40u}) w.WriteUInt(v);  // life, rate, size, max speed
  w.WriteInt(6);                                           // emission switch
}

// The "QM_StaticGenerator" part at (4, 5, 6), with the texture part after it.
void WriteStaticPart(QM_IOF_Virtual& w) {
  // The chain is written from the derived class towards the base: this header and the position,
  // then the texture header and its fields, which end with the particle part.
  WriteClassHeader(w, u"QM_StaticGenerator", 1);
  for (float f : {4.0f, 5.0f, 6.0f}) w.WriteFloat(f);  // position
  WriteClassHeader(w, u"QM_TexParticleGenerator", 3);
  WriteTexturePart(w);
}

// Holds the values that WriteTexturePart writes, so the two must be changed together. The size
// checks are ASSERTs because the lines after them index into the lists.
void ExpectTextureFields(const QM_TexParticleGenerator& g) {
  ASSERT_EQ(g.textures.size(), 2u);
  EXPECT_EQ(g.textures[0].Key(), FileLinkKey(u"C:\\show\\spark.png", 11));
  EXPECT_EQ(g.textures[1].Key(), FileLinkKey(u"C:\\show\\glow.png", 12));
  EXPECT_EQ(g.effect.Key(), FileLinkKey(u"effects.dll", 230));
  EXPECT_EQ(g.colour.value, 0x00123456u);
  EXPECT_EQ(g.colour.transparency.value, 50u);
  EXPECT_EQ(g.secondColour.value, 0x00654321u);
  EXPECT_EQ(g.secondColour.transparency.value, 10u);
  EXPECT_EQ(g.blendMode.value, 2);
  EXPECT_EQ(g.flipVertical.value, 3);
  EXPECT_EQ(g.flipHorizontal.value, 4);
  EXPECT_EQ(g.imageLists, 5);
  ASSERT_EQ(g.points.size(), 1u);
  EXPECT_EQ(g.points.front().position, PVec3(1, 2, 3));
  EXPECT_EQ(g.life.value, 7u);
  EXPECT_EQ(g.rate.value, 30u);
  EXPECT_EQ(g.size.value, 12u);
  EXPECT_EQ(g.maxSpeed.value, 40u);
  EXPECT_EQ(g.emission.value, 6);
}

// Round trips cannot notice two fields swapped in both Save and Load. These records are written by
// hand, so a wrong order in Load alone is caught.
TEST(GeneratorRecords, PartsReadFieldByFieldAsTheTablesGiveThem) {
  {
    // This object is never compared. It only supplies the closing QM_ABObj_Constructor part, which
    // the qualified Save call writes without the derived parts.
    TestGenerator base;
    const std::vector<BYTE> b = test_fx::OldRecord(u"QM_TexParticleGenerator", 3, WriteTexturePart,
                                                         [&](QM_IOF_Virtual& w) { base.QM_ABObj_Constructor::Save(w); });
    TestGenerator g;
    ReadBack(b, g);
    ExpectTextureFields(g);
  }
  {
    TestOriginGenerator base;
    const std::vector<BYTE> b = test_fx::OldRecord(
        u"QM_ParticleOriginGenerator", 2,
        [](QM_IOF_Virtual& w) {
          // The fifth number, 25, belongs to the direction's spread, which sits between the
          // direction and the speed.
          for (unsigned v : {21u, 22u, 23u, 24u, 25u, 26u}) w.WriteUInt(v);  // life .. speed
          WriteStaticPart(w);
        },
        [&](QM_IOF_Virtual& w) { base.QM_ABObj_Constructor::Save(w); });
    TestOriginGenerator g;
    ReadBack(b, g);
    EXPECT_EQ(g.originLife.value, 21u);
    EXPECT_EQ(g.count.value, 22u);
    EXPECT_EQ(g.originSize.value, 23u);
    EXPECT_EQ(g.direction.value, 24u);
    EXPECT_EQ(g.direction.spread.value, 25u);
    EXPECT_EQ(g.originSpeed.value, 26u);
    EXPECT_EQ(g.position.value, D3DXVECTOR3(4, 5, 6));
    ExpectTextureFields(g);
  }
  {
    TestRectGenerator base;
    const std::vector<BYTE> b = test_fx::OldRecord(
        u"QM_SingleRectGN", 2,
        [](QM_IOF_Virtual& w) {
          // The floats run from 100 to 111, three to a corner, so corner 2 must read (106, 107,
          // 108).
          for (int i = 0; i < 12; ++i) w.WriteFloat(static_cast<float>(100 + i));  // the four corners
          WriteStaticPart(w);
        },
        [&](QM_IOF_Virtual& w) { base.QM_ABObj_Constructor::Save(w); });
    TestRectGenerator g;
    ReadBack(b, g);
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(g.rectangle.Corner(c).value, D3DXVECTOR3(100.0f + 3 * c, 101.0f + 3 * c, 102.0f + 3 * c)) << c;
    EXPECT_EQ(g.position.value, D3DXVECTOR3(4, 5, 6));
    ExpectTextureFields(g);
  }
}

// A version 2 particle part has only the point list before the closing part: no life, rate, size,
// speed or emission. Load must fill those in without taking bytes for them.
TEST(GeneratorRecords, VersionTwoBaseTakesTheDefaults) {
  TestGenerator source;
  QM_IOF_W w;
  WriteClassHeader(w, kParticleGeneratorClass, 2);
  PParticleList pts;
  pts.emplace_back(9.0f, 8.0f, 7.0f);
  SaveParticleList(w, pts);
  source.QM_ABObj_Constructor::Save(w);
  TestGenerator g;
  BytesReader r(w.Bytes());
  const ClassHeader h = ReadClassHeader(r.ar());
  // The qualified call reads just the particle part. The virtual Load used by ReadBack would
  // expect the texture part's fields first.
  ASSERT_TRUE(g.QM_ParticleGenerator::Load(r.ar(), h.version));
  EXPECT_EQ(r.Remaining(), 0u);
  ASSERT_EQ(g.points.size(), 1u);
  // The values expected for the absent fields are a life of 20, a rate of 30 and zero for the
  // other three.
  EXPECT_FLOAT_EQ(g.life.scaled, 20.0f);
  EXPECT_EQ(g.rate.value, 30u);
  EXPECT_EQ(g.size.value, 0u);
  EXPECT_EQ(g.maxSpeed.value, 0u);
  EXPECT_EQ(g.emission.value, 0);
}

TEST(GeneratorRecords, VersionOneRectangleDropsTwoFloats) {
  TestRectGenerator source;
  source.position.value = D3DXVECTOR3(1, 2, 3);
  QM_IOF_W w;
  WriteClassHeader(w, kSingleRectGNClass, 1);
  D3DXVECTOR3 c(10, 20, 0);
  MediaQuad q;
  // Centred on (10, 20) with width 4 and height 6, the quad has its corner3 at (10 + 2, 20 + 3) =
  // (12, 23).
  q.SetCentered(&c, 4, 6);
  WriteMediaQuad(w, q);
  // Load must consume these two floats and drop them. If it left them, the header of the next part
  // would be read from the wrong place and the position could not come back.
  w.WriteFloat(99.0f);
  w.WriteFloat(98.0f);
  // Writes the record from the static part downwards, because the rectangle's own header and
  // fields were already written by hand in their version 1 form.
  source.QM_StaticGenerator::Save(w);
  TestRectGenerator g;
  ReadBack(w.Bytes(), g);
  EXPECT_EQ(g.rectangle.corner3.value, D3DXVECTOR3(12, 23, 0));
  EXPECT_EQ(g.position.value, D3DXVECTOR3(1, 2, 3));
}

TEST(GeneratorRecords, OriginGeneratorRoundTripsAndVersionOneHasNoSpread) {
  TestOriginGenerator g;
  g.originLife.Set(50);
  g.count.value = 20;
  g.originSize.value = 8;
  g.direction.Set(90);
  g.direction.spread.value = 30;
  g.originSpeed.Set(60);
  g.position.value = D3DXVECTOR3(4, 5, 6);
  QM_IOF_W w;
  ASSERT_TRUE(g.Save(w));
  TestOriginGenerator back;
  ReadBack(w.Bytes(), back);
  // The record stores plain unsigned values and no scaled ones, so Load must work out this 2.0
  // from the 50.
  EXPECT_FLOAT_EQ(back.originLife.scaled, 2.0f);
  EXPECT_EQ(back.count.value, 20u);
  EXPECT_EQ(back.originSize.value, 8u);
  EXPECT_EQ(back.direction.value, 90u);
  EXPECT_EQ(back.direction.spread.value, 30u);
  EXPECT_EQ(back.originSpeed.value, 60u);
  EXPECT_EQ(back.position.value, D3DXVECTOR3(4, 5, 6));

  QM_IOF_W v1;
  WriteClassHeader(v1, kParticleOriginGeneratorClass, 1);
  // Version 1 has five numbers, without the spread. Reading it as version 2 would put 60 into the
  // spread and take the speed from the bytes of the next header.
  for (unsigned int v : {50u, 20u, 8u, 90u, 60u}) v1.WriteUInt(v);
  g.QM_StaticGenerator::Save(v1);
  TestOriginGenerator old;
  ReadBack(v1.Bytes(), old);
  EXPECT_EQ(old.direction.spread.value, 0u);
  EXPECT_EQ(old.originSpeed.value, 60u);
}

TEST(GeneratorRecords, OtherPartsRoundTrip) {
  // The local subclasses give the drawing calls empty bodies, so what is tested is the Save and
  // Load of their base classes.
  struct Str : QM_StringGenerator {
    QM_ParticleGenerator* Clone() override { return new Str(*this); }
    void Render(QM_2D_Light*, QM_ParticlesObj*) override {}
    void InitRenderObject(QM_ParticlesObj*) override {}
  };
  Str s;
  s.first = D3DXVECTOR3(1, 2, 3);
  s.second = D3DXVECTOR3(4, 5, 6);
  QM_IOF_W w;
  ASSERT_TRUE(s.Save(w));
  Str sb;
  ReadBack(w.Bytes(), sb);
  EXPECT_EQ(sb.second, D3DXVECTOR3(4, 5, 6));

  struct Path : QM_PathGenerator {
    QM_ParticleGenerator* Clone() override { return new Path(*this); }
    void Render(QM_2D_Light*, QM_ParticlesObj*) override {}
  };
  Path p;
  // The list holds pointers, so the check after loading compares the value behind the pointer, not
  // the pointer itself.
  p.pathPoints.emplace_back(new DX_SmartPnt(D3DXVECTOR3(7, 8, 9)));
  QM_IOF_W wp;
  ASSERT_TRUE(p.Save(wp));
  Path pb;
  ReadBack(wp.Bytes(), pb);
  ASSERT_EQ(pb.pathPoints.size(), 1u);
  EXPECT_EQ(pb.pathPoints[0]->value, D3DXVECTOR3(7, 8, 9));

  struct Rgn : QM_ParticleRctRgnGenerator {
    QM_ParticleGenerator* Clone() override { return new Rgn(*this); }
    void Render(QM_2D_Light*, QM_ParticlesObj*) override {}
  };
  Rgn g;
  D3DXVECTOR3 c(50, 60, 0);
  // A 20 by 10 region centred on (50, 60) starts at (50 - 10, 60 - 5) = (40, 55), which is
  // corner0.
  g.region.SetCentered(&c, 20, 10);
  QM_IOF_W wr;
  ASSERT_TRUE(g.Save(wr));
  Rgn gb;
  ReadBack(wr.Bytes(), gb);
  EXPECT_EQ(gb.region.corner0.value, D3DXVECTOR3(40, 55, 0));
}

TEST(GeneratorRecords, EveryTruncationFailsAsADamagedDocument) {
  TestGenerator g;
  // One point makes some of the cuts fall inside the point list as well as in the fixed fields.
  g.points.emplace_back(1.0f, 2.0f, 3.0f);
  QM_IOF_W w;
  ASSERT_TRUE(g.Save(w));
  const std::vector<BYTE>& bytes = w.Bytes();
  // The full length is left out because it would load. Each prefix gets a new target, so nothing
  // read by an earlier attempt carries over.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    BytesReader r(bytes, n);
    TestGenerator back;
    bool failed = false;
    try {
      const ClassHeader h = ReadClassHeader(r.ar());
      // Failure may be reported by a false result or by a DocumentError. Any other exception
      // leaves the loop and fails the test.
      failed = !back.Load(r.ar(), h.version);
    } catch (const DocumentError&) {
      failed = true;
    }
    EXPECT_TRUE(failed) << "prefix " << n;
  }
}

TEST(GeneratorRecords, PointCountBeyondTheBytesFails) {
  TestGenerator source;
  QM_IOF_W w;
  WriteClassHeader(w, kParticleGeneratorClass, 3);
  // This announces 2147483647 points of three floats each, with only four bytes behind it. Load
  // must report a damaged document rather than fail while making room for them.
  w.WriteInt(0x7FFFFFFF);
  w.WriteFloat(1.0f);
  TestGenerator g;
  BytesReader r(w.Bytes());
  const ClassHeader h = ReadClassHeader(r.ar());
  EXPECT_THROW(g.QM_ParticleGenerator::Load(r.ar(), h.version), DocumentError);
}

TEST(GeneratorProperties, SceneTexturePreviewAndHitTest) {
  TestGenerator g;
  for (int mode : {0, 1, 2, 3, 4}) {
    g.blendMode.value = mode;
    // Of the modes tried, only 1 and 2 need the scene texture; 0, 3 and 4 do not.
    EXPECT_EQ(g.NeedsSceneTexture(), mode == 1 || mode == 2) << mode;
  }
  PreviewImageInfo info;
  g.GetPreviewImage(info, false);
  EXPECT_EQ(info.image, nullptr);
  EXPECT_EQ(info.value1, 0u);
  EXPECT_FLOAT_EQ(info.scale, 1.0f);
  g.textures.emplace_back();
  g.imageLists = 1;
  g.GetPreviewImage(info, false);
  // The preview points at the generator's own list element, not at a copy, so it is valid only
  // while the list keeps that element in place.
  EXPECT_EQ(info.image, &g.textures.front());
  EXPECT_EQ(info.value1, 1u);
  EXPECT_FALSE(g.HitTest(0, 0));
  // A clone shares the mask key.
  QM_ParticleGenerator* clone = g.Clone();
  EXPECT_EQ(std::memcmp(&static_cast<TestGenerator*>(clone)->maskKey.guid, &g.maskKey.guid, sizeof(GUID)), 0);
  delete clone;
}

}  // namespace
