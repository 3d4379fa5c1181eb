/*
 * Checks particles whose behaviour is a list of shared routines, together with the conditions,
 * actions and oscillation settings that feed those routines. A particle step resets the
 * multipliers and runs the routines in order until one returns false, at which point the list
 * drops the particle. Routines talk to each other through the particle's attributes and
 * multipliers, so their order matters. Particles and routines sit behind counted pointers, so
 * copied lists and outside holders refer to the same objects. Random phases and seeds are checked
 * by reseeding the shared generator and repeating the draw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "crt/msrand.h"
#include "engine/inner_particle.h"
#include "engine/oscillation_routine.h"
#include "model/archive.h"
#include "model/archive_writer.h"

namespace {

// Builds a concrete routine and wraps it in the base-class pointer that AddRoutine takes, which
// saves spelling out the conversion at each use.
template <class R, class... A>
QM_SafePtr<InnerParticleRoutine> Routine(A... args) {
  return QM_SafePtr<InnerParticleRoutine>(new R(args...));
}

// Records that it ran, and returns a scripted result.
struct SpyRoutine final : InnerParticleRoutine {
  SpyRoutine(std::vector<int>* log_, int id_, bool result_ = true) : log(log_), id(id_), result(result_) {}
  bool Step(float, InnerParticle&) override {
    log->push_back(id);
    return result;
  }
  std::vector<int>* log;
  int id;
  bool result;
};

// Appends a spy to the particle it steps, once.
struct AppendingRoutine final : InnerParticleRoutine {
  explicit AppendingRoutine(std::vector<int>* log_) : log(log_) {}
  bool Step(float, InnerParticle& p) override {
    // Grows the routine list while the particle is walking it, so the walk has to survive an
    // append. The done flag keeps later steps from adding more spies.
    if (!done) p.AddRoutine(QM_SafePtr<InnerParticleRoutine>(new SpyRoutine(log, 99)));
    done = true;
    return true;
  }
  std::vector<int>* log;
  bool done = false;
};

struct RecordingAction final : RoutineAction {
  bool Act(InnerParticle& self, QM_SafePtr<InnerParticle>& other) override {
    // Uses flags as a particle's id, and -1 stands for an empty pointer.
    pairs.emplace_back(self.flags, other.Get() != nullptr ? other->flags : -1);
    return result;
  }
  std::vector<std::pair<int, int>> pairs;
  bool result = true;
};

InnerParticle At(float x, float y) {
  InnerParticle p;
  p.Init(D3DXVECTOR3(x, y, 0.0f));
  return p;
}

}  // namespace

TEST(InnerParticle, InitSetsEveryFieldButTheFreeAttribute) {
  InnerParticle p;
  // These three fields get values that differ from what Init writes, so a field that Init skips
  // can be told from one it sets.
  p.attributes[kAttrFree] = 7.0f;
  p.flags = 3;
  p.multipliers[1] = 5.0f;
  p.Init(D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(p.position, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(p.velocity, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(p.acceleration, D3DXVECTOR3(0, 0, 0));
  const float attrs[4] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.attributes[i], attrs[i]) << i;
  EXPECT_EQ(p.attributes[kAttrFree], 7.0f);
  for (float m : p.multipliers) EXPECT_EQ(m, 1.0f);
  EXPECT_EQ(p.uvScale[0], 1.0f);
  EXPECT_EQ(p.uvScale[1], 1.0f);
  EXPECT_EQ(p.uvOffset[0], 0.0f);
  EXPECT_EQ(p.flags, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(p.transform.m[r][c], r == c ? 1.0f : 0.0f);
}

// Ages run 0.4, 0.8 and 1.2 against a limit of 1.0. The age routine comes first, so its false
// result on the third step stops the particle before the spy is reached.
TEST(InnerParticle, LivesUntilTheAgeRoutineEndsItAndLaterRoutinesSkipThatStep) {
  std::vector<int> log;
  InnerParticleList list;
  QM_SafePtr<InnerParticle>& e = list.Spawn(D3DXVECTOR3(0, 0, 0));
  e->AddRoutine(Routine<IPR_ConstantAge>(1.0f));
  e->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new SpyRoutine(&log, 1)));
  // Held by value as a second owner, so the survivor can be identified after the other entry has
  // gone.
  QM_SafePtr<InnerParticle> other = list.Spawn(D3DXVECTOR3(5, 0, 0));  // no routines: lives on
  list.Step(0.4f);
  list.Step(0.4f);
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_EQ(log, (std::vector<int>{1, 1}));
  list.Step(0.4f);  // age 1.2: removed, the spy does not run
  EXPECT_EQ(log, (std::vector<int>{1, 1}));
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_TRUE(list.begin()->SharesWith(other));
}

TEST(InnerParticle, MultipliersResetEachStepAndAppendedRoutinesRunTheSameStep) {
  std::vector<int> log;
  InnerParticle p = At(0, 0);
  // Start and end factors are both 0.5, so the multiplier is halved whatever the age is.
  p.AddRoutine(Routine<IPR_IncrementM>(1, 0.5f, 0.5f, 0.0f, 1.0f));
  p.AddRoutine(QM_SafePtr<InnerParticleRoutine>(new AppendingRoutine(&log)));
  EXPECT_TRUE(p.Step(0.1f));
  EXPECT_EQ(p.multipliers[1], 0.5f);
  EXPECT_EQ(log, (std::vector<int>{99}));
  EXPECT_TRUE(p.Step(0.1f));
  EXPECT_EQ(p.multipliers[1], 0.5f);  // reset to 1, then halved once more
  // One new entry for the second step: the spy added earlier ran again and no second spy was
  // appended.
  EXPECT_EQ(log, (std::vector<int>{99, 99}));
  p.ClearRoutines();
  EXPECT_TRUE(p.routines.empty());
}

TEST(InnerParticle, ReleasingTheLastHolderDeletesTheRoutines) {
  QM_SafePtr<InnerParticleRoutine> shared(new IPR_Kinematic());
  {
    QM_SafePtr<InnerParticle> p(new InnerParticle());
    p->AddRoutine(shared);
    // One holder is the test's own pointer and the other is the particle's list. Deleting the
    // particle releases its share, and the routine lives on through the first.
    EXPECT_EQ(shared.UseCount(), 2);
  }
  EXPECT_EQ(shared.UseCount(), 1);
}

TEST(IPR_Kinematic, MovesWithVelocityAndAcceleration) {
  InnerParticle p = At(0, 0);
  p.velocity = D3DXVECTOR3(10, 0, 0);
  p.acceleration = D3DXVECTOR3(0, 20, 0);
  IPR_Kinematic k;
  EXPECT_TRUE(k.Step(0.1f, p));
  EXPECT_FLOAT_EQ(p.position.x, 1.0f);
  // The move uses the velocity from before the step plus a*t*t/2, giving 20 * 0.01 / 2 = 0.1.
  // Moving by the updated velocity of 2 would give 0.2 instead.
  EXPECT_FLOAT_EQ(p.position.y, 0.1f);
  EXPECT_EQ(p.position.z, 0.0f);
  EXPECT_FLOAT_EQ(p.velocity.x, 10.0f);
  EXPECT_FLOAT_EQ(p.velocity.y, 2.0f);
}

// The rate carries the sign and the budget limits the size of the total change. With rate -1,
// start age 1 and budget 0.5, age 1.4 gives 0.6, while age 1.8 would give 0.2 but is held at 0.5.
// An infinite rate spends the whole budget at the first age past the start, and a zero budget
// changes nothing.
TEST(IPR_Increment, ChangesLinearlyFromTheStartAgeUntilTheBudgetIsSpent) {
  struct Case {
    float rate, budget;
    std::vector<float> ages;
    std::vector<float> want;  // attribute 2 after each age
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {-1.0f, 0.5f, {0.5f, 1.0f, 1.2f, 1.4f, 1.8f, 2.0f}, {1.0f, 1.0f, 0.8f, 0.6f, 0.5f, 0.5f}},
      {inf, 0.5f, {0.5f, 1.1f, 1.5f}, {1.0f, 1.5f, 1.5f}},
      {2.0f, 0.0f, {1.5f, 2.0f}, {1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    InnerParticle p = At(0, 0);
    IPR_Increment inc(kAttrOpacity, 1.0f, c.budget, c.rate);
    for (std::size_t i = 0; i < c.ages.size(); ++i) {
      // The age is set by hand and the step gets a dt of 0, so the change must come from the
      // difference between ages.
      p.attributes[kAttrAge] = c.ages[i];
      EXPECT_TRUE(inc.Step(0.0f, p));
      EXPECT_NEAR(p.attributes[kAttrOpacity], c.want[i], 1e-6f) << "rate " << c.rate << " age " << c.ages[i];
    }
  }
}

TEST(IPR_IncrementM, MultipliesByStartMeanAndEnd) {
  IPR_IncrementM m(2, 0.2f, 1.0f, 2.0f, 4.0f);
  // Age 1 lies before the span from 2 to 4 and gives 0.2, age 3 is its middle and gives (0.2 +
  // 1.0) / 2 = 0.6, and age 5 lies past it and gives 1.0.
  const float ages[] = {1.0f, 3.0f, 5.0f};
  const float want[] = {0.2f, 0.6f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    InnerParticle p = At(0, 0);
    p.attributes[kAttrAge] = ages[i];
    // Starting from 2 instead of 1 tells multiplying from assigning: the middle case has to end at
    // 1.2, not 0.6.
    p.multipliers[2] = 2.0f;
    m.Step(0.0f, p);
    EXPECT_FLOAT_EQ(p.multipliers[2], 2.0f * want[i]) << ages[i];
  }
}

// An offset of 0.5 with an amplitude of 0.5 spans exactly 0 to 1. Two seconds at frequency 5 cover
// 10 radians, more than a full turn, so both extremes are passed.
TEST(IPR_Harmonic, SwingsBetweenZeroAndOneWithTheDefaultSetting) {
  IPR_Harmonic h(1, 0.0f, 0.5f, 5.0f, 0.5f);
  InnerParticle p = At(0, 0);
  float lo = 2.0f, hi = -2.0f;
  for (int i = 0; i < 200; ++i) {
    // The routine multiplies into this slot, and without the reset the factors of successive steps
    // would pile up.
    p.multipliers[1] = 1.0f;
    h.Step(0.01f, p);
    lo = std::min(lo, p.multipliers[1]);
    hi = std::max(hi, p.multipliers[1]);
  }
  EXPECT_NEAR(h.time, 2.0f, 1e-4f);
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, 0.01f);
  EXPECT_GT(hi, 0.99f);
}

TEST(IPR_Perlin, SeedsFromOneDrawAndMultipliesByTheNoise) {
  crt::SetRandState(12345);
  // The remainder is at most 32766, so r * r + 2 still fits in a 32-bit int.
  const int r = crt::rand() % 32767;
  crt::SetRandState(12345);
  IPR_Perlin pr(2, 0.25f, 3.0f, 1.0f);
  ASSERT_TRUE(pr.noise);
  EXPECT_EQ(pr.noise->seed, r * r + 2);
  EXPECT_EQ(pr.noise->octaves, 3);
  EXPECT_EQ(pr.noise->persistence, 0.5);
  EXPECT_EQ(pr.noise->frequency, 3.0);
  EXPECT_EQ(pr.noise->amplitude, 0.5);
  InnerParticle p = At(0, 0);
  pr.Step(0.5f, p);
  // The time moves on before the noise is sampled, so the first step of 0.5 reads the noise at 0.5
  // and not at 0.
  const float want = static_cast<float>(pr.noise->Eval(0.5, 0.0) * 0.5) + 0.25f;
  EXPECT_EQ(p.multipliers[2], want);
  EXPECT_TRUE(std::isfinite(p.multipliers[2]));
}

TEST(Conditions, CrossQuadIsTrueOutsideTheCentredQuadOnly) {
  // Corners as a centred quad lays them out: (-,-), (-,+), (+,-), (+,+).
  const D3DXVECTOR3 c0(0, 0, 0), c1(0, 10, 0), c2(20, 0, 0), c3(20, 10, 0);
  PRC_CrossQuad q(c0, c1, c2, c3);
  EXPECT_EQ(q.conditions.size(), 4u);
  struct Case {
    float x, y;
    bool outside;
  };
  // Crossing one edge is enough to be outside, as (10, -1) shows. Points on an edge or a corner,
  // such as (20, 5) and (0, 0), still count as inside.
  const Case cases[] = {{10, 5, false}, {10, -1, true}, {21, 5, true}, {10, 11, true}, {-1, 5, true}, {20, 5, false}, {0, 0, false}};
  for (const Case& c : cases) {
    InnerParticle p = At(c.x, c.y);
    EXPECT_EQ(q.Test(0.0f, p), c.outside) << c.x << "," << c.y;
  }
}

TEST(Conditions, CrossQuadFromACentredMediaQuad) {
  MediaQuad quad;
  const D3DXVECTOR3 centre(10, 20, 0);
  // Width 4 and height 2 around (10, 20) cover x from 8 to 12 and y from 19 to 21, so the two
  // outer points miss by 0.1.
  quad.SetCentered(&centre, 4, 2);
  PRC_CrossQuad q(quad);
  InnerParticle in = At(10, 20), left = At(7.9f, 20), below = At(10, 21.1f);
  EXPECT_FALSE(q.Test(0.0f, in));
  EXPECT_TRUE(q.Test(0.0f, left));
  EXPECT_TRUE(q.Test(0.0f, below));
}

TEST(Conditions, EmptyOrNeverActsAndDieKills) {
  InnerParticle p = At(0, 0);
  IPR_InteractionRoutine never;
  // An OR with no members is false, so the action is not reached and the particle stays alive.
  never.SetCondition(new PRC_OR());
  never.SetAction(new PRA_Die());
  EXPECT_TRUE(never.Step(0.1f, p));

  IPR_InteractionRoutine die;
  // The line value is 1*x + 0*y - 5, and the condition holds while it is negative: -5 at x = 0,
  // but 1 at x = 6.
  die.SetCondition(new PRC_CrossLine(1.0f, 0.0f, -5.0f));  // true while x < 5
  die.SetAction(new PRA_Die());
  EXPECT_FALSE(die.Step(0.1f, p));
  InnerParticle far = At(6, 0);
  EXPECT_TRUE(die.Step(0.1f, far));
}

TEST(Conditions, AParticleMovesUntilItLeavesTheQuad) {
  InnerParticleList list;
  QM_SafePtr<InnerParticle>& e = list.Spawn(D3DXVECTOR3(5, 5, 0));
  e->velocity = D3DXVECTOR3(10, 0, 0);
  e->AddRoutine(Routine<IPR_Kinematic>());
  auto* inter = new IPR_InteractionRoutine();
  inter->SetCondition(new PRC_CrossQuad(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(20, 0, 0),
                                        D3DXVECTOR3(20, 10, 0)));
  inter->SetAction(new PRA_Die());
  // Added after the movement, so the test sees the position already moved in this step. In the
  // other order the particle would last one step longer.
  e->AddRoutine(QM_SafePtr<InnerParticleRoutine>(inter));
  int steps = 0;
  while (!list.Empty() && steps < 100) {
    list.Step(0.25f);
    ++steps;
  }
  // x runs 7.5, 10, ..., 20 (inside, on the edge) and 22.5 (outside) at the seventh step.
  EXPECT_EQ(steps, 7);
}

TEST(InnerParticleList, ResizeAndEmptyEntries) {
  InnerParticleList list;
  list.Spawn(D3DXVECTOR3(0, 0, 0));
  list.Resize(3);
  EXPECT_EQ(list.Size(), 3u);
  // Growing the list pads it with empty pointers instead of creating particles.
  EXPECT_FALSE(list.entries.back());
  list.Step(0.1f);  // entries without a particle are passed over
  EXPECT_EQ(list.Size(), 3u);
  list.Resize(0);
  EXPECT_TRUE(list.Empty());
}

// Copying a list copies the pointers, so a change made to a particle through one list is visible
// through the other.
TEST(InnerParticleList, CopiesShareTheParticles) {
  InnerParticleList a;
  a.Spawn(D3DXVECTOR3(1, 0, 0));
  InnerParticleList b = a;
  EXPECT_TRUE(b.begin()->SharesWith(*a.begin()));
  EXPECT_EQ(a.begin()->UseCount(), 2);
}

TEST(InnerParticleList, MergeOverlappingSortsByTopAndActsOnOverlapsOnly) {
  InnerParticleList list;
  auto add = [&list](float x, float y, float size, int id) {
    QM_SafePtr<InnerParticle>& e = list.Spawn(D3DXVECTOR3(x, y, 0));
    e->attributes[kAttrSize] = size;
    e->flags = id;
  };
  // scale 2: half side = size.
  add(0, 50, 1, 3);   // top 49
  add(0, 10, 2, 1);   // top 8
  add(1, 11, 1, 2);   // top 10: overlaps 1
  add(30, 11, 1, 4);  // top 10, far in x: no overlap
  RecordingAction rec;
  list.MergeOverlapping(2.0f, rec);
  std::vector<int> order;
  for (auto& e : list) order.push_back(e->flags);
  // Entries 2 and 4 both have their top at 10 and keep the order in which they were added.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
  // The particle with the higher top acts as self and the later one is passed as other. Entry 4
  // shares the height range but sits near x = 30, so it pairs with none.
  EXPECT_EQ(rec.pairs, (std::vector<std::pair<int, int>>{{1, 2}}));

  // An action returning false stops the inner walk for that particle.
  InnerParticleList l2;
  for (int i = 0; i < 3; ++i) {
    QM_SafePtr<InnerParticle>& e = l2.Spawn(D3DXVECTOR3(0, static_cast<float>(i), 0));
    e->attributes[kAttrSize] = 4.0f;
    e->flags = i;
  }
  RecordingAction stop;
  stop.result = false;
  l2.MergeOverlapping(1.0f, stop);
  // All three squares overlap, so a true result would also have produced the pair (0, 2). The
  // false result ends the walk for particle 0 but does not keep particle 1 from starting its own.
  EXPECT_EQ(stop.pairs, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
}

TEST(OscillationSetting, AttachDrawsOnlyWhereTheModeNeeds) {
  struct Case {
    int mode;
    unsigned int frequency;
    int draws;
    std::size_t routines;
  };
  // Modes other than 1 and 2 attach nothing and draw nothing. Mode 1 at frequency 0 still attaches
  // its routine but skips the draw, because the random phase is turned into a time by dividing by
  // the frequency.
  const Case cases[] = {{0, 50, 0, 0}, {1, 50, 1, 1}, {1, 0, 0, 1}, {2, 50, 1, 1}, {7, 50, 0, 0}};
  for (const Case& c : cases) {
    OscillationSetting s;
    s.mode.value = c.mode;
    s.frequency.Set(c.frequency);
    crt::SetRandState(99);
    InnerParticle p = At(0, 0);
    AttachOscillationRoutine(s, 1, p);
    std::uint32_t want = 99;
    // Advances the expected state once per draw, so comparing states counts the draws exactly.
    for (int i = 0; i < c.draws; ++i) want = want * 214013u + 2531011u;
    EXPECT_EQ(crt::RandState(), want) << "mode " << c.mode;
    EXPECT_EQ(p.routines.size(), c.routines) << "mode " << c.mode;
  }
}

TEST(OscillationSetting, HarmonicPhaseAndNoiseAmplitude) {
  OscillationSetting s;  // frequency view 5, amplitude view 0.5
  s.mode.value = 1;
  crt::SetRandState(5);
  const int r = crt::rand();
  crt::SetRandState(5);
  InnerParticle p = At(0, 0);
  AttachOscillationRoutine(s, 2, p);
  auto* h = dynamic_cast<IPR_Harmonic*>(p.routines.at(0).Get());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->index, 2);
  // The draw picks a phase between 0 and 2 pi, and dividing by the frequency gives the start time
  // at which frequency * time equals that phase.
  EXPECT_FLOAT_EQ(h->time, (static_cast<float>(r) / 32767.0f * 6.2831855f) / 5.0f);
  EXPECT_FLOAT_EQ(h->offset, 0.5f);
  EXPECT_FLOAT_EQ(h->frequency, 5.0f);
  EXPECT_FLOAT_EQ(h->amplitude, 0.5f);

  s.mode.value = 2;
  // A state whose next draw is 32767: r 0, seed 2.
  crt::SetRandState(1);
  // The variable trails the generator by one draw, so when the loop stops it holds the state from
  // which 32767 comes next. 32767 % 32767 is 0, the smallest value r can take.
  std::uint32_t before = crt::RandState();
  while (crt::rand() != 32767) before = crt::RandState();
  crt::SetRandState(before);
  AttachOscillationRoutine(s, 1, p);
  // Index 1, because the harmonic routine attached earlier still occupies index 0.
  auto* n = dynamic_cast<IPR_Perlin*>(p.routines.at(1).Get());
  ASSERT_NE(n, nullptr);
  EXPECT_FLOAT_EQ(n->offset, 0.5f);
  EXPECT_DOUBLE_EQ(n->noise->amplitude, 1.0);  // 2a
  // The index passed here is 1 and the seed is still 2, so the added 2 is a constant and not the
  // index.
  EXPECT_EQ(n->noise->seed, 2);
}

TEST(OscillationSetting, RecordRoundTripsAndLoadNotifiesTheViews) {
  OscillationSetting src;
  src.amplitude.Set(40);
  src.frequency.Set(30);
  src.mode.value = 2;
  QM_IOF_W w;
  SaveOscillationSetting(w, src);
  // Three 4-byte values. The scaled views are not stored and have to be worked out again on
  // loading.
  EXPECT_EQ(w.Bytes().size(), 12u);
  ResourceBuffer buf(w.Bytes().data(), w.Bytes().size());
  QM_IOF_R<ResourceBuffer> r(&buf);
  OscillationSetting dst;
  LoadOscillationSetting(r, dst);
  EXPECT_EQ(dst.amplitude.value, 40u);
  // A fresh setting has other values, so 0.2 and 3.0 appear only if loading also refreshes the
  // views and not just the raw numbers.
  EXPECT_FLOAT_EQ(dst.amplitude.scaled, 0.2f);
  EXPECT_EQ(dst.frequency.value, 30u);
  EXPECT_FLOAT_EQ(dst.frequency.scaled, 3.0f);
  EXPECT_EQ(dst.mode.value, 2);
  // Truncated: a document error, never a read past the bytes.
  ResourceBuffer shortBuf(w.Bytes().data(), 6);
  // Six bytes hold the first value and half of the second, so the failure comes in the middle of a
  // field.
  QM_IOF_R<ResourceBuffer> rs(&shortBuf);
  OscillationSetting bad;
  EXPECT_THROW(LoadOscillationSetting(rs, bad), DocumentError);
}
