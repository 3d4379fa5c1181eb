// Small concrete generators for the tests, and a reader over written bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/generator_render_obj.h"
#include "engine/particle_generator.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "tests/common/bytes_reader.h"

namespace gen_test {

// Emits on its own clock every frame and draws its particles as one layer of quads through the
// mask (or straight, without an effect).
class TestGenerator : public QM_TexParticleGenerator {
 public:
  TestGenerator() = default;
  TestGenerator(const TestGenerator&) = default;
  QM_ParticleGenerator* Clone() override { return new TestGenerator(*this); }
  void InitRenderObject(QM_ParticlesObj* object) override {
    QM_TexParticleGenerator::InitRenderObject(object);
    if (object) object->SetLayerCount(1);
  }
  void Update(float now, QM_ParticlesObj* object) override {
    QM_TexParticleGenerator::Update(now, object);
    EmitParticles(speed.localTime);
    WriteQuads(object);
  }
  void WriteQuads(QM_ParticlesObj* object) {
    if (!object) return;
    object->ResizeLayer(0, static_cast<unsigned int>(particles.size()));
    if (!object->LockLayer(0)) return;
    unsigned int i = 0;
    for (const PParticle& p : particles) object->SetParticleQuad(0, i++, &p, quadSize, 1.0f, colour);
    object->UnlockLayer(0);
  }
  void Render(QM_2D_Light* layer, QM_ParticlesObj* object) override {
    ++renders;
    IDirect3DTexture9* tex = nullptr;
    if (!textureSets.empty() && textureSets[0] && !textureSets[0]->textures.empty()) tex = textureSets[0]->textures[0];
    DrawBlendMask(layer, object, &tex);
  }

  float quadSize = 10.0f;
  int renders = 0;
};

// An origin generator with a settable timeline value that counts its particles.
class TestOriginGenerator : public QM_ParticleOriginGenerator {
 public:
  TestOriginGenerator() = default;
  TestOriginGenerator(const TestOriginGenerator&) = default;
  QM_ParticleGenerator* Clone() override { return new TestOriginGenerator(*this); }
  void Render(QM_2D_Light*, QM_ParticlesObj*) override {}
  OriginParticle* CreateParticle() override {
    ++created;
    return QM_ParticleOriginGenerator::CreateParticle();
  }
  float TimelineValue() override { return value; }

  float value = 1.0f;
  int created = 0;
};

class TestRectGenerator : public QM_SingleRectGN {
 public:
  TestRectGenerator() = default;
  TestRectGenerator(const TestRectGenerator&) = default;
  QM_ParticleGenerator* Clone() override { return new TestRectGenerator(*this); }
  void Render(QM_2D_Light*, QM_ParticlesObj*) override {}
};

using test_archive::BytesReader;

}  // namespace gen_test
