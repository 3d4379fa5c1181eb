// The records of the sprite controllers: what Save writes reads back the same, older versions
// keep their defaults where they carry nothing, and every truncation is refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "model/file_link.h"
#include "model/record_io.h"
#include "model/resource_manager.h"
#include "tests/common/hand_record.h"
#include "tests/common/record_prefixes.h"
#include "tests/sprites/sprite_fixture.h"

namespace {

using sprites_test::BytesReader;
using sprites_test::TestFX;
using sprites_test::TestGlow;
using sprites_test::TestSprites;
using sprites_test::TestStatFX;
using sprites_test::ExpectSame;
using sprites_test::Fill;
using sprites_test::OlderSpriteRecord;

using test_records::ExpectTruncationsRefused;
using test_records::Read;
using test_records::Saved;

TEST(SpriteRecords, SpritePropertiesRoundTrip) {
  TestSprites s;
  Fill(s);
  const std::vector<BYTE> bytes = Saved(s);
  auto back = Read<TestSprites>(bytes);
  ExpectSame(s, *back);
  EXPECT_EQ(Saved(*back), bytes);
  ExpectTruncationsRefused<TestSprites>(bytes);
}

TEST(SpriteRecords, EveryVersionReadsItsFieldsAndKeepsTheDefaults) {
  TestSprites s;
  Fill(s);
  const TestSprites defaults;
  for (int version = 1; version <= 7; ++version) {
    SCOPED_TRACE(version);
    const std::vector<BYTE> bytes = OlderSpriteRecord(s, version);
    auto back = Read<TestSprites>(bytes);
    EXPECT_EQ(back->speed.value, 75u);  // after the count before version 3, in the view part after
    EXPECT_EQ(back->spriteCount.value, 12u);
    EXPECT_EQ(back->spriteSize.value, 48u);
    EXPECT_EQ(back->Opacity(), s.Opacity());
    EXPECT_EQ(back->maxScale, 2.0f);
    EXPECT_EQ(back->frameCount, 4u);
    EXPECT_EQ(back->sheet, 1);
    EXPECT_EQ(back->textureMode, version >= 4 ? 2 : defaults.textureMode);
    EXPECT_EQ(back->flipVertical.value, version >= 5 ? 1 : 0);
    EXPECT_EQ(back->flipHorizontal.value, version >= 5 ? 1 : 0);
    EXPECT_EQ(back->staticGeometry.value, version >= 6 ? 1 : 0);
    EXPECT_EQ(back->spriteSpeed.value, version >= 7 ? 150u : 100u);
    // Read without notification: the clone brings the factor up to date.
    EXPECT_EQ(TestSprites(*back).spriteSpeed.scaled, version >= 7 ? 1.5f : 1.0f);
    if (version == 1) {
      EXPECT_TRUE(back->spriteImage.value.name.empty());
      ASSERT_EQ(back->legacyFrames.size(), 2u);
      EXPECT_EQ(back->legacyFrames[0].file.Size(), 2u);
      EXPECT_EQ(back->legacySecondImage.file.path, u"second.png");
      EXPECT_EQ(back->legacyFrameValues, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    } else {
      EXPECT_EQ(back->spriteImage.value, s.spriteImage.value);
      EXPECT_EQ(back->secondImage.value, s.secondImage.value);
      EXPECT_TRUE(back->legacyFrames.empty());
    }
    ExpectTruncationsRefused<TestSprites>(bytes);
  }
}

TEST(SpriteRecords, AHugeLegacyCountIsRefused) {
  TestSprites s;
  std::vector<BYTE> bytes = OlderSpriteRecord(s, 1);
  // The frame values' count sits 16 bytes before the end (count, three floats).
  const std::size_t at = bytes.size() - 16;
  bytes[at] = 0xFF;
  bytes[at + 1] = 0xFF;
  bytes[at + 2] = 0xFF;
  bytes[at + 3] = 0x7F;
  EXPECT_THROW(Read<TestSprites>(bytes), DocumentError);
}

TEST(SpriteRecords, EffectControllersRoundTrip) {
  TestFX fx;
  Fill(fx);
  fx.effectLink.value = FileLinkKey(u"common_res.dll", 233);
  std::vector<BYTE> bytes = Saved(fx);
  auto fxBack = Read<TestFX>(bytes);
  ExpectSame(fx, *fxBack);
  EXPECT_EQ(fxBack->effectLink.value, fx.effectLink.value);
  EXPECT_EQ(Saved(*fxBack), bytes);
  ExpectTruncationsRefused<TestFX>(bytes);

  TestStatFX stat;
  Fill(stat);
  stat.position.value = D3DXVECTOR3(10, 20, 30);
  stat.setting1.value = 4;
  stat.setting2.value = 5;
  bytes = Saved(stat);
  auto statBack = Read<TestStatFX>(bytes);
  ExpectSame(stat, *statBack);
  EXPECT_EQ(statBack->position.value, stat.position.value);
  EXPECT_EQ(statBack->setting2.value, 5u);
  EXPECT_EQ(Saved(*statBack), bytes);
  ExpectTruncationsRefused<TestStatFX>(bytes);

  TestGlow glow;
  Fill(glow);
  glow.glowColour.value = 0x00FF8040;
  glow.glowStrength.Set(50);
  bytes = Saved(glow);
  auto glowBack = Read<TestGlow>(bytes);
  ExpectSame(glow, *glowBack);
  EXPECT_EQ(glowBack->glowColour.value, 0x00FF8040u);
  EXPECT_FLOAT_EQ(glowBack->glowStrength.scaled, 0.5f);
  EXPECT_EQ(Saved(*glowBack), bytes);
  ExpectTruncationsRefused<TestGlow>(bytes);
}

// The effect controllers' own parts built field by field in the order of their saved forms, a
// different value in every field: each value lands in its own member.
TEST(SpriteRecords, EffectControllerPartsReadFieldByFieldAsTheTablesGiveThem) {
  using test_fx::OldRecord;
  {
    TestFX base;
    // "QM_BaseFXCtrl" holds nothing of its own; its "QM_FXParticleSystemCtrl" part the link.
    const std::vector<BYTE> b = OldRecord(
        u"QM_BaseFXCtrl", 1,
        [](QM_IOF_Virtual& w) {
          WriteClassHeader(w, u"QM_FXParticleSystemCtrl", 1);
          test_fx::WriteLinkFields(w, u"effects.dll", 233);
        },
        [&](QM_IOF_Virtual& w) { base.QM_ParticleSystemCtrl::Save(w); });
    auto read = Read<TestFX>(b);
    EXPECT_EQ(read->effectLink.value, FileLinkKey(u"effects.dll", 233));
  }
  {
    TestStatFX base;
    const std::vector<BYTE> b = OldRecord(
        u"QM_StatBaseFXCtrl", 2,
        [](QM_IOF_Virtual& w) {
          for (float f : {10.0f, 20.0f, 30.0f}) w.WriteFloat(f);  // position
          w.WriteUInt(4);                                          // setting 1
          w.WriteUInt(5);                                          // setting 2
        },
        [&](QM_IOF_Virtual& w) { base.QM_BaseFXCtrl::Save(w); });
    auto read = Read<TestStatFX>(b);
    EXPECT_EQ(read->position.value, D3DXVECTOR3(10, 20, 30));
    EXPECT_EQ(read->setting1.value, 4u);
    EXPECT_EQ(read->setting2.value, 5u);
  }
  {
    TestGlow base;
    const std::vector<BYTE> b = OldRecord(
        u"QM_GlowEffectCtrl", 1,
        [](QM_IOF_Virtual& w) {
          w.WriteInt(0x00FF8040);  // glow colour
          w.WriteUInt(50);         // glow strength
        },
        [&](QM_IOF_Virtual& w) { base.QM_FXParticleSystemCtrl::Save(w); });
    auto read = Read<TestGlow>(b);
    EXPECT_EQ(read->glowColour.value, 0x00FF8040u);
    EXPECT_EQ(read->glowStrength.value, 50u);
    EXPECT_FLOAT_EQ(read->glowStrength.scaled, 0.5f);
  }
}

// Copies of the effect controllers keep their parts: the link, the glow (its factor derived
// anew), the position and the two settings.
TEST(SpriteRecords, EffectControllerCopiesKeepTheirParts) {
  TestGlow glow;
  Fill(glow);
  glow.effectLink.value = FileLinkKey(u"fx.dll", 301);
  glow.glowColour.value = 0x00204080;
  glow.glowStrength.value = 40;  // as read: the factor not yet derived
  TestGlow glowCopy(glow);
  EXPECT_EQ(glowCopy.effectLink.value, glow.effectLink.value);
  EXPECT_EQ(glowCopy.glowColour.value, 0x00204080u);
  EXPECT_FLOAT_EQ(glowCopy.glowStrength.scaled, 0.4f);
  ExpectSame(glowCopy, TestGlow(glowCopy));
  TestStatFX stat;
  stat.position.value = D3DXVECTOR3(10, 20, 30);
  stat.setting1.value = 64;
  stat.setting2.value = 256;
  TestStatFX statCopy(stat);
  EXPECT_EQ(statCopy.position.value, D3DXVECTOR3(10, 20, 30));
  EXPECT_EQ(statCopy.setting1.value, 64u);
  EXPECT_EQ(statCopy.setting2.value, 256u);
}

TEST(SpriteRecords, StaticEffectVersionOneHasNoSettings) {
  TestStatFX stat;
  stat.setting1.value = 4;
  std::vector<BYTE> v2 = Saved(stat);
  // Version 1: the header's version 1 and the two settings (8 bytes after the position) left out.
  QM_IOF_W w;
  WriteClassHeader(w, kStatBaseFXCtrlClass, 1);
  w.WriteFloat(1);
  w.WriteFloat(2);
  w.WriteFloat(3);
  QM_IOF_W header;
  WriteClassHeader(header, kStatBaseFXCtrlClass, 2);
  const std::size_t skip = header.Bytes().size() + 12 + 8;
  std::vector<BYTE> v1 = w.TakeBytes();
  v1.insert(v1.end(), v2.begin() + static_cast<std::ptrdiff_t>(skip), v2.end());
  auto back = Read<TestStatFX>(v1);
  EXPECT_EQ(back->position.value, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(back->setting1.value, 0u);
}

TEST(SpriteRecords, LegacyImagesBecomeLinksWhenTheObjectIsMade) {
  QM_DocResManager manager;
  SetCurrentDocResManager(&manager);
  TestSprites s;
  auto back = Read<TestSprites>(OlderSpriteRecord(s, 1));
  back->legacySecondImage.file.SetBytes("xyz", 3);
  std::unique_ptr<QM_ABObj> live(back->CreateObject());
  EXPECT_FALSE(back->spriteImage.value.name.empty());
  EXPECT_FALSE(back->secondImage.value.name.empty());
  EXPECT_TRUE(back->legacyFrames.empty());
  EXPECT_TRUE(back->legacyFrameValues.empty());
  // The live object's copy holds the same links.
  auto* sprites = static_cast<QM_SpriteArrayObj*>(live.get());
  EXPECT_EQ(sprites->controller->spriteImage.value, back->spriteImage.value);
  // A linked document object is left as it is.
  const FileLinkKey before = back->spriteImage.value;
  back->ResolveTextures();
  EXPECT_EQ(back->spriteImage.value, before);
  ImageLinkList links;
  back->CollectImageLinks(links);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].link->value, before);
  live.reset();
  SetCurrentDocResManager(nullptr);
}

}  // namespace
