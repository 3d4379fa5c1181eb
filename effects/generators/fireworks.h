// Fireworks: burst particles fly out from the generator's point in random directions, each
// leaving a trail of sparks that drift, grow and fade; every burst particle and spark carries a
// larger glow. A timeline that comes out of hiding fires one burst whose particles live as long
// as the showing; a continuous timeline launches burst particles one at a time at a steady rate.
// The burst particles are the generator's points (so they emit their own trails), the sparks
// its particles.
#pragma once

#include <cstdint>

#include "engine/particle_generator.h"
#include "model/scaled_param.h"

inline constexpr char16_t kFireworkSimpleClass[] = u"QM_FireworkSimple";
inline constexpr int kFireworkSimpleVersion = 1;

// Burst particles one burst makes at most, and burst particles alive at once at most.
inline constexpr unsigned int kMaxBurstParticles = 4096;
inline constexpr std::size_t kMaxLiveBurstParticles = 16384;

// Layers of the live object, both drawn with image set 0; burst particles first, then sparks.
enum FireworkLayer : unsigned int { kFireworkSpriteLayer = 0, kFireworkGlowLayer = 1, kFireworkLayers = 2 };

class QM_Firework : public QM_ParticleOriginGenerator {
 public:
  // Fixes the scales of its settings and of the base's life (seconds of a spark), rate (sparks
  // a second per burst particle, from 1) and size (growth of a spark over its life).
  QM_Firework();
  QM_Firework(const QM_Firework&) = default;
  ~QM_Firework() override;

  // The mask target, the texture sets, no burst particles, two layers.
  void InitRenderObject(QM_ParticlesObj* object) override;
  // The origin clock, the steps, the sparks, the launches, then the quads.
  void Update(float now, QM_ParticlesObj* object) override;
  // The sprites into the first mask, the glows into the second, then composed.
  void Render(QM_2D_Light* layer, QM_ParticlesObj* object) override;

  // Sets up a new burst particle that lives `duration` seconds; returns 0.
  virtual float InitBurstParticle(PParticle* particle, float duration) = 0;

  // The launches of the clock time t by the timeline's kind.
  void Launch(float t);
  // The quads of every burst particle (with the timeline's value) and spark.
  void WriteQuads(QM_ParticlesObj* object);

  MediaParamT<unsigned int> burstCount;
  MediaParamT<unsigned int> spriteSize;
  UINTSclaleTo<float> burstSpeed{0, 4.0f, 0.0f};
  UINTSclaleTo<float> glowFactor{0, 0.04f, 1.0f};
  // Never stored in a document: it stays 0 and burst particles fly straight.
  UINTSclaleTo<float> gravity{0, 4.0f, 0.0f};
  std::uint8_t armed = 1;
  float nextLaunch = 0.0f;

 private:
  void AddBurstParticle(float duration);
};

class QM_FireworkSimple : public QM_Firework {
 public:
  QM_FireworkSimple() = default;
  QM_FireworkSimple(const QM_FireworkSimple&) = default;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleGenerator* Clone() override;
  // A spark: the timeline's value as its opacity, falling by 1 over its life while its size
  // factor grows by the size setting, drifting at a random speed up to the maximum.
  void InitParticle(PParticle* particle, const PParticle* point) override;
  // A burst particle: lives `duration` seconds, flies at the burst speed in a random direction.
  float InitBurstParticle(PParticle* particle, float duration) override;

  // The part after its class header: four settings, then the origin generator part.
  bool Load(QM_IOF_Virtual& ar, int version);
};
