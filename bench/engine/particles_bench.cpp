// Particle steps per second: a system's particles moved through their routine chains, and a
// generator's particles through their processes. One item is one particle stepped once.
#include <benchmark/benchmark.h>

#include "engine/generator_particle.h"
#include "engine/inner_particle.h"

namespace {

// Each particle with its own age, motion and opacity routines, as a particle system builds them.
void BM_RoutineChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  InnerParticleList list;
  for (int i = 0; i < n; ++i) {
    QM_SafePtr<InnerParticle>& p = list.Spawn(D3DXVECTOR3(static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0.0f));
    p->velocity = D3DXVECTOR3(10.0f, -5.0f, 0.0f);
    p->acceleration = D3DXVECTOR3(0.0f, 9.8f, 0.0f);
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_ConstantAge(1.0e9f)));
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_Kinematic()));
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_IncrementM(kAttrOpacity, 0.0f, 1.0f, 0.0f, 2.0f)));
  }
  for (auto _ : state) {
    list.Step(0.016f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RoutineChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Each particle with age, fade, motion and spin processes, as a generator emits them.
void BM_Processes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PParticleList list;
  for (int i = 0; i < n; ++i) {
    PParticle p(static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0.0f);
    p.AddProcess(new PAgeConst(1.0e9f));
    p.AddProcess(new PFade(kChOpacity, 0.0f, 1.0e9f, -1.0f));
    p.AddProcess(new PKinetic(PVec3(10.0f, -5.0f, 0.0f), PVec3(0.0f, 9.8f, 0.0f)));
    p.AddProcess(new PSpin(1.0f));
    list.push_back(std::move(p));
  }
  for (auto _ : state) {
    StepParticleList(list, 0.016f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Processes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
