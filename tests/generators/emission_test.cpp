// Emission of the generators over time: even rates along the points' paths, the switch, the
// clock, the caps on what a document rate can ask, and the origin generator's accumulator.
#include <gtest/gtest.h>

#include <vector>

#include "crt/msrand.h"
#include "tests/generators/gen_fixture.h"

namespace {

using gen_test::TestGenerator;
using gen_test::TestOriginGenerator;

// Drives the emitters by hand with chosen times and checks how many particles appear, where they
// start and what time is remembered. For TestGenerator the argument of EmitParticles is an
// absolute time, measured against rate.lastEmission, while for TestOriginGenerator it is the
// length of a step that feeds an accumulator. The clock tests go through Update with no live
// object, so nothing is drawn. Each generator built here has one point at the origin and a life of
// 10.
TestGenerator MakeGenerator(unsigned int rate, int on) {
  TestGenerator g;
  g.rate.Set(rate);
  g.emission.value = on;
  g.life.Set(10);
  g.points.emplace_back(0.0f, 0.0f, 0.0f);
  return g;
}

// At 2 a second, 0.25 s is worth half a particle. The remembered time must then stay at 0, or a
// run of short frames would lose its fractions and never emit.
TEST(GeneratorEmission, FractionWaitsThenOneParticleMovesTheTime) {
  TestGenerator g = MakeGenerator(2, 1);
  g.EmitParticles(0.25f);
  EXPECT_EQ(g.particles.size(), 0u);
  EXPECT_EQ(g.rate.lastEmission, 0.0f);
  g.EmitParticles(0.5f);
  EXPECT_EQ(g.particles.size(), 1u);
  EXPECT_EQ(g.rate.lastEmission, 0.5f);
}

TEST(GeneratorEmission, ParticlesSpreadAlongThePathOfEachPoint) {
  struct Case {
    PVec3 start, now;
    std::vector<float> xs;
  };
  // The path is cut into one part more than there are particles, so 4 particles over 10 units land
  // at 10 * 1/5 = 2, then 4, 6 and 8, and neither end is used.
  const Case cases[] = {
      {{0, 0, 0}, {10, 0, 0}, {2, 4, 6, 8}},  // moved: the fractions 1/5 to 4/5
      {{3, 0, 0}, {3, 0, 0}, {3, 3, 3, 3}},   // not moved: all at its place
  };
  for (const Case& c : cases) {
    TestGenerator g = MakeGenerator(4, 1);
    g.points.front().startPosition = c.start;
    g.points.front().position = c.now;
    g.EmitParticles(1.0f);
    ASSERT_EQ(g.particles.size(), c.xs.size());
    std::size_t i = 0;
    for (const PParticle& p : g.particles) {
      EXPECT_FLOAT_EQ(p.position.x, c.xs[i]);
      EXPECT_EQ(p.startPosition, p.position);
      // The default processes: age limit, fade, straight motion.
      EXPECT_EQ(p.processes.size(), 3u);
      ++i;
    }
    // The start moves up to the current place, so the next emission continues from there instead
    // of covering the same path again.
    EXPECT_EQ(g.points.front().startPosition, c.now);
  }
}

TEST(GeneratorEmission, FirstEmissionAfterLoadSpreadsFromTheOrigin) {
  TestGenerator g = MakeGenerator(1, 1);
  g.points.clear();
  g.points.emplace_back();
  g.points.front().position = PVec3(20, 0, 0);  // as read: the start stays at the origin
  g.EmitParticles(1.0f);
  ASSERT_EQ(g.particles.size(), 1u);
  // A single particle lies at the fraction 1/2 of the path from 0 to 20.
  EXPECT_FLOAT_EQ(g.particles.front().position.x, 10.0f);
}

TEST(GeneratorEmission, SwitchOffLetsTimePassWithoutALaterBurst) {
  TestGenerator g = MakeGenerator(10, 0);
  g.EmitParticles(5.0f);
  EXPECT_EQ(g.particles.size(), 0u);
  EXPECT_EQ(g.rate.lastEmission, 5.0f);
  g.emission.value = 1;
  g.EmitParticles(5.5f);
  // Only the 0.5 s since the last call counts, 0.5 * 10 = 5. Had the time stood still while
  // switched off, 55 would be due.
  EXPECT_EQ(g.particles.size(), 5u);
}

TEST(GeneratorEmission, TimeRunningBackwardsMovesTheTimeWithoutEmitting) {
  TestGenerator g = MakeGenerator(10, 1);
  g.EmitParticles(2.0f);
  const std::size_t n = g.particles.size();
  g.EmitParticles(1.0f);
  EXPECT_EQ(g.particles.size(), n);
  // If the time stayed at 2, nothing would be emitted until the clock had passed 2 again.
  EXPECT_EQ(g.rate.lastEmission, 1.0f);
}

TEST(GeneratorEmission, HugeRatesAreBoundedPerCallAndInTotal) {
  TestGenerator g = MakeGenerator(0xFFFFFFFFu, 1);
  g.EmitParticles(1.0e9f);
  EXPECT_EQ(g.particles.size(), static_cast<std::size_t>(kMaxEmittedPerCall));
  // Ten more calls are enough to reach the total cap. Nothing steps the particles here, so none
  // die in between.
  for (int i = 2; i < 12; ++i) g.EmitParticles(1.0e9f * static_cast<float>(i));
  EXPECT_EQ(g.particles.size(), kMaxGeneratorParticles);
}

TEST(GeneratorEmission, DefaultParticleFadesOverItsLifeAndDies) {
  crt::srand(1);
  TestGenerator g = MakeGenerator(1, 1);
  g.life.Set(2);
  g.maxSpeed.Set(100);
  g.points.front().channels[kChOpacity] = 0.5f;
  g.EmitParticles(1.0f);
  ASSERT_EQ(g.particles.size(), 1u);
  EXPECT_EQ(g.particles.front().channels[kChOpacity], 0.5f);
  StepParticleList(g.particles, 1.0f);
  ASSERT_EQ(g.particles.size(), 1u);
  // With a life of 2 the opacity falls by 0.5 in one second, so a particle that starts at 0.5 is
  // invisible halfway through its life but still in the list.
  EXPECT_NEAR(g.particles.front().channels[kChOpacity], 0.0f, 1e-6f);
  const PVec3 p = g.particles.front().position;
  EXPECT_LE(p.x * p.x + p.y * p.y, 100.0f * 100.0f + 1.0f);
  // The age is now 1 + 1.5 = 2.5, past the life of 2.
  StepParticleList(g.particles, 1.5f);
  EXPECT_TRUE(g.particles.empty());
}

TEST(GeneratorClock, StepIsCappedThenScaledBySpeed) {
  TestGenerator g;
  EXPECT_FLOAT_EQ(g.speed.scaled, 1.0f);
  g.Update(1.0f, nullptr);
  EXPECT_FLOAT_EQ(g.speed.step, 0.2f);
  g.speed.Set(100);  // factor 2
  // The step is measured from the real time of the last call, not from the capped clock: 1.1 - 1.0
  // = 0.1, doubled to 0.2, which brings the local time from 0.2 to 0.4.
  g.Update(1.1f, nullptr);
  EXPECT_NEAR(g.speed.step, 0.2f, 1e-6f);
  EXPECT_NEAR(g.speed.localTime, 0.4f, 1e-6f);
}

TEST(GeneratorClock, EmittingGeneratorEmitsOnItsOwnClock) {
  TestGenerator g = MakeGenerator(8, 1);
  // Steps of 0.125 s stay under the cap of 0.2 and are exact in binary, so each call is worth
  // exactly one particle.
  for (int i = 1; i <= 8; ++i) g.Update(0.125f * static_cast<float>(i), nullptr);
  // 1 s of generator time at 8 a second, each particle with a life of 10 s.
  EXPECT_EQ(g.particles.size(), 8u);
}

TEST(OriginGenerator, HiddenTimeBecomesOneBurst) {
  TestOriginGenerator g;
  g.count.value = 20;
  g.value = 0.0f;
  for (int i = 0; i < 10; ++i) g.EmitParticles(1.0f);
  EXPECT_EQ(g.created, 0);
  g.value = 1.0f;
  // The step is 0, so the whole burst comes from the 10 s * 20 saved while the timeline value was
  // 0.
  g.EmitParticles(0.0f);
  EXPECT_NEAR(g.created, 200, 1);
  EXPECT_EQ(g.originParticles.size(), static_cast<std::size_t>(g.created));
}

TEST(OriginGenerator, BurstIsBoundedPerFrameAndKeepsTheRest) {
  TestOriginGenerator g;
  g.count.value = 0xFFFFFFFFu;
  g.originLife.Set(250);  // 10 s
  g.EmitParticles(1.0f);
  EXPECT_EQ(g.created, kMaxOriginParticlesPerFrame);
  // What the cap held back stays in the accumulator for later frames.
  EXPECT_GT(g.accumulator, 0.5f);
}

TEST(OriginGenerator, ParticlesLiveTheirLifeFromThePositionOutwards) {
  crt::srand(3);
  TestOriginGenerator g;
  g.count.value = 1;
  g.originLife.Set(25);  // 1 s
  g.position.value = D3DXVECTOR3(5, 6, 0);
  g.EmitParticles(1.5f);
  ASSERT_EQ(g.originParticles.size(), 1u);
  const OriginParticle* p = g.originParticles.front();
  // The new particle has its full life although the step that made it was 1.5 s: it is not aged by
  // that step.
  EXPECT_FLOAT_EQ(p->lifeLeft, 1.0f);
  EXPECT_EQ(p->position, PVec3(5, 6, 0));
  EXPECT_NEAR(p->velocity.x * p->velocity.x + p->velocity.y * p->velocity.y, 100.0f * 100.0f, 1.0f);
  // With a count of 0 no replacement appears, so the list shows ageing alone: 0.4 s are left after
  // the first 0.6, and none after the second.
  g.count.value = 0;
  g.EmitParticles(0.6f);
  EXPECT_EQ(g.originParticles.size(), 1u);
  g.EmitParticles(0.6f);
  EXPECT_TRUE(g.originParticles.empty());
}

}  // namespace
