/*
 * Checks two particle kinds, one driven by process objects and one by step functions with
 * parameter lists, plus the saved form of a particle list. A particle owns its processes and runs
 * them in the order they were added, so an age process has to precede a fade that reads the age.
 * Expected random values are worked out by seeding the shared generator and predicting the draws,
 * which makes the number and order of draws part of the tested behaviour. Brownian motion takes
 * its region and timings from a source object, here either a fixed stub or live settings. The
 * record tests write bytes, read them back and cut them short.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../common/rand_draws.h"
#include "crt/msrand.h"
#include "engine/generator_particle.h"
#include "model/archive.h"
#include "model/archive_writer.h"

namespace {

// Records the order of process steps and returns a scripted result.
struct SpyProcess final : PProcess {
  SpyProcess(std::vector<int>* log_, int id_, bool result_) : log(log_), id(id_), result(result_) {}
  bool Step(float, PParticle&) override {
    log->push_back(id);
    return result;
  }
  // The copy keeps the same log pointer, so a cloned spy reports into the same vector as its
  // source.
  PProcess* Clone() const override { return new SpyProcess(*this); }
  std::vector<int>* log;
  int id;
  bool result;
};

// Counts live instances, to check that processes are deleted with their particle.
struct CountedProcess final : PProcess {
  explicit CountedProcess(int* live_) : live(live_) { ++*live; }
  // The copy has to count itself. A defaulted copy constructor would skip the increment while the
  // destructor still decrements, and the count would fall below zero.
  CountedProcess(const CountedProcess& o) : PProcess(o), live(o.live) { ++*live; }
  ~CountedProcess() override { --*live; }
  bool Step(float, PParticle&) override { return true; }
  PProcess* Clone() const override { return new CountedProcess(*this); }
  int* live;
};

using test_rand::Draws;

// Maps a draw from 0..32767 to 0..1 with both ends reachable; 32767 gives exactly 1.
float U(int r) { return static_cast<float>(r) / 32767.0f; }

// Serves whatever the test stored in v. Tests that call StepWith hand v over directly, while Step
// without values has to ask the source.
struct FixedSource final : BrownianSource {
  BrownianValues v;
  BrownianValues Values() const override { return v; }
};

}  // namespace

TEST(PParticle, DefaultsAndPositionConstructor) {
  PParticle a;
  const float want[kChannelCount] = {0, 1, 1, 0, 0, 1, 1, 1, 1, 1};
  for (int k = 0; k < kChannelCount; ++k) EXPECT_EQ(a.channels[k], want[k]) << k;
  EXPECT_EQ(a.position, PVec3());
  EXPECT_EQ(a.startPosition, PVec3());
  PParticle b(1, 2, 3);
  EXPECT_EQ(b.position, PVec3(1, 2, 3));
  EXPECT_EQ(b.startPosition, PVec3(1, 2, 3));
  b.position = PVec3(4, 5, 6);
  b.StoreStartPosition();
  EXPECT_EQ(b.startPosition, PVec3(4, 5, 6));
}

// Live count through the test: the source and its copy hold one counted process each, giving 2.
// The move creates and destroys none, clearing the moved-to particle leaves 1, and the copy's end
// of scope brings it to 0.
TEST(PParticle, CopyClonesProcessesAndDestructionDeletesThem) {
  int live = 0;
  {
    PParticle a(1, 2, 3);
    a.channels[7] = 9.0f;
    a.AddProcess(new CountedProcess(&live));
    a.AddProcess(new PFade(2, 0.0f, 1.0f, -1.0f));
    PParticle b(a);
    EXPECT_EQ(live, 2);
    ASSERT_EQ(b.processes.size(), 2u);
    EXPECT_NE(b.processes[0], a.processes[0]);
    EXPECT_EQ(b.channels[7], 9.0f);
    // The copy's fade is independent of the source's.
    auto* fa = static_cast<PFade*>(a.processes[1]);
    auto* fb = static_cast<PFade*>(b.processes[1]);
    // A fresh fade has remaining equal to its amount, here -1, and a finished one has 0. Finishing
    // the source's fade would show up in the copy if both pointed at one object.
    fa->remaining = 0.0f;
    EXPECT_EQ(fb->remaining, -1.0f);
    PParticle c(std::move(a));
    EXPECT_EQ(live, 2);
    EXPECT_TRUE(a.processes.empty());
    c.ClearProcesses();
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);
}

// The fade spreads -1 over ages 0 to 1, so a step of 0.25 takes off 0.25. The age process is added
// first, so the fade sees the age already advanced in the same step.
TEST(PProcess, AgeAndFadeOverFourQuarterSteps) {
  PParticle p;
  p.AddProcess(new PAgeConst(10.0f));
  // The raw pointer is kept to inspect the fade later; the particle deletes the process, so it
  // must not be deleted here.
  auto* fade = new PFade(kChOpacity, 0.0f, 1.0f, -1.0f);
  p.AddProcess(fade);
  const float want[] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (float w : want) {
    EXPECT_TRUE(p.Step(0.25f));
    EXPECT_NEAR(p.channels[kChOpacity], w, 1e-6f);
  }
  EXPECT_EQ(fade->remaining, 0.0f);
  // Done: further steps change nothing.
  p.Step(0.25f);
  EXPECT_NEAR(p.channels[kChOpacity], 0.0f, 1e-6f);
}

// The fade measures progress by the particle's age, not by dt. With nothing raising the age it
// stays at 0, and the start age of 0.5 is not reached although 2.5 seconds pass.
TEST(PProcess, FadeWithoutAnAgeProcessNeverAdvances) {
  PParticle p;
  p.AddProcess(new PFade(kChOpacity, 0.5f, 1.0f, -1.0f));
  for (int i = 0; i < 10; ++i) p.Step(0.25f);
  EXPECT_EQ(p.channels[kChOpacity], 1.0f);
}

TEST(PProcess, FadeTable) {
  struct Case {
    const char* name;
    float start, end, amount;
    std::vector<float> steps;  // dt of each step, with an age process first
    std::vector<float> want;   // channel 1 after each step (starts at 1)
  } cases[] = {
      {"future start waits, then starts from the age it finds", 1.0f, 2.0f, 1.0f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
       {1.0f, 1.0f, 1.5f, 2.0f, 2.0f}},
      {"equal ages apply the whole amount once reached", 1.0f, 1.0f, -0.5f, {0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}},
      {"a big step past the end is exact", 0.0f, 1.0f, 2.0f, {0.25f, 5.0f}, {1.5f, 3.0f}},
      {"uneven steps sum linearly", 0.0f, 1.0f, 1.0f, {0.1f, 0.3f, 0.2f}, {1.1f, 1.4f, 1.6f}},
  };
  for (const Case& c : cases) {
    PParticle p;
    // The limit of 100 lies far beyond the summed steps, so no particle dies during a case.
    p.AddProcess(new PAgeConst(100.0f));
    p.AddProcess(new PFade(kChSize, c.start, c.end, c.amount));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      p.Step(c.steps[i]);
      EXPECT_NEAR(p.channels[kChSize], c.want[i], 1e-5f) << c.name << " step " << i;
    }
  }
}

// Death comes on the step that reaches the limit, not the one after it: 4 steps of 0.5 make
// exactly 2.0. Life falls from 1 at 0.5 per second, which lasts 2 seconds, or 8 steps of 0.25.
// These step sizes are exact in binary, so rounding cannot shift the count.
TEST(PProcess, LifeAndAgeDeathSteps) {
  struct Case {
    const char* name;
    PProcess* process;
    float dt;
    int diesAtStep;
  } cases[] = {
      {"age 2.0 by 0.5", new PAgeConst(2.0f), 0.5f, 4},
      {"life at 0.5 per second by 0.5", new PLifeConst(0.5f), 0.5f, 4},
      {"life at 0.5 per second by 0.25", new PLifeConst(0.5f), 0.25f, 8},
  };
  for (const Case& c : cases) {
    PParticle p;
    p.AddProcess(c.process);
    int step = 0;
    bool alive = true;
    // The cap ends the loop if a particle never dies; the step count then fails the comparison.
    while (alive && step < 100) {
      ++step;
      alive = p.Step(c.dt);
    }
    EXPECT_EQ(step, c.diesAtStep) << c.name;
  }
}

TEST(PProcess, SpinKineticAndSteady) {
  PParticle p(10, 20, 0);
  p.AddProcess(new PSpin(2.0f));
  p.AddProcess(new PKinetic(PVec3(10, 0, 0), PVec3(0, 20, 0)));
  p.Step(0.1f);
  EXPECT_NEAR(p.channels[kChAngle], 0.2f, 1e-7f);
  EXPECT_NEAR(p.position.x, 11.0f, 1e-5f);
  // Displacement is v*t + a*t*t/2, so y gains 20 * 0.01 / 2 = 0.1 although its velocity was 0 at
  // the start of the step.
  EXPECT_NEAR(p.position.y, 20.1f, 1e-5f);
  auto* k = static_cast<PKinetic*>(p.processes[1]);
  EXPECT_NEAR(k->velocity.y, 2.0f, 1e-6f);

  // Steady changes opacity only while the life fraction is strictly between its bounds.
  struct Case { float life; bool changes; } cases[] = {
      {0.1f, false}, {0.2f, false}, {0.21f, true}, {0.5f, true}, {0.79f, true}, {0.8f, false}, {0.9f, false}};
  for (const Case& c : cases) {
    PParticle q;
    // No process here changes life, so the fraction set by hand is the one the steady process
    // compares with 0.2 and 0.8. Both bounds themselves count as outside.
    q.channels[kChLife] = c.life;
    q.AddProcess(new PSteady(kChOpacity, 0.2f, 0.8f, -1.0f));
    q.Step(0.1f);
    EXPECT_EQ(q.channels[kChOpacity] != 1.0f, c.changes) << c.life;
    if (c.changes) {
      // A rate of -1 per second over 0.1 s takes 0.1 off the starting opacity of 1.
      EXPECT_NEAR(q.channels[kChOpacity], 0.9f, 1e-6f);
    }
  }
}

TEST(PProcess, AnOutOfRangeChannelIsIgnored) {
  PParticle p;
  p.AddProcess(new PAgeConst(10.0f));
  p.AddProcess(new PFade(12, 0.0f, 1.0f, -1.0f));
  // The bounds -1 and 2 enclose a life fraction of 0 to 1, so the channel index is what keeps this
  // process from acting.
  p.AddProcess(new PSteady(-1, -1.0f, 2.0f, 1.0f));
  p.AddProcess(new PTwinkle(99, 0.0f, 1.0f, 0.0f));
  EXPECT_TRUE(p.Step(0.5f));
}

TEST(StepParticleList, EveryProcessRunsAndDeadParticlesAreRemovedInOrder) {
  std::vector<int> log;
  PParticleList list;
  for (int i = 0; i < 3; ++i) {
    PParticle p(static_cast<float>(i), 0, 0);
    const bool dies = i == 1;
    p.AddProcess(new SpyProcess(&log, i * 10 + 0, !dies));
    p.AddProcess(new SpyProcess(&log, i * 10 + 1, true));
    list.push_back(std::move(p));
  }
  StepParticleList(list, 0.1f);
  // The 11 shows that a false result does not cut the step short: the dying particle's second
  // process still runs before the particle is removed.
  EXPECT_EQ(log, (std::vector<int>{0, 1, 10, 11, 20, 21}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.front().position.x, 0.0f);
  EXPECT_EQ(list.back().position.x, 2.0f);
  // A particle without processes never dies by itself.
  PParticleList bare(1);
  for (int i = 0; i < 5; ++i) StepParticleList(bare, 1.0f);
  EXPECT_EQ(bare.size(), 1u);
}

TEST(PProcess, TwinkleDrawsInOrderAndOnlyWhenDue) {
  const std::uint32_t seed = 777;
  // Find, from this seed, both kinds of outcome by stepping until each has occurred.
  crt::SetRandState(seed);
  PParticle p;
  auto* tw = new PTwinkle(kChOpacity, 0.0f, 0.8f, 0.5f);
  p.AddProcess(tw);
  p.Step(0.3f);  // not due: no draw
  // An unchanged state proves two things: building the twinkle drew nothing, and neither did a
  // step of 0.3 against an interval of 0.5.
  EXPECT_EQ(crt::RandState(), seed);
  EXPECT_EQ(p.channels[kChOpacity], 1.0f);
  std::uint32_t state = crt::RandState();
  bool sawFlash = false, sawRest = false;
  // Sixty rounds bound the search. If one outcome fails to appear by then, the checks after the
  // loop report it.
  for (int i = 0; i < 60 && !(sawFlash && sawRest); ++i) {
    // Puts the timer past the interval, so the twinkle is due even though the step below has a dt
    // of 0.
    tw->timer = 1.0f;
    tw->interval = 0.5f;
    // Predicts the draws from the saved state. This relies on Draws leaving the shared generator
    // untouched, since the step below must begin from that same state.
    const std::vector<int> d = Draws(state, 2);
    p.Step(0.0f);
    // A first draw divisible by 3 means a flash: the opacity lands between 0.8 and 1.2 and the
    // next interval is a short 0.2. Otherwise the opacity is the plain 0.8 and the second draw
    // picks an interval from 0.2 to 2.5.
    if (d[0] % 3 == 0) {
      sawFlash = true;
      EXPECT_FLOAT_EQ(p.channels[kChOpacity], 0.8f * (U(d[1]) * 0.5f + 1.0f));
      EXPECT_FLOAT_EQ(tw->interval, 0.2f);
    } else {
      sawRest = true;
      EXPECT_FLOAT_EQ(p.channels[kChOpacity], 0.8f);
      EXPECT_FLOAT_EQ(tw->interval, U(d[1]) * 2.3f + 0.2f);
    }
    EXPECT_EQ(tw->timer, 0.0f);
    // Exactly two draws either way.
    crt::SetRandState(state);
    crt::rand();
    crt::rand();
    EXPECT_EQ(crt::RandState(), ([&] { std::uint32_t s = state; for (int k = 0; k < 2; ++k) s = s * 214013u + 2531011u; return s; })());
    state = crt::RandState();
  }
  EXPECT_TRUE(sawFlash);
  EXPECT_TRUE(sawRest);
}

// The order decides which field gets which number, so swapping two draws would change the motion
// produced by a given seed. Velocities span -100..100 and the timer spans 1..5.
TEST(PBrownian, ConstructionDrawsYThenXThenTimer) {
  const std::uint32_t seed = 4242;
  const std::vector<int> d = Draws(seed, 3);
  crt::SetRandState(seed);
  FixedSource src;
  PBrownian b(&src);
  EXPECT_FLOAT_EQ(b.velocity.y, U(d[0]) * 200.0f - 100.0f);
  EXPECT_FLOAT_EQ(b.velocity.x, U(d[1]) * 200.0f - 100.0f);
  EXPECT_EQ(b.velocity.z, 0.0f);
  EXPECT_FLOAT_EQ(b.timer, 1.0f + U(d[2]) * 4.0f);
  EXPECT_EQ(b.inside, 1);
  EXPECT_EQ(b.steeringLeft, 0.0f);
}

TEST(PBrownian, OutsideSteersTowardTheCentreOnceUntilTheSteeringEnds) {
  FixedSource src;
  // After the region bounds come the scale S = 1, the heading interval H = 10 and the steering
  // time T = 1.
  src.v = BrownianValues{0, 0, 100, 100, 1.0f, 10.0f, 1.0f};
  crt::SetRandState(99);
  PBrownian b(&src);
  b.timer = 100.0f;  // no heading change during the test
  b.velocity = PVec3(0, 0, 0);
  PParticle p(-50, 50, 0);  // left of the region: the centre lies straight to the right
  b.StepWith(0.1f, p, src.v);
  EXPECT_EQ(b.inside, 0);
  // acceleration (d * 100 - v) / T with d = (1, 0, 0)
  EXPECT_NEAR(b.acceleration.x, 100.0f, 1e-4f);
  EXPECT_NEAR(b.acceleration.y, 0.0f, 1e-4f);
  EXPECT_NEAR(b.steeringLeft, 0.9f, 1e-6f);
  const PVec3 a0 = b.acceleration;
  // Moving on while outside: the steering goes on unchanged, no new one is computed.
  p.position.y = 10.0f;  // now the centre would lie in another direction
  // The y of 10 would tilt a freshly computed direction, so an unchanged acceleration shows that
  // the running steering was kept.
  b.StepWith(0.1f, p, src.v);
  EXPECT_EQ(b.acceleration, a0);
  EXPECT_NEAR(b.steeringLeft, 0.8f, 1e-6f);
  // With the two steps above this makes ten steps of 0.1 s, the whole steering time of 1.
  for (int i = 0; i < 8; ++i) b.StepWith(0.1f, p, src.v);
  // After T seconds the steering ends; the next step outside computes a new one.
  EXPECT_EQ(b.acceleration, PVec3());
  b.StepWith(0.1f, p, src.v);
  EXPECT_NE(b.acceleration, PVec3());
}

// A new heading draws the timer first and then y and x, whereas construction draws the timer last.
TEST(PBrownian, InsideNewHeadingDrawsTimerThenYThenX) {
  FixedSource src;
  src.v = BrownianValues{0, 0, 100, 100, 2.0f, 1.0f, 0.5f};
  crt::SetRandState(5);
  PBrownian b(&src);
  // Less than the step of 0.1, so the timer runs out and a new heading is chosen within this step.
  b.timer = 0.05f;
  b.velocity = PVec3(10, 0, 0);
  PParticle p(50, 50, 0);
  const std::vector<int> d = Draws(crt::RandState(), 3);
  b.StepWith(0.1f, p, src.v);
  // The new interval lies between 0.5 and 1.5 times H, and the current step is not subtracted from
  // it.
  EXPECT_FLOAT_EQ(b.timer, 0.5f * 1.0f + U(d[0]) * (1.5f - 0.5f));
  const float ty = U(d[1]) * 200.0f - 100.0f;
  const float tx = U(d[2]) * 200.0f - 100.0f;
  // The heading draw sets the acceleration, then the step spends 0.1 s of the steering time.
  const float ax = (tx - 10.0f) / 0.5f, ay = ty / 0.5f;
  EXPECT_FLOAT_EQ(b.acceleration.x, ax);
  EXPECT_FLOAT_EQ(b.acceleration.y, ay);
  EXPECT_NEAR(b.steeringLeft, 0.4f, 1e-6f);
  // Displacement scaled by S.
  EXPECT_NEAR(p.position.x, 50.0f + (10.0f * 0.1f + ax * 0.005f) * 2.0f, 1e-4f);
  EXPECT_NEAR(b.velocity.x, 10.0f + ax * 0.1f, 1e-4f);
}

// Covers two possible divisions by zero: the steering time in (target - v) / T, and the length of
// the vector to the centre when the particle is already there.
TEST(PBrownian, ZeroSteeringTimeAndDegenerateRegionStayFinite) {
  FixedSource src;
  src.v = BrownianValues{50, 50, 50, 50, 1.0f, 0.0f, 0.0f};
  crt::SetRandState(3);
  PBrownian b(&src);
  PParticle p(50, 50, 0);  // exactly on the centre of a point region, T = 0, H = 0
  for (int i = 0; i < 50; ++i) {
    b.Step(0.05f, p);
    ASSERT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y)) << i;
    ASSERT_TRUE(std::isfinite(b.velocity.x) && std::isfinite(b.acceleration.x)) << i;
  }
  // T = 0 takes the target velocity at once: outside, it heads for the centre at speed 100.
  PBrownian c(&src);
  c.timer = 100.0f;
  // The centre (50, 50) lies straight along +y from here, so the target velocity is (0, 100, 0).
  PParticle q(50, 0, 0);
  c.StepWith(0.01f, q, src.v);
  EXPECT_NEAR(c.velocity.y, 100.0f, 1e-4f);
  EXPECT_EQ(c.acceleration, PVec3());
}

TEST(OriginParticle, DefaultsAndStepFunctions) {
  OriginParticle p;
  EXPECT_EQ(p.lifeLeft, -1.0f);
  EXPECT_EQ(p.velocity, PVec3(0, -200, 0));
  EXPECT_EQ(p.size, 100.0f);
  EXPECT_EQ(p.opacity, 1.0f);

  p.lifeLeft = 2.0f;
  p.position = PVec3(0, 0, 0);
  p.velocity = PVec3(10, 0, 0);
  p.acceleration = PVec3(0, 20, 0);
  p.axisA = PVec3(1, 0, 0);
  p.axisB = PVec3(0, 2, 0);
  p.AddStep(ParticleStepKinematic, {});
  p.AddStep(ParticleStepGrow, {50.0f});
  p.AddStep(ParticleStepFadeIn, {1.0f, 1.5f});
  p.AddStep(ParticleStepFadeOut, {2.0f, 0.5f});
  p.AddStep(ParticleStepRotate, {900.0f});
  p.RunSteps(0.1f);
  EXPECT_NEAR(p.position.x, 1.0f, 1e-6f);
  EXPECT_NEAR(p.position.y, 0.1f, 1e-6f);
  EXPECT_NEAR(p.velocity.y, 2.0f, 1e-6f);
  // Growth of 50 per second over 0.1 s adds 5 to the default size of 100.
  EXPECT_NEAR(p.size, 105.0f, 1e-5f);
  // Opacity is not clamped at 1. The fade-out stays idle because life 2.0 is not below its
  // threshold of 0.5.
  EXPECT_NEAR(p.opacity, 1.1f, 1e-6f);  // fading in: life 2.0 > 1.5
  // 90 degrees about z: (1, 0) -> (0, 1) and (0, 2) -> (-2, 0).
  EXPECT_NEAR(p.axisA.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.axisA.y, 1.0f, 1e-6f);
  EXPECT_NEAR(p.axisB.x, -2.0f, 1e-6f);
  EXPECT_NEAR(p.axisB.y, 0.0f, 1e-6f);

  OriginParticle q;
  q.lifeLeft = 0.2f;
  q.AddStep(ParticleStepFadeIn, {1.0f, 1.5f});
  q.AddStep(ParticleStepFadeOut, {2.0f, 0.5f});
  q.RunSteps(0.1f);
  // Life 0.2 is under both thresholds, so the fade-in is idle and the fade-out takes 2.0 * 0.1
  // from 1.
  EXPECT_NEAR(q.opacity, 0.8f, 1e-6f);  // fading out only, once per step
  // Too few parameters: nothing happens.
  OriginParticle r;
  r.AddStep(ParticleStepGrow, {});
  r.AddStep(ParticleStepFadeIn, {1.0f});
  r.RunSteps(1.0f);
  EXPECT_EQ(r.size, 100.0f);
  EXPECT_EQ(r.opacity, 1.0f);
}

TEST(ParticleListRecord, PositionsRoundTripAndNothingElse) {
  PParticleList src;
  src.emplace_back(1.5f, -2.0f, 3.25f);
  src.emplace_back(10.0f, 20.0f, 0.0f);
  src.back().channels[kChOpacity] = 0.25f;
  src.back().AddProcess(new PSpin(1.0f));
  QM_IOF_W w;
  SaveParticleList(w, src);
  // A 4-byte count followed by three 4-byte floats per particle. The opacity and the spin set
  // above add no bytes.
  EXPECT_EQ(w.Bytes().size(), 4u + 2u * 12u);

  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_R<ResourceBuffer> r(&buf);
  PParticleList dst;
  dst.emplace_back(7.0f, 7.0f, 7.0f);  // loading appends
  LoadParticleList(r, dst);
  ASSERT_EQ(dst.size(), 3u);
  auto it = std::next(dst.begin());
  EXPECT_EQ(it->position, PVec3(1.5f, -2.0f, 3.25f));
  // Loading sets the position alone; the start position keeps its default until it is stored
  // separately.
  EXPECT_EQ(it->startPosition, PVec3());
  ++it;
  EXPECT_EQ(it->position, PVec3(10.0f, 20.0f, 0.0f));
  EXPECT_EQ(it->channels[kChOpacity], 1.0f);
  EXPECT_TRUE(it->processes.empty());
  EXPECT_EQ(buf.Remaining(), 0u);
}

TEST(ParticleListRecord, ZeroNegativeAndOversizedCounts) {
  struct Case {
    int count;
    int floats;
    bool fails;
  };
  // A negative count loads nothing and leaves the following 12 bytes unread. A count of 2 with
  // data for one particle fails, and so does a huge count backed by data for two.
  const Case cases[] = {{0, 0, false}, {-5, 3, false}, {2, 3, true}, {0x7FFFFFFF, 6, true}};
  for (const Case& c : cases) {
    QM_IOF_W w;
    w.WriteInt(c.count);
    for (int i = 0; i < c.floats; ++i) w.WriteFloat(1.0f);
    ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
    QM_IOF_R<ResourceBuffer> r(&buf);
    PParticleList list(1);
    if (c.fails) {
      EXPECT_THROW(LoadParticleList(r, list), DocumentError) << c.count;
    } else {
      LoadParticleList(r, list);
      EXPECT_EQ(list.size(), 1u) << c.count;
      EXPECT_EQ(buf.Remaining(), static_cast<std::size_t>(c.floats) * 4u) << c.count;
    }
    // Applies to the failing cases too: a refused record must not leave the list grown by
    // everything it could read.
    EXPECT_LE(list.size(), 2u);
  }
}

TEST(PBrownian, SettingsAreReadAtEveryStep) {
  MediaQuad region;
  region.corner0.value = D3DXVECTOR3(0, 0, 0);
  region.corner3.value = D3DXVECTOR3(100, 50, 0);
  // The view is value * factor, so 100, 200 and 50 become 1, 2 and 0.5.
  UINTSclaleTo<float> scale(100, 0.01f, 0.0f), interval(200, 0.01f, 0.0f), steering(50, 0.01f, 0.0f);
  BrownianSettings settings(region, scale, interval, steering);
  BrownianValues v = settings.Values();
  EXPECT_EQ(v.xmin, 0.0f);
  EXPECT_EQ(v.ymin, 0.0f);
  EXPECT_EQ(v.xmax, 100.0f);
  EXPECT_EQ(v.ymax, 50.0f);
  EXPECT_FLOAT_EQ(v.scale, 1.0f);
  EXPECT_FLOAT_EQ(v.headingInterval, 2.0f);
  EXPECT_FLOAT_EQ(v.steeringTime, 0.5f);
  scale.Set(300);
  // The same settings object gives the new value, so it refers to the caller's scale instead of
  // holding a copy.
  EXPECT_FLOAT_EQ(settings.Values().scale, 3.0f);

  // A particle far outside steers toward the centre at once.
  crt::SetRandState(3);
  PParticle p(500, 25, 0);
  // The process keeps a pointer to settings, which is declared before the particle and so outlives
  // it.
  p.AddProcess(new PBrownian(&settings));
  p.Step(0.01f);
  auto* b = static_cast<PBrownian*>(p.processes[0]);
  EXPECT_EQ(b->inside, 0);
  // The steering starts with the full 0.5 s, and the step that starts it already spends its own
  // 0.01 s.
  EXPECT_FLOAT_EQ(b->steeringLeft, 0.5f - 0.01f);
}

TEST(ParticleListRecord, EveryTruncationIsRefusedWithoutPartialParticles) {
  PParticleList src;
  src.emplace_back(1.0f, 2.0f, 3.0f);
  src.emplace_back(4.0f, 5.0f, 6.0f);
  QM_IOF_W w;
  SaveParticleList(w, src);
  const std::vector<BYTE>& bytes = w.Bytes();
  // Tries lengths 0 to 27 of the 28 bytes. Length 16 ends exactly after the first particle, and
  // even that whole particle must not stay in the list.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ResourceBuffer buf(bytes.data(), n);
    QM_IOF_R<ResourceBuffer> r(&buf);
    PParticleList list;
    EXPECT_THROW(LoadParticleList(r, list), DocumentError) << n;
    EXPECT_TRUE(list.empty()) << n;
  }
}
