// Emission of the burst and the fountain, and the start state of their particles: how many
// particles a step makes, how a batch is spread over the step, where the particles fly and how
// they accelerate, and the bounds on what the document's settings can ask for.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/particle_system_mech.h"
#include "shell/render_context.h"
#include "tests/particles_fx/burst_fixture.h"

namespace {

using burst_test::ScreenAngle;
using burst_test::SettableTimeline;
using burst_test::StraightUp;

class BurstEmission : public ::testing::Test {
 protected:
  void SetUp() override { crt::srand(7); }
};

TEST_F(BurstEmission, FollowsTheTimelineValueThroughTheFadeIn) {
  VKI_BurstPtclSys s;
  StraightUp(s);
  s.particleCount.Set(25u);
  VKI_Timing* t = SettableTimeline(s, 0.0f, kTimelineHidden);
  struct Step {
    float value;
    int state;
    std::size_t added;
  };
  // Fading in: 12 at half, the other 13 at full; then nothing, even when the value dips and
  // rises again, until the timeline reports the hidden state; then a new burst.
  const Step steps[] = {
      {0.0f, kTimelineHidden, 0},     {0.5f, kTimelineFadingIn, 12}, {1.0f, kTimelineFadingIn, 13},
      {1.0f, kTimelineShown, 0},      {0.3f, kTimelineFadingOut, 0}, {0.9f, kTimelineFadingIn, 0},
      {1.0f, kTimelineShown, 0},      {0.0f, kTimelineHidden, 0},    {0.2f, kTimelineFadingIn, 5},
      {1.0f, kTimelineFadingIn, 20},
  };
  std::size_t total = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "value " << step.value << " state " << step.state);
    t->value = step.value;
    t->state = step.state;
    s.Emit(0.05f);
    total += step.added;
    EXPECT_EQ(s.particles.Size(), total);
  }
  EXPECT_EQ(s.emittedCount, 25);
}

TEST_F(BurstEmission, ANeverHiddenTimelineGivesOneBurstPerReset) {
  VKI_BurstPtclSys s;
  StraightUp(s);
  s.particleCount.Set(10u);
  for (int i = 0; i < 5; ++i) s.Emit(0.1f);
  EXPECT_EQ(s.particles.Size(), 10u);
  s.Reset();
  EXPECT_TRUE(s.particles.Empty());
  EXPECT_EQ(s.emittedCount, 0);
  s.Emit(0.1f);
  EXPECT_EQ(s.particles.Size(), 10u);
}

TEST_F(BurstEmission, NothingComesOfAZeroCountOrAZeroTimeline) {
  VKI_BurstPtclSys zeroCount;
  StraightUp(zeroCount);
  zeroCount.Emit(0.1f);
  EXPECT_TRUE(zeroCount.particles.Empty());

  VKI_BurstPtclSys zeroValue;
  StraightUp(zeroValue);
  zeroValue.particleCount.Set(25u);
  SettableTimeline(zeroValue, 0.0f, kTimelineFadingIn);
  zeroValue.Emit(0.1f);
  EXPECT_TRUE(zeroValue.particles.Empty());

  VKI_FontainPtclSys zeroRate;
  StraightUp(zeroRate);
  zeroRate.counter.rate.Set(0u);
  for (int i = 0; i < 10; ++i) zeroRate.Emit(0.1f);
  EXPECT_TRUE(zeroRate.particles.Empty());
}

