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

}  // namespace sprites_test
