// The small-block storage of the particles: blocks are reused rather than taken anew, also when
// freed on another thread or after their thread has ended.
#include "engine/particle_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/generator_particle.h"
#include "engine/inner_particle.h"

namespace {

void FillSystem(InnerParticleList& list, int n) {
  for (int i = 0; i < n; ++i) {
    QM_SafePtr<InnerParticle>& p = list.Spawn(D3DXVECTOR3(static_cast<float>(i), 0.0f, 0.0f));
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_ConstantAge(0.05f)));
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_Kinematic()));
  }
}

TEST(ParticlePool, BlocksOfEverySizeAreAlignedAndDistinct) {
  std::vector<std::pair<void*, std::size_t>> blocks;
  for (std::size_t bytes : {std::size_t{1}, std::size_t{8}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{184},
                            particle_pool::kPoolMaxBlock, particle_pool::kPoolMaxBlock + 1, std::size_t{4096}}) {
    for (int k = 0; k < 3; ++k) {
      void* b = particle_pool::Allocate(bytes);
      // Sizes that a type aligned to 16 may have are aligned to 16, all others to 8.
      const std::size_t alignment = bytes % 16 == 0 || bytes > particle_pool::kPoolMaxBlock ? 16 : 8;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignment, 0u) << bytes;
      std::memset(b, 0xA5, bytes);
      blocks.emplace_back(b, bytes);
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (std::size_t j = i + 1; j < blocks.size(); ++j) EXPECT_NE(blocks[i].first, blocks[j].first);
  for (auto& [b, bytes] : blocks) particle_pool::Free(b, bytes);
  particle_pool::Free(nullptr, 16);  // ignored
}

TEST(ParticlePool, ASystemThatLivesAndDiesAgainAndAgainStaysAtItsPeak) {
  InnerParticleList warm;
  FillSystem(warm, 20000);
  warm.entries.clear();
  const particle_pool::Usage peak = particle_pool::TotalUsage();
  for (int round = 0; round < 20; ++round) {
    InnerParticleList list;
    FillSystem(list, 20000);
    for (int s = 0; s < 10; ++s) list.Step(0.016f);  // every particle dies at its fourth step
    EXPECT_TRUE(list.Empty());
  }
  EXPECT_EQ(particle_pool::TotalUsage().regions, peak.regions);
  if (particle_pool::Pooled()) {
    EXPECT_GT(peak.regions, 0u);
  }
}

TEST(ParticlePool, ASystemWhoseParticlesDieAtAllAgesStaysFlat) {
  // Staggered lifetimes: particles die out of their creation order and new ones fill in.
  InnerParticleList list;
  int made = 0;
  auto fill = [&list, &made] {
    while (list.Size() < 10000) {
      QM_SafePtr<InnerParticle>& p = list.Spawn(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
      p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_ConstantAge(0.05f + 0.01f * static_cast<float>(made++ % 37))));
    }
  };
  fill();
  for (int s = 0; s < 300; ++s) {  // well into the steady state
    list.Step(0.016f);
    fill();
  }
  const std::size_t settled = particle_pool::TotalUsage().regions;
  for (int s = 0; s < 1000; ++s) {
    list.Step(0.016f);
    fill();
  }
  EXPECT_EQ(particle_pool::TotalUsage().regions, settled);
}

TEST(ParticlePool, TheStorageOfOneKindOfParticleIsReusedByAnother) {
  {
    InnerParticleList system;
    FillSystem(system, 30000);
  }
  const std::size_t regions = particle_pool::TotalUsage().regions;
  for (int round = 0; round < 5; ++round) {
    PParticleList points;
    for (int i = 0; i < 30000; ++i) {
      PParticle p(static_cast<float>(i), 0.0f, 0.0f);
      p.AddProcess(new PAgeConst(1.0f));
      p.AddProcess(new PKinetic(PVec3(1.0f, 0.0f, 0.0f), PVec3()));
      points.push_back(std::move(p));
    }
    InnerParticleList system;
    FillSystem(system, 5000);
  }
  // The emptied chunks of the system hold the generator's particles.
  EXPECT_EQ(particle_pool::TotalUsage().regions, regions);
}

TEST(ParticlePool, ParticlesMadeOnOneThreadAndDestroyedOnAnotherAreReused) {
  // Warm the worker's storage once, then hand many systems from it to this thread.
  auto makeOnWorker = [](int n) {
    InnerParticleList made;
    PParticleList points;
    std::thread worker([&] {
      FillSystem(made, n);
      for (int i = 0; i < n; ++i) {
        PParticle p(static_cast<float>(i), 0.0f, 0.0f);
        p.AddProcess(new PSpin(1.0f));
        points.push_back(std::move(p));
      }
    });
    worker.join();
    made.Step(0.016f);  // stepping here is fine too
    EXPECT_EQ(made.Size(), static_cast<std::size_t>(n));
    EXPECT_EQ(points.size(), static_cast<std::size_t>(n));
  };
  makeOnWorker(5000);
  const std::size_t regions = particle_pool::TotalUsage().regions;
  for (int round = 0; round < 30; ++round) makeOnWorker(5000);
  // Each worker takes the storage the previous one left, freed here meanwhile.
  EXPECT_EQ(particle_pool::TotalUsage().regions, regions);
}

TEST(ParticlePool, ThreadsFreeingOneAnothersBlocksAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 20000;
  std::vector<std::vector<void*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kBlocks; ++i) made[t].push_back(particle_pool::Allocate(16 + (i % 8) * 16));
    });
  for (std::thread& th : threads) th.join();
  threads.clear();
  // Thread t frees the blocks of thread t + 1 while making and freeing blocks of its own.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      const std::vector<void*>& theirs = made[(t + 1) % kThreads];
      for (int i = 0; i < kBlocks; ++i) {
        particle_pool::Free(theirs[i], 16 + (i % 8) * 16);
        void* mine = particle_pool::Allocate(48);
        std::memset(mine, t, 48);
        particle_pool::Free(mine, 48);
      }
    });
  for (std::thread& th : threads) th.join();
}

}  // namespace
