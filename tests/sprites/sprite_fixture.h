// Concrete sprite controllers for the tests (each counts the sprites it sets up) and a reader
// over written bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/sprites/sprite_ctrl.h"
#include "effects/sprites/sprite_geometry.h"
#include "effects/sprites/sprite_objects.h"
#include "model/archive.h"
#include "model/archive_writer.h"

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

// Reads the bytes a writer produced (a prefix of them when size is given).
class BytesReader {
 public:
  explicit BytesReader(const std::vector<BYTE>& bytes, std::size_t size = SIZE_MAX)
      : copy_(bytes), buffer_(copy_.empty() ? &dummy_ : copy_.data(), size == SIZE_MAX ? copy_.size() : size),
        archive_(&buffer_) {}
  QM_IOF_Virtual& ar() { return archive_; }
  std::size_t Remaining() const { return buffer_.Remaining(); }

 private:
  std::vector<BYTE> copy_;
  BYTE dummy_ = 0;
  ResourceBuffer buffer_;
  QM_IOF_Reader archive_;
};

}  // namespace sprites_test
