// Particle steps per second per core: a system's particles moved through their routine chains,
// and a generator's particles through their processes. One item is one particle stepped once;
// items per second are counted against the CPU time of the whole process (the target: at least
// 50 million).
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
BENCHMARK(BM_RoutineChain)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// A system in its steady state: particles of staggered lifetimes die all the time and as many
// new ones are made after every step, so that the storage of the dead is reused. One item is
// one particle stepped once (the making of the new ones is in the time).
void BM_RoutineChainChurn(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  InnerParticleList list;
  int made = 0;
  auto spawn = [&list, &made] {
    QM_SafePtr<InnerParticle>& p = list.Spawn(D3DXVECTOR3(static_cast<float>(made % 1000), 0.0f, 0.0f));
    p->velocity = D3DXVECTOR3(10.0f, -5.0f, 0.0f);
    p->acceleration = D3DXVECTOR3(0.0f, 9.8f, 0.0f);
    // Lifetimes from 0.5 to 2 seconds: about one particle in 80 dies at each step.
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_ConstantAge(0.5f + static_cast<float>(made % 97) / 64.0f)));
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_Kinematic()));
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_IncrementM(kAttrOpacity, 0.0f, 1.0f, 0.0f, 2.0f)));
    ++made;
  };
  for (int i = 0; i < n; ++i) spawn();
  for (int warm = 0; warm < 200; ++warm) {  // into the steady state
    list.Step(0.016f);
    while (list.Size() < static_cast<std::size_t>(n)) spawn();
  }
  for (auto _ : state) {
    list.Step(0.016f);
    while (list.Size() < static_cast<std::size_t>(n)) spawn();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RoutineChainChurn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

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
BENCHMARK(BM_Processes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
