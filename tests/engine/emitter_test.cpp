/*
 * Checks how many particles a counter releases per time step and where each geometry places them.
 * Random positions are compared with predicted ones: a test sets the generator to a known state,
 * works out the coming draws separately, and checks both the positions and the state left behind,
 * which fixes the order and the number of draws. Where a particular draw is wanted, a search runs
 * the recurrence backwards to a state that yields it. The generator's state and the screen size
 * query are global, so tests set them before relying on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../common/rand_draws.h"
#include "crt/msrand.h"
#include "engine/emitter.h"
#include "model/ab_obj.h"

namespace {

using test_rand::Draws;

std::uint32_t After(std::uint32_t state, int draws) {
  for (int i = 0; i < draws; ++i) state = state * 214013u + 2531011u;
  return state;
}

float U(int r) { return static_cast<float>(r) / 32767.0f; }

// A state whose next two draws are (a, b); b < 0 leaves the second draw free. A draw is bits
// 16 to 30 of the next state, so the free bits of that state are searched and the state
// before it is found by inverting the step.
std::uint32_t StateDrawing(int a, int b) {
  // 214013 is odd, so its inverse modulo 2^32 exists, and an odd number is its own inverse in the
  // lowest 3 bits. Each round doubles the correct bits, from 3 to 6, 12, 24 and 48, so five rounds
  // more than cover 32.
  std::uint32_t inv = 214013u;  // Newton's iteration for the inverse modulo 2^32
  for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
  // The first draw fixes 15 of the 32 bits, which leaves the low 16 and bit 31: 2^17 candidates. A
  // given second draw keeps about one in 32768, some four of them, so a match is likely but not
  // certain and the search can end in the failure below.
  for (std::uint32_t free = 0; free < (1u << 17); ++free) {
    const std::uint32_t s1 = (static_cast<std::uint32_t>(a) << 16) | (free & 0xFFFFu) | ((free >> 16) << 31);
    const std::uint32_t s2 = After(s1, 1);
    if (b >= 0 && static_cast<int>((s2 >> 16) & 0x7FFFu) != b) continue;
    const std::uint32_t s0 = (s1 - 2531011u) * inv;
    const std::vector<int> d = Draws(s0, 2);
    if (d[0] == a && (b < 0 || d[1] == b)) return s0;
  }
  ADD_FAILURE() << "no state found";
  return 1;
}

std::vector<D3DXVECTOR3> Positions(const InnerParticleList& list) {
  std::vector<D3DXVECTOR3> out;
  for (const auto& e : list) out.push_back(e->position);
  return out;
}

}  // namespace

TEST(VKI_EvenImitter, TwentyPerSecondInStepsOfThirtyMilliseconds) {
  VKI_EvenImitter c;
  EXPECT_FLOAT_EQ(c.rate.scaled, 20.0f);
  std::vector<int> got;
  int total = 0;
  for (int i = 0; i < 12; ++i) {
    got.push_back(c.Count(0.03f));
    total += got.back();
  }
  // Each step adds 0.03 * 20 = 0.6 of a particle and carries the fraction. By hand step 5 reaches
  // exactly 1, but the expected count is 0 because the float sum lies just below; that particle
  // comes one step later.
  EXPECT_EQ(got, (std::vector<int>{0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(total, 7);
  // Over a long run nothing is lost.
  for (int i = 0; i < 988; ++i) total += c.Count(0.03f);
  EXPECT_NEAR(total, 600, 1);
}

TEST(VKI_EvenImitter, WholeStepsZeroRateAndCopies) {
  VKI_EvenImitter c;
  EXPECT_EQ(c.Count(0.1f), 2);
  EXPECT_NEAR(c.accumulator, 0.0f, 1e-6f);

  VKI_EvenImitter off;
  // The accumulator holds seconds, not particles; at rate 0 no time is worth a particle, and the
  // carried time is neither spent nor added to.
  off.rate.Set(0);
  off.accumulator = 0.3f;
  EXPECT_EQ(off.Count(1.0f), 0);
  EXPECT_EQ(off.accumulator, 0.3f);

  VKI_EvenImitter a;
  a.Count(0.04f);  // 0.8 of a particle carried
  VKI_EvenImitter b(a);
  EXPECT_EQ(b.accumulator, a.accumulator);
  EXPECT_FLOAT_EQ(b.rate.scaled, 20.0f);
  EXPECT_EQ(b.Count(0.02f), 1);
}

TEST(VKI_EvenImitter, HostileRatesAndStepsAreBounded) {
  VKI_EvenImitter c;
  c.rate.Set(0xFFFFFFFFu);  // about 8.6e8 per second
  EXPECT_EQ(c.Count(0.2f), kMaxEmitPerStep);
  EXPECT_LT(c.accumulator * c.rate.scaled, 1.0e6f);  // the excess is dropped, not carried
  EXPECT_LE(c.Count(0.2f), kMaxEmitPerStep);

  VKI_EvenImitter inf;
  // A step that is not finite is ignored and must not enter the accumulator, or later counts would
  // be spoilt; the normal step at the end still gives 2.
  EXPECT_EQ(inf.Count(std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(inf.accumulator, 0.0f);
  EXPECT_EQ(inf.Count(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(inf.Count(0.1f), 2);
}

TEST(Emitters, PointAndZeroCount) {
  VKI_PointImitter point;
  point.point.value = D3DXVECTOR3(3, 4, 5);
  crt::SetRandState(7);
  InnerParticleList l = point.Generate(3);
  EXPECT_EQ(crt::RandState(), 7u);
  EXPECT_EQ(Positions(l), (std::vector<D3DXVECTOR3>(3, D3DXVECTOR3(3, 4, 5))));
  for (const auto& e : l) {
    EXPECT_TRUE(e->routines.empty());
    EXPECT_EQ(e->attributes[kAttrSize], 1.0f);
    EXPECT_EQ(e.UseCount(), 1);
  }
  EXPECT_TRUE(point.Generate(0).Empty());
  EXPECT_TRUE(point.Generate(-4).Empty());

  VKI_RectImitter rect;
  EXPECT_TRUE(rect.Generate(0).Empty());
  EXPECT_EQ(crt::RandState(), 7u);
}

TEST(Emitters, CircleDrawsLengthThenAngle) {
  VKI_CircleImitter c;
  c.point.value = D3DXVECTOR3(100, 100, 0);
  c.diameter = 20.0f;
  // Draw 32767 gives the full length, 20 / 2 = 10, and draw 0 the angle 0, so the particle lands
  // at x = 110.
  crt::SetRandState(StateDrawing(32767, 0));
  InnerParticleList l = c.Generate(1);
  ASSERT_EQ(l.Size(), 1u);
  EXPECT_NEAR(l.begin()->Get()->position.x, 110.0f, 1e-4f);
  EXPECT_NEAR(l.begin()->Get()->position.y, 100.0f, 1e-4f);

  // General draws: len = r0 / 32767 * d / 2, angle = r1 / 32767 * 360, (len cos, -len sin).
  const std::uint32_t s = 2024;
  const std::vector<int> d = Draws(s, 4);
  crt::SetRandState(s);
  l = c.Generate(2);
  EXPECT_EQ(crt::RandState(), After(s, 4));
  std::vector<D3DXVECTOR3> pos = Positions(l);
  for (int i = 0; i < 2; ++i) {
    const float len = U(d[2 * i]) * 20.0f / 2.0f;
    const double a = U(d[2 * i + 1]) * 360.0 * 3.14159265358979 / 180.0;
    EXPECT_NEAR(pos[i].x, 100.0 + len * std::cos(a), 1e-3) << i;
    EXPECT_NEAR(pos[i].y, 100.0 - len * std::sin(a), 1e-3) << i;
    EXPECT_EQ(pos[i].z, 0.0f);
  }

  // Diameter 0: at the point, still two draws a particle.
  c.diameter = 0.0f;
  crt::SetRandState(s);
  l = c.Generate(3);
  EXPECT_EQ(crt::RandState(), After(s, 6));
  for (const D3DXVECTOR3& p : Positions(l)) {
    EXPECT_NEAR(p.x, 100.0f, 1e-5f);
    EXPECT_NEAR(p.y, 100.0f, 1e-5f);
  }
}

TEST(Emitters, SectorIsCentredOnItsAngle) {
  VKI_SectorImitter s;
  s.point.value = D3DXVECTOR3(100, 100, 0);
  s.length.value = 10;
  s.direction.value = 90;
  s.direction.spread.value = 0;
  crt::SetRandState(StateDrawing(32767, -1));
  InnerParticleList l = s.Generate(1);
  // 90 degrees points up on the screen.
  EXPECT_NEAR(l.begin()->Get()->position.x, 100.0f, 1e-4f);
  EXPECT_NEAR(l.begin()->Get()->position.y, 90.0f, 1e-4f);

  // Spread 0: on the ray at random distances up to the length.
  crt::SetRandState(31);
  for (const D3DXVECTOR3& p : Positions(s.Generate(20))) {
    EXPECT_NEAR(p.x, 100.0f, 1e-4f);
    EXPECT_LE(p.y, 100.0f + 1e-4f);
    EXPECT_GE(p.y, 90.0f - 1e-4f);
  }

  // A spread wider than twice the angle: the range runs below 0 degrees (no unsigned wrap).
  s.direction.value = 0;
  s.direction.spread.value = 90;
  const std::uint32_t st = 555;
  const std::vector<int> d = Draws(st, 2);
  crt::SetRandState(st);
  const D3DXVECTOR3 p = Positions(s.Generate(1))[0];
  const float len = U(d[0]) * 10.0f;
  const double a = (U(d[1]) * 90.0f - 45.0f) * 3.14159265358979 / 180.0;
  EXPECT_NEAR(p.x, 100.0 + len * std::cos(a), 1e-3);
  EXPECT_NEAR(p.y, 100.0 - len * std::sin(a), 1e-3);
  // The angle lies within 45 degrees either side of 0, and cos 45 is about 0.707, so x gains at
  // least 0.7 of the length.
  EXPECT_GE(p.x, 100.0f + len * 0.7f);
}

TEST(Emitters, RectangleDrawsYBeforeXAndFillsInvertedCorners) {
  VKI_RectImitter r;
  r.area.corner0.value = D3DXVECTOR3(10, 20, 3);
  r.area.corner3.value = D3DXVECTOR3(0, 0, 3);  // left of and above corner 0
  const std::uint32_t st = 9001;
  const std::vector<int> d = Draws(st, 10);
  crt::SetRandState(st);
  InnerParticleList l = r.Generate(5);
  EXPECT_EQ(crt::RandState(), After(st, 10));
  std::vector<D3DXVECTOR3> pos = Positions(l);
  ASSERT_EQ(pos.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // The extent is signed, corner 3 minus corner 0, so inverted corners need no swap: draw 0
    // gives y = 20 and draw 32767 gives y = 0.
    EXPECT_FLOAT_EQ(pos[i].y, U(d[2 * i]) * (0.0f - 20.0f) + 20.0f) << i;
    EXPECT_FLOAT_EQ(pos[i].x, U(d[2 * i + 1]) * (0.0f - 10.0f) + 10.0f) << i;
    EXPECT_EQ(pos[i].z, 0.0f);
    EXPECT_GE(pos[i].x, 0.0f);
    EXPECT_LE(pos[i].x, 10.0f);
    EXPECT_GE(pos[i].y, 0.0f);
    EXPECT_LE(pos[i].y, 20.0f);
  }
}

TEST(Emitters, ParticleImitterEmitsTheCountersNumberAtTheGeometry) {
  ParticleImitter<VKI_PointImitter> e;
  e.geometry.point.value = D3DXVECTOR3(1, 1, 0);
  EXPECT_EQ(e.Emit(0.1f).Size(), 2u);
  EXPECT_EQ(e.Emit(0.01f).Size(), 0u);
  // The 0.01 s step left 0.2 of a particle; 0.045 s adds 0.9, and 1.1 gives one.
  EXPECT_EQ(e.Emit(0.045f).Size(), 1u);
}

namespace {

struct CountingControl final : MediaControl {
  void OnParamChanged(MediaControl*) override { ++calls; }
  int calls = 0;
};

bool FakeScreen(float* w, float* h) {
  *w = 800.0f;
  *h = 600.0f;
  return true;
}

}  // namespace

TEST(Emitters, CenterOnScreenAssignsWithoutTellingOtherControls) {
  VKI_PointImitter p;
  p.point.value = D3DXVECTOR3(1, 2, 3);
  CountingControl spy;
  p.point.AddControl(&spy);
  SetScreenSizeQuery(&FakeScreen);
  p.CenterOnScreen();
  // The query is global, so it is taken back before later tests run.
  SetScreenSizeQuery(nullptr);
  EXPECT_EQ(p.point.value, D3DXVECTOR3(400, 300, 0));
  EXPECT_EQ(spy.calls, 0);
  p.point.RemoveControl(&spy);
}
