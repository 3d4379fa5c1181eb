// Concrete sprite controllers for the tests (each counts the sprites it sets up) and a reader
// over written bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/sprites/sprite_ctrl.h"
#include "effects/sprites/sprite_geometry.h"
#include "effects/sprites/sprite_objects.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/file_link.h"
#include "model/record_io.h"
#include "tests/common/bytes_reader.h"

namespace sprites_test {

class TestSprites : public QM_ParticleSystemCtrl {
 public:
  TestSprites() = default;
  TestSprites(const TestSprites&) = default;
  QM_ParticleSystemCtrl* Clone() override { return new TestSprites(*this); }
  void InitSprite(SpriteRecord* s) override {
    if (inits) ++*inits;
    s->centre = D3DXVECTOR3(placeX, placeY, 0.0f);
  }
  void UpdateSprite(SpriteRecord*) override {
    if (updates) ++*updates;
  }

  int* inits = nullptr;
  int* updates = nullptr;
  float placeX = 100.0f;
  float placeY = 100.0f;
};

class TestFX : public QM_BaseFXCtrl {
 public:
  TestFX() = default;
  TestFX(const TestFX&) = default;
  QM_ParticleSystemCtrl* Clone() override { return new TestFX(*this); }
  void InitSprite(SpriteRecord* s) override { s->centre = D3DXVECTOR3(placeX, placeY, 0.0f); }
  // Chooses the technique and the image, as the concrete effects do.
  bool PrepareRender(QM_2D_Light*, ParticleGeomArray&) override {
    ++prepared;
    if (effect && technique) effect->SetTechnique(technique);
    if (effect) effect->SetTexture("Texture1", image);
    return agree;
  }
  int prepared = 0;
  bool agree = true;
  const char* technique = nullptr;
  IDirect3DTexture9* image = nullptr;  // not owned
  float placeX = 100.0f;
  float placeY = 100.0f;
};

class TestStatFX : public QM_StatBaseFXCtrl {
 public:
  TestStatFX() = default;
  TestStatFX(const TestStatFX&) = default;
  QM_ParticleSystemCtrl* Clone() override { return new TestStatFX(*this); }
  bool PrepareRender(QM_2D_Light*, ParticleGeomArray&) override { return true; }
};

class TestGlow : public QM_GlowEffectCtrl {
 public:
  TestGlow() = default;
  TestGlow(const TestGlow&) = default;
  QM_ParticleSystemCtrl* Clone() override { return new TestGlow(*this); }
  void InitSprite(SpriteRecord* s) override { s->centre = D3DXVECTOR3(placeX, placeY, 0.0f); }
  float placeX = 100.0f;
  float placeY = 100.0f;
};

using test_archive::BytesReader;

// Settings unlike every default, for the record tests.
inline void Fill(QM_BaseSpriteProp& s) {
  s.x0 = 0.125f;
  s.x1 = 0.5f;
  s.y0 = 0.25f;
  s.y1 = 0.75f;
  s.flag = 1;
  s.speed.value = 75;
  s.spriteCount.value = 12;
  s.spriteSize.value = 48;
  s.transparency.Set(30);
  s.blendMode.value = 2;
  s.colour.value = 0x00102030;
  s.pulseSpeed = 1.5f;
  s.minBrightness = 2.5f;
  s.maxBrightness = 3.5f;
  s.minScale = 0.5f;
  s.maxScale = 2.0f;
  s.spriteImage.value = FileLinkKey(u"spark.png", 77);
  s.secondImage.value = FileLinkKey(u"glow.png", -5);
  s.keptUInt = 9;
  s.keptFloat = 4.25f;
  s.frameCount = 4;
  s.frameRate = 12.0f;
  s.sheet = 1;
  s.textureMode = 2;
  s.flipVertical.value = 1;
  s.flipHorizontal.value = 1;
  s.staticGeometry.value = 1;
  s.spriteSpeed.value = 150;
}

// Every setting of the two sprite parts alike.
inline void ExpectSame(const QM_BaseSpriteProp& a, const QM_BaseSpriteProp& b) {
  EXPECT_EQ(a.x0, b.x0);
  EXPECT_EQ(a.x1, b.x1);
  EXPECT_EQ(a.y0, b.y0);
  EXPECT_EQ(a.y1, b.y1);
  EXPECT_EQ(a.flag, b.flag);
  EXPECT_EQ(a.speed.value, b.speed.value);
  EXPECT_EQ(a.spriteCount.value, b.spriteCount.value);
  EXPECT_EQ(a.spriteSize.value, b.spriteSize.value);
  EXPECT_EQ(a.transparency.value, b.transparency.value);
  EXPECT_EQ(a.Opacity(), b.Opacity());
  EXPECT_EQ(a.blendMode.value, b.blendMode.value);
  EXPECT_EQ(a.colour.value, b.colour.value);
  EXPECT_EQ(a.pulseSpeed, b.pulseSpeed);
  EXPECT_EQ(a.minBrightness, b.minBrightness);
  EXPECT_EQ(a.maxBrightness, b.maxBrightness);
  EXPECT_EQ(a.minScale, b.minScale);
  EXPECT_EQ(a.maxScale, b.maxScale);
  EXPECT_EQ(a.spriteImage.value, b.spriteImage.value);
  EXPECT_EQ(a.secondImage.value, b.secondImage.value);
  EXPECT_EQ(a.keptUInt, b.keptUInt);
  EXPECT_EQ(a.keptFloat, b.keptFloat);
  EXPECT_EQ(a.frameCount, b.frameCount);
  EXPECT_EQ(a.frameRate, b.frameRate);
  EXPECT_EQ(a.sheet, b.sheet);
  EXPECT_EQ(a.textureMode, b.textureMode);
  EXPECT_EQ(a.flipVertical.value, b.flipVertical.value);
  EXPECT_EQ(a.flipHorizontal.value, b.flipHorizontal.value);
  EXPECT_EQ(a.staticGeometry.value, b.staticGeometry.value);
  EXPECT_EQ(a.spriteSpeed.value, b.spriteSpeed.value);
  EXPECT_EQ(a.spriteSpeed.scaled, b.spriteSpeed.scaled);
}

// A "QM_BaseSpriteProp" part of an older version, as such documents hold it.
inline std::vector<BYTE> OlderSpriteRecord(const QM_BaseSpriteProp& s, int version) {
  QM_IOF_W w;
  WriteClassHeader(w, kBaseSpritePropClass, version);
  QM_BaseSpriteProp& view = const_cast<QM_BaseSpriteProp&>(s);
  view.QM_ViewObjCtrl::Save(w);
  w.WriteUInt(s.spriteCount.value);
  if (version < 3) w.WriteUInt(s.speed.value);
  w.WriteUInt(s.spriteSize.value);
  w.WriteUInt(s.transparency.value);
  w.WriteInt(s.blendMode.value);
  w.WriteInt(static_cast<int>(s.colour.value));
  for (float f : {s.pulseSpeed, s.minBrightness, s.maxBrightness, s.minScale, s.maxScale}) w.WriteFloat(f);
  if (version == 1) {
    std::vector<LinkedFileData> frames(2);
    frames[0].file.SetPath(u"a.png");
    frames[0].file.SetBytes("ab", 2);
    frames[1].file.SetPath(u"b.png");
    WriteLinkedFileList(w, frames);
    LinkedFileData second;
    second.file.SetPath(u"second.png");
    w.WriteLinkedFile(second);
  } else {
    WriteFileLink(w, s.spriteImage);
    WriteFileLink(w, s.secondImage);
  }
  w.WriteUInt(s.keptUInt);
  w.WriteFloat(s.keptFloat);
  w.WriteUInt(s.frameCount);
  w.WriteFloat(s.frameRate);
  w.WriteByte(s.sheet);
  if (version == 1) {
    w.WriteInt(3);
    for (float f : {0.1f, 0.2f, 0.3f}) w.WriteFloat(f);
  } else {
    if (version >= 4) w.WriteInt(s.textureMode);
    if (version >= 5) {
      w.WriteInt(s.flipVertical.value);
      w.WriteInt(s.flipHorizontal.value);
    }
    if (version >= 6) w.WriteInt(s.staticGeometry.value);
    if (version >= 7) w.WriteUInt(s.spriteSpeed.value);
  }
  return w.TakeBytes();
}


// A record of a wandering sprite effect (fish, fog): its header, the maximum x and y speeds,
// the sprite part of the given version.
inline std::vector<BYTE> SpeedPartRecord(const char16_t* cls, float a, float b, const QM_BaseSpriteProp& settings,
                                         int spriteVersion) {
  QM_IOF_W w;
  WriteClassHeader(w, cls, 1);
  w.WriteFloat(a);
  w.WriteFloat(b);
  std::vector<BYTE> bytes = w.TakeBytes();
  const std::vector<BYTE> part = OlderSpriteRecord(settings, spriteVersion);
  bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// The record read through the main registry (whose readers the caller registered): every
// byte read and the object a T, or null.
template <class T>
std::unique_ptr<T> ReadRegistered(const std::vector<BYTE>& bytes) {
  BytesReader r(bytes);
  std::unique_ptr<QM_ABObj_Constructor> object(CreateObjectFromArchive(r.ar()));
  EXPECT_EQ(r.Remaining(), 0u);
  T* typed = dynamic_cast<T*>(object.get());
  EXPECT_NE(typed, nullptr);
  if (typed != nullptr) object.release();
  return std::unique_ptr<T>(typed);
}

// Every prefix of the record is refused by the registry's reader.
inline void ExpectTruncationsRefusedByTheRegistry(const std::vector<BYTE>& bytes) {
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    BytesReader r(bytes, n);
    EXPECT_THROW(delete CreateObjectFromArchive(r.ar()), DocumentError) << "prefix of " << n << " of " << bytes.size();
  }
}

// What an item's Save writes.
inline std::vector<BYTE> SavedBytes(QM_IOF_Item& item) {
  QM_IOF_W w;
  item.Save(w);
  return w.TakeBytes();
}

// The records of every version from 1 to `newest` read through the registry: `record(version)`
// gives the bytes, `expect(object, version)` checks what was read; the newest form is written
// back byte for byte, and every truncation is refused.
template <class T, class Record, class Expect>
void ExpectEveryVersionReads(int newest, Record record, Expect expect) {
  for (int version = 1; version <= newest; ++version) {
    SCOPED_TRACE(version);
    const std::vector<BYTE> bytes = record(version);
    auto object = ReadRegistered<T>(bytes);
    ASSERT_NE(object, nullptr);
    expect(*object, version);
    if (version == newest) {
      EXPECT_EQ(SavedBytes(*object), bytes);
    }
    ExpectTruncationsRefusedByTheRegistry(bytes);
  }
}

// A sprite record made as the sprite list makes one (constructed, reset, the owner's
// InitSprite).
inline std::unique_ptr<SpriteRecord> NewSprite(QM_BaseSpriteProp& owner) {
  auto s = std::make_unique<SpriteRecord>(owner);
  s->Reset(owner);
  owner.InitSprite(s.get());
  return s;
}

}  // namespace sprites_test
