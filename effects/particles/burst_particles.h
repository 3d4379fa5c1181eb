// Particle systems that throw their particles out of one point: the burst, which emits a set
// number of particles each time its object appears, and the fountain, which emits at a steady
// rate. The fire, the water jet and the light beams are fountains under other names; the fire's
// particles accelerate along the emission axis instead of falling.
//
// Each particle leaves the point in a random direction inside the emission sector (flat, or a
// cone in 3D), optionally from a random spot of a start disc or aimed at a common focus, flies
// at the set speed for the set travel length and falls under gravity.
#pragma once

#include "engine/emitter.h"
#include "engine/particle_system_ctrl.h"
#include "model/media_geometry.h"
#include "model/media_param_t.h"
#include "model/scaled_param.h"

inline constexpr char16_t kBurstPtclSysClass[] = u"VKI_BurstPtclSys";
inline constexpr int kBurstPtclSysVersion = 3;
inline constexpr char16_t kFontainPtclSysClass[] = u"VKI_FontainPtclSys";
inline constexpr int kFontainPtclSysVersion = 2;
inline constexpr char16_t kPtclFireClass[] = u"QM_PtclFire";
inline constexpr int kPtclFireVersion = 1;
inline constexpr char16_t kWaterJetClass[] = u"QM_WaterJet";
inline constexpr int kWaterJetVersion = 0;
inline constexpr char16_t kLightBeamsClass[] = u"QM_LightBeams";
inline constexpr int kLightBeamsVersion = 1;

// The most particles one of these systems keeps alive. Counts, rates and lifetimes come from
// the document: a fountain whose particles live for years would otherwise grow without end.
// Emission waits while the system is full. Far above any real show.
inline constexpr std::size_t kMaxBurstLiveParticles = 65536;

class VKI_BurstPtclSys : public VKI_ParticleSystemCtrl {
 public:
  VKI_BurstPtclSys() = default;
  VKI_BurstPtclSys(const VKI_BurstPtclSys&) = default;
  VKI_BurstPtclSys& operator=(const VKI_BurstPtclSys&) = delete;
  ~VKI_BurstPtclSys() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  // Empties the particle list and starts a new burst; no pre-run.
  void Reset() override;
  // The base's binding, then one batch with no quads.
  void InitRenderObject(VKI_ParticleSystemMech* live) override;
  VKI_ParticleSystemCtrl* Clone() override;
  // While the timeline fades in, the particles emitted so far follow the timeline value times
  // the particle count; the count starts again once the timeline has been hidden.
  void Emit(float dt) override;
  // The start state of a new particle at the emission point: motion, lifetime and envelopes,
  // direction, speed, gravity; it starts transparent.
  virtual void InitParticle(QM_SafePtr<InnerParticle>& particle);

  // The part after its class header.
  bool Load(QM_IOF_Virtual& ar, int version);

  // n new particles at the point, initialised, the i-th advanced by i * dt / n, appended.
  void SpawnBatch(int n, float dt);
  // Seconds a particle lives: travel length / scaled speed; 0 when the speed is 0, so that such
  // particles end at their first step instead of living for ever.
  float Lifetime() const;
  // The timeline's value (1 without a timeline) and state (shown without one).
  float TimelineValue() const;
  int TimelineState() const;
  // How many more particles the system may hold.
  int Room() const;

  VKI_PointImitter emitter;
  MediaParamT<unsigned int> particleCount{0};
  UINTSclaleTo<float> speedValue{0, 4.0f, 0.0f};
  MediaParamT<unsigned int> travelLength{0};
  MediaParamT<int> threeD{0};
  MediaSector direction;
  UINTSclaleTo<float> gravity{0, 5.0f, 0.0f};
  MediaParamT<int> invert{0};
  MediaParamT<int> focus{0};
  MediaParamT<unsigned int> startRadius{0};
  int emittedCount = 0;

 protected:
  // Fields 1 and 3 to 9 of the record (all but the particle count), as read and as written.
  void LoadCommonFields(QM_IOF_Virtual& ar, bool withCount);
  void SaveCommonFields(QM_IOF_Virtual& ar, bool withCount) const;
  // The envelope percentages of records older than the appearance's own: 0, 100, 10, 60.
  void SetLegacyEnvelopes();
  // (ux, -uy, uz): the sector's axis as a screen direction.
  D3DXVECTOR3 ScreenAxis() const;
};

class VKI_FontainPtclSys : public VKI_BurstPtclSys {
 public:
  VKI_FontainPtclSys() = default;
  VKI_FontainPtclSys(const VKI_FontainPtclSys&) = default;
  ~VKI_FontainPtclSys() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  VKI_ParticleSystemCtrl* Clone() override;
  // The rate counter's count for the timeline value times dt (the remainder carries over).
  void Emit(float dt) override;

  bool Load(QM_IOF_Virtual& ar, int version);

  // Rate value 100, scale 0.2: 20 particles a second.
  VKI_EvenImitter counter;
};

class QM_PtclFire : public VKI_FontainPtclSys {
 public:
  QM_PtclFire() = default;
  QM_PtclFire(const QM_PtclFire&) = default;
  ~QM_PtclFire() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  VKI_ParticleSystemCtrl* Clone() override;
  // As the burst's, then the particle accelerates along the emission axis by the gravity
  // (whatever the invert flag says).
  void InitParticle(QM_SafePtr<InnerParticle>& particle) override;

  bool Load(QM_IOF_Virtual& ar, int version);

  // Carried through reading, saving and copying; nothing uses them.
  MediaParamT<int> extra0{0};
  MediaParamT<unsigned int> extra1{0};
  MediaParamT<unsigned int> extra2{0};
  MediaParamT<unsigned int> extra3{0};
};

class QM_WaterJet : public VKI_FontainPtclSys {
 public:
  QM_WaterJet() = default;
  QM_WaterJet(const QM_WaterJet&) = default;
  ~QM_WaterJet() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  VKI_ParticleSystemCtrl* Clone() override;
  bool Load(QM_IOF_Virtual& ar, int version);
};

class QM_LightBeams : public VKI_FontainPtclSys {
 public:
  QM_LightBeams() = default;
  QM_LightBeams(const QM_LightBeams&) = default;
  ~QM_LightBeams() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  VKI_ParticleSystemCtrl* Clone() override;
  bool Load(QM_IOF_Virtual& ar, int version);
};
