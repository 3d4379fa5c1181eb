// The document-side base of every VKI particle system: its appearance, its speed clock and its
// live particles. The copy that the live object owns does the work: every frame it advances
// its clock, steps its particles, lets the concrete class emit and writes the quads.
#pragma once

#include "engine/inner_particle.h"
#include "engine/particle_appearance.h"
#include "model/ab_obj.h"
#include "model/scaled_param.h"

class QM_2D_Light;
class VKI_ParticleSystemMech;

// The record's class name and the version Save writes.
inline constexpr char16_t kParticleSystemCtrlClass[] = u"VKI_ParticleSystemCtrl";
inline constexpr int kParticleSystemCtrlVersion = 5;
// Steps of the pre-run beyond which it stops, whatever the pre-run time asks.
inline constexpr int kMaxPreRunSteps = 100000;
// The pre-run step, seconds.
inline constexpr float kPreRunStep = 0.1f;

// The built-in particle image names of the legacy shape index 0 to 5; null outside.
const char16_t* LegacyShapeName(int index);

class VKI_ParticleSystemCtrl : public QM_ABObj_Constructor {
 public:
  VKI_ParticleSystemCtrl();
  // The appearance's settings, the speed with its clock, the same particles (shared) and the
  // live object.
  VKI_ParticleSystemCtrl(const VKI_ParticleSystemCtrl& other);
  ~VKI_ParticleSystemCtrl() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // Restart: a continuous timeline runs the pre-run on top of the particles present; any other
  // kind empties the list.
  void Reset() override;
  int GetObjectKind() override { return 8; }
  QM_ABObj* CreateObject() override;

  virtual void InitRenderObject(VKI_ParticleSystemMech* live);
  virtual void Update(float t);
  virtual void Render(QM_2D_Light* renderer);
  virtual bool HitTest(int, int) { return false; }
  virtual VKI_ParticleSystemCtrl* Clone() = 0;
  virtual void Emit(float dt) = 0;
  virtual float PreRunTime() { return 5.0f; }

  bool SaveFields(QM_IOF_Virtual& ar);
  // The part after its class header.
  bool Load(QM_IOF_Virtual& ar, int version);
  // The class header (name ignored), then Load.
  bool LoadTagged(QM_IOF_Virtual& ar);
  // Batch 0 with axis-aligned quads of the first image's size times the factor.
  void WriteUnrotatedQuads(InnerParticleList& list, float factor);

  ParticleAppearance appearance;
  MediaSpeedParam speed;
  InnerParticleList particles;
  VKI_ParticleSystemMech* renderObject = nullptr;  // not owned
};
