// A concrete particle system for the tests: it counts its emissions, can spawn particles at
// given places, and has a settable pre-run time. Also a reader over written bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/inner_particle.h"
#include "engine/particle_system_ctrl.h"
#include "engine/particle_system_mech.h"
#include "../common/bytes_reader.h"
#include "model/archive.h"
#include "model/archive_writer.h"

namespace psys_test {

// Counts the steps of the particle it is attached to.
class CountingRoutine final : public InnerParticleRoutine {
 public:
  explicit CountingRoutine(int* counter) : counter_(counter) {}
  bool Step(float, InnerParticle&) override {
    ++*counter_;
    return true;
  }

 private:
  int* counter_;
};

class StubSystem : public VKI_ParticleSystemCtrl {
 public:
  StubSystem() = default;
  StubSystem(const StubSystem&) = default;
  VKI_ParticleSystemCtrl* Clone() override { return new StubSystem(*this); }
  void InitRenderObject(VKI_ParticleSystemMech* live) override {
    VKI_ParticleSystemCtrl::InitRenderObject(live);
    if (makeBatch) live->SetBatchCount(1);
  }
  void Emit(float dt) override {
    ++emits;
    emitSteps.push_back(dt);
    for (const D3DXVECTOR3& at : spawnAt) {
      QM_SafePtr<InnerParticle>& p = particles.Spawn(at);
      if (attach) appearance.AttachRoutines(p, new IPR_ConstantAge(lifetime));
    }
  }
  float PreRunTime() override { return preRun; }

  int emits = 0;
  std::vector<float> emitSteps;
  std::vector<D3DXVECTOR3> spawnAt;
  bool attach = true;
  bool makeBatch = true;
  float lifetime = 10.0f;
  float preRun = 5.0f;
};

using test_archive::BytesReader;

}  // namespace psys_test