TEST_F(BurstEmission, ABatchIsSpreadOverTheStep) {
  const float dt = 0.2f;
  struct Case {
    unsigned count;
    std::vector<float> ages;
  };
  const Case cases[] = {{1, {0.0f}}, {4, {0.0f, dt / 4, dt / 2, 3 * dt / 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    VKI_BurstPtclSys s;
    StraightUp(s);
    s.particleCount.Set(c.count);
    s.Emit(dt);
    ASSERT_EQ(s.particles.Size(), c.ages.size());
    std::size_t i = 0;
    for (const auto& p : s.particles) {
      EXPECT_FLOAT_EQ(p->attributes[kAttrAge], c.ages[i]);
      // Flown for its share of the step at 100 px/s, straight up.
      EXPECT_NEAR(p->position.x, 100.0f, 1e-3f);
      EXPECT_NEAR(p->position.y, 200.0f - 100.0f * c.ages[i], 1e-3f);
      ++i;
    }
  }
}

TEST_F(BurstEmission, ALaterBatchComesAfterTheParticlesAlreadyFlying) {
  const float dt = 0.2f;
  VKI_BurstPtclSys s;
  StraightUp(s);
  s.particleCount.Set(8u);
  VKI_Timing* t = SettableTimeline(s, 0.5f, kTimelineFadingIn);
  s.Emit(dt);  // 4 particles, aged 0 to 3 dt / 4
  s.particles.Step(0.5f);
  t->value = 1.0f;
  s.Emit(dt);  // the other 4, after them
  const std::vector<float> ages = {0.5f, 0.5f + dt / 4, 0.5f + dt / 2, 0.5f + 3 * dt / 4,
                                   0.0f, dt / 4,        dt / 2,        3 * dt / 4};
  ASSERT_EQ(s.particles.Size(), ages.size());
  std::size_t i = 0;
  for (const auto& p : s.particles) EXPECT_NEAR(p->attributes[kAttrAge], ages[i++], 1e-5f) << i;
}

// Every particle takes its random numbers in a fixed order: the appearance's first, then the
// direction and the start distance (direction first without focus, distance first with it),
// particle after particle in list order. Shows with a fixed seed depend on that order.
TEST_F(BurstEmission, TheRandomDrawsComeInTheirOrder) {
  struct Case {
    const char* what;
    int focus, threeD;
  };
  const Case cases[] = {{"arc", 0, 0}, {"cone", 0, 1}, {"focus arc", 1, 0}, {"focus cone", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VKI_BurstPtclSys s;
    StraightUp(s);
    s.direction.Set(40u);
    s.direction.spread.Set(70u);
    s.startRadius.Set(30u);
    s.focus.Set(c.focus);
    s.threeD.Set(c.threeD);
    s.particleCount.Set(3u);
    crt::srand(1234);
    s.Emit(0.0f);  // a step of 0: the pre-steps move nothing
    ASSERT_EQ(s.particles.Size(), 3u);

    // The same draws by hand.
    crt::srand(1234);
    const D3DXVECTOR3 point = s.emitter.point.value;
    const D3DXVECTOR3 axis(std::cos(40.0f * D3DX_PI / 180.0f), -std::sin(40.0f * D3DX_PI / 180.0f), 0.0f);
    const D3DXVECTOR3 focus = point + axis * (30.0f / std::sin(35.0f * D3DX_PI / 180.0f));
    auto direction = [&](float lo, float hi) {
      D3DXVECTOR3 d;
      if (c.threeD) {
        RandomDirectionInCone(&d, 1.0f, lo, hi);
      } else {
        RandomDirectionInArc(&d, 1.0f, lo, hi);
      }
      return d;
    };
    auto distance = [] { return static_cast<float>(crt::rand()) / 32767.0f * 30.0f; };
    for (const auto& p : s.particles) {
      QM_SafePtr<InnerParticle> stand(new InnerParticle);
      stand->Init(point);
      s.appearance.AttachRoutines(stand, new IPR_ConstantAge(s.Lifetime()));
      D3DXVECTOR3 position, velocity;
      if (c.focus == 0) {
        const D3DXVECTOR3 d = direction(5.0f, 75.0f);
        position = point + d * distance();
        velocity = d;
      } else {
        const float r = distance();
        position = point + direction(0.0f, 360.0f) * r;
        const D3DXVECTOR3 toward = focus - position;
        D3DXVec3Normalize(&velocity, &toward);
      }
      velocity *= 100.0f;
      EXPECT_NEAR(p->position.x, position.x, 1e-3f);
      EXPECT_NEAR(p->position.y, position.y, 1e-3f);
      EXPECT_NEAR(p->position.z, position.z, 1e-3f);
      EXPECT_NEAR(p->velocity.x, velocity.x, 1e-3f);
      EXPECT_NEAR(p->velocity.y, velocity.y, 1e-3f);
      EXPECT_NEAR(p->velocity.z, velocity.z, 1e-3f);
    }
    // Nothing else was drawn.
    const int next = crt::rand();
    crt::srand(1234);
    s.Reset();
    s.Emit(0.0f);
    EXPECT_EQ(crt::rand(), next);
  }
}

TEST_F(BurstEmission, TheParticleStartsTransparentWithItsRoutinesInOrder) {
  VKI_BurstPtclSys s;
  StraightUp(s);
  s.particleCount.Set(1u);
  s.gravity.Set(20u);  // 100 px/s^2 down the screen
  // The appearance alone would start it at 80 % opacity.
  s.appearance.opacityStartFactor.Set(80u);
  s.Emit(0.1f);
  ASSERT_EQ(s.particles.Size(), 1u);
  const InnerParticle& p = *s.particles.begin()->Get();
  EXPECT_EQ(p.attributes[kAttrOpacity], 0.0f);
  EXPECT_NEAR(p.velocity.x, 0.0f, 1e-4f);
  EXPECT_NEAR(p.velocity.y, -100.0f, 1e-4f);
  EXPECT_EQ(p.acceleration, D3DXVECTOR3(0.0f, 100.0f, 0.0f));
  // Motion first, then the age with the lifetime 400 px / 100 px/s, then the envelopes.
  ASSERT_GE(p.routines.size(), 6u);
  EXPECT_NE(dynamic_cast<IPR_Kinematic*>(p.routines[0].Get()), nullptr);
  const auto* age = dynamic_cast<IPR_ConstantAge*>(p.routines[1].Get());
  ASSERT_NE(age, nullptr);
  EXPECT_FLOAT_EQ(age->lifetime, 4.0f);
  for (std::size_t i = 2; i < 6; ++i) EXPECT_NE(dynamic_cast<IPR_Increment*>(p.routines[i].Get()), nullptr) << i;
}

TEST_F(BurstEmission, DirectionsStayInsideTheSector) {
  struct Case {
    unsigned angle, spread;
    float lo, hi;
  };
  // The sector's bounds are computed in float: a spread wider than twice the angle does not
  // wrap (10 - 60 / 2 is -20, not four billion).
  const Case cases[] = {{90, 60, 60.0f, 120.0f}, {10, 60, -20.0f, 40.0f}, {0, 360, -180.0f, 180.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    VKI_BurstPtclSys s;
    StraightUp(s);
    s.direction.Set(c.angle);
    s.direction.spread.Set(c.spread);
    s.particleCount.Set(200u);
    s.Emit(0.0f);
    ASSERT_EQ(s.particles.Size(), 200u);
    float lo = 1e9f, hi = -1e9f;
    for (const auto& p : s.particles) {
      EXPECT_NEAR(D3DXVec3Length(&p->velocity), 100.0f, 1e-2f);
      float a = ScreenAngle(p->velocity);
      if (a > 180.0f + static_cast<float>(c.angle)) a -= 360.0f;
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
    EXPECT_GE(lo, c.lo - 0.01f);
    EXPECT_LE(hi, c.hi + 0.01f);
    // The draws cover the sector.
    EXPECT_LT(lo, c.lo + (c.hi - c.lo) * 0.1f);
    EXPECT_GT(hi, c.hi - (c.hi - c.lo) * 0.1f);
  }
}

TEST_F(BurstEmission, TheConeTurnsDirectionsOutOfThePlane) {
  VKI_BurstPtclSys s;
  StraightUp(s);
  s.direction.Set(0u);
  s.direction.spread.Set(90u);
  s.threeD.Set(1);
  s.particleCount.Set(100u);
  s.Emit(0.0f);
  float maxZ = 0.0f;
  for (const auto& p : s.particles) {
    EXPECT_NEAR(D3DXVec3Length(&p->velocity), 100.0f, 1e-2f);
    maxZ = std::max(maxZ, std::fabs(p->velocity.z));
  }
  // Turned about the y axis by up to half the spread.
  EXPECT_GT(maxZ, 30.0f);
  EXPECT_LE(maxZ, 100.0f * std::sin(45.0f * 3.14159265f / 180.0f) + 0.01f);
}

TEST_F(BurstEmission, WithoutFocusParticlesStartAlongTheirOwnDirection) {
  VKI_BurstPtclSys s;
  StraightUp(s);
  s.direction.spread.Set(180u);
  s.startRadius.Set(50u);
  s.particleCount.Set(50u);
  s.Emit(0.0f);
  for (const auto& p : s.particles) {
    const D3DXVECTOR3 offset = p->position - D3DXVECTOR3(100.0f, 200.0f, 0.0f);
    const float r = D3DXVec3Length(&offset);
    EXPECT_LE(r, 50.0f + 1e-3f);
    if (r > 1.0f) {
      D3DXVECTOR3 a, b;
      D3DXVec3Normalize(&a, &offset);
      D3DXVec3Normalize(&b, &p->velocity);
      EXPECT_NEAR(D3DXVec3Dot(&a, &b), 1.0f, 1e-4f);
    }
  }
}

TEST_F(BurstEmission, FocusWithoutSpreadOrRadiusFliesParallelToTheAxis) {
  struct Case {
    unsigned spread, radius;
  };
  // Without a spread there is no focus; without a start disc neither (the focus would be the
  // point itself, where every particle starts).
  const Case cases[] = {{0, 40}, {60, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spread " << c.spread << " radius " << c.radius);
    VKI_BurstPtclSys s;
    StraightUp(s);
    s.direction.Set(30u);
    s.direction.spread.Set(c.spread);
    s.focus.Set(1);
    s.startRadius.Set(c.radius);
    s.particleCount.Set(30u);
    s.Emit(0.0f);
    ASSERT_EQ(s.particles.Size(), 30u);
    const D3DXVECTOR3 axis(std::cos(30.0f * 3.14159265f / 180.0f), -std::sin(30.0f * 3.14159265f / 180.0f), 0.0f);
    const float radius = static_cast<float>(c.radius);
    float spreadOfStarts = 0.0f;
    for (const auto& p : s.particles) {
      EXPECT_NEAR(p->velocity.x, axis.x * 100.0f, 1e-3f);
      EXPECT_NEAR(p->velocity.y, axis.y * 100.0f, 1e-3f);
      const D3DXVECTOR3 offset = p->position - D3DXVECTOR3(100.0f, 200.0f, 0.0f);
      EXPECT_LE(D3DXVec3Length(&offset), radius + 1e-3f);
      spreadOfStarts = std::max(spreadOfStarts, D3DXVec3Length(&offset));
    }
    EXPECT_GE(spreadOfStarts, radius / 2.0f);  // from random spots of the start disc
  }
}

TEST_F(BurstEmission, FocusWithSpreadAimsAtTheFocus) {
  VKI_BurstPtclSys s;
  StraightUp(s);
  s.direction.Set(90u);
  s.direction.spread.Set(90u);
  s.focus.Set(1);
  s.startRadius.Set(100u);
  s.particleCount.Set(20u);
  s.Emit(0.0f);
  // 100 / sin 45 degrees above the point.
  const D3DXVECTOR3 focus(100.0f, 200.0f - 100.0f / std::sin(3.14159265f / 4.0f), 0.0f);
  for (const auto& p : s.particles) {
    const D3DXVECTOR3 toward = focus - p->position;
    D3DXVECTOR3 a, b;
    D3DXVec3Normalize(&a, &toward);
    D3DXVec3Normalize(&b, &p->velocity);
    EXPECT_NEAR(D3DXVec3Dot(&a, &b), 1.0f, 1e-4f);
    EXPECT_NEAR(D3DXVec3Length(&p->velocity), 100.0f, 1e-2f);
  }
}

TEST_F(BurstEmission, AccelerationByClass) {
  struct Case {
    const char* what;
    bool fire;
    int invert;
    D3DXVECTOR3 expected;
  };
  // Gravity 100 px/s^2; the fire's axis points up (angle 90), its invert flag changes nothing.
  const Case cases[] = {
      {"burst", false, 0, {0.0f, 100.0f, 0.0f}},
      {"burst inverted", false, 1, {0.0f, -100.0f, 0.0f}},
      {"fire", true, 0, {0.0f, -100.0f, 0.0f}},
      {"fire inverted", true, 1, {0.0f, -100.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QM_PtclFire fire;
    VKI_FontainPtclSys fountain;
    VKI_FontainPtclSys& s = c.fire ? static_cast<VKI_FontainPtclSys&>(fire) : fountain;
    StraightUp(s);
    s.gravity.Set(20u);
    s.invert.Set(c.invert);
    s.counter.rate.Set(50u);  // 10 per second
    s.Emit(0.1f);
    ASSERT_EQ(s.particles.Size(), 1u);
    const D3DXVECTOR3 acc = s.particles.begin()->Get()->acceleration;
    EXPECT_NEAR(acc.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(acc.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(acc.z, c.expected.z, 1e-4f);
  }
}

TEST_F(BurstEmission, TheFireRisesFasterAlongItsAxis) {
  QM_PtclFire fire;
  StraightUp(fire);
  fire.direction.Set(0u);  // to the right
  fire.gravity.Set(20u);
  fire.counter.rate.Set(5u);  // one per second
  fire.Emit(1.0f);
  ASSERT_EQ(fire.particles.Size(), 1u);
  InnerParticle& p = *fire.particles.begin()->Get();
  for (int i = 0; i < 10; ++i) p.Step(0.1f);
  // x = 100 + 100 t + 50 t^2 after 1 s, no fall.
  EXPECT_NEAR(p.position.x, 250.0f, 1e-2f);
  EXPECT_NEAR(p.position.y, 200.0f, 1e-3f);
  EXPECT_NEAR(p.velocity.x, 200.0f, 1e-2f);
}

TEST_F(BurstEmission, TheFountainCarriesItsRemainder) {
  VKI_FontainPtclSys s;
  StraightUp(s);  // rate 100 x 0.2 = 20 per second until read
  struct Step {
    float value, dt;
    std::size_t added;
  };
  const Step steps[] = {{1.0f, 0.5f, 10}, {0.5f, 0.5f, 5}, {1.0f, 0.03f, 0}, {1.0f, 0.03f, 1}, {0.0f, 1.0f, 0}};
  VKI_Timing* t = SettableTimeline(s);
  std::size_t total = 0;
  for (const Step& step : steps) {
    t->value = step.value;
    s.Emit(step.dt);
    total += step.added;
    EXPECT_EQ(s.particles.Size(), total) << step.value << " " << step.dt;
  }
  // The remainder is not part of the restart.
  const float carried = s.counter.accumulator;
  s.Reset();
  EXPECT_TRUE(s.particles.Empty());
  EXPECT_EQ(s.counter.accumulator, carried);
}

TEST_F(BurstEmission, ASpeedOfZeroGivesParticlesThatEndAtOnce) {
  // Travel length / 0 would make them live for ever (or NaN for a travel of 0): they live 0 s.
  for (unsigned travel : {0u, 300u}) {
    SCOPED_TRACE(travel);
    VKI_FontainPtclSys s;
    StraightUp(s);
    s.speedValue.Set(0u);
    s.travelLength.Set(travel);
    s.counter.rate.Set(500u);  // 100 per second
    EXPECT_EQ(s.Lifetime(), 0.0f);
    std::size_t most = 0;
    for (int i = 0; i < 50; ++i) {
      s.particles.Step(0.1f);
      s.Emit(0.1f);
      most = std::max(most, s.particles.Size());
      for (const auto& p : s.particles) {
        EXPECT_EQ(p->attributes[kAttrOpacity], 0.0f);
        EXPECT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y));
      }
    }
    // Only the step's own batch is ever alive.
    EXPECT_LE(most, 10u);
  }
}

TEST_F(BurstEmission, HugeCountsAreBounded) {
  // A burst larger than a step may make comes over the following steps; the system holds at
  // most its bound, a fountain too.
  VKI_BurstPtclSys burst;
  StraightUp(burst);
  burst.particleCount.Set(4000000000u);
  burst.Emit(0.1f);
  EXPECT_EQ(burst.particles.Size(), static_cast<std::size_t>(kMaxEmitPerStep));
  EXPECT_EQ(burst.emittedCount, kMaxEmitPerStep);
  for (int i = 0; i < 6; ++i) burst.Emit(0.1f);
  EXPECT_EQ(burst.particles.Size(), kMaxBurstLiveParticles);
  EXPECT_EQ(burst.emittedCount, static_cast<int>(kMaxBurstLiveParticles));

  // The emitted count stops at the int range (reached after hours of a four-billion burst).
  VKI_BurstPtclSys endless;
  StraightUp(endless);
  endless.particleCount.Set(4000000000u);
  endless.emittedCount = std::numeric_limits<int>::max() - 5;
  endless.Emit(0.1f);
  endless.Emit(0.1f);
  EXPECT_EQ(endless.particles.Size(), 5u);
  EXPECT_EQ(endless.emittedCount, std::numeric_limits<int>::max());

  VKI_FontainPtclSys fountain;
  StraightUp(fountain);
  fountain.counter.rate.Set(4000000000u);
  fountain.travelLength.Set(4000000000u);  // living for a year
  for (int i = 0; i < 6; ++i) fountain.Emit(0.2f);
  EXPECT_EQ(fountain.particles.Size(), kMaxBurstLiveParticles);
}

TEST(BurstLiveObject, HasOneEmptyBatchAndStartsEmpty) {
  crt::srand(3);
  VKI_FontainPtclSys doc;
  StraightUp(doc);
  doc.counter.rate.Set(500u);
  auto* live = static_cast<VKI_ParticleSystemMech*>(doc.CreateObject());
  ASSERT_NE(live, nullptr);
  QM_SafePtr<QM_ABObj> holder(live);
  ASSERT_EQ(live->batches.size(), 1u);
  EXPECT_EQ(live->quadCounts[0], 0u);
  auto& sys = *static_cast<VKI_FontainPtclSys*>(live->control);
  // No pre-run, whatever the timeline kind.
  EXPECT_TRUE(sys.particles.Empty());
  EXPECT_EQ(sys.emitter.point.value, D3DXVECTOR3(100.0f, 200.0f, 0.0f));
}

}  // namespace
