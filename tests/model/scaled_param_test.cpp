// Scaled parameters: views computed in single precision, the byte view of a transparency, the
// speed clock, defaults and copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "model/scaled_param.h"
#include "model/value_types.h"
#include "tests/model/param_probe.h"

namespace {

std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Expected views are the single-precision results, bit for bit: computing the product in double
// and rounding once would give the neighbouring float in the marked cases.
TEST(UINTSclaleTo, FloatViewTable) {
  struct Case {
    const char* what;
    float scale;
    float offset;
    unsigned int value;
    float view;
  };
  const Case cases[] = {
      {"time 250", 0.01f, 0.0f, 250, 2.5f},
      {"time 10 (double would give 0x1.99999ap-4)", 0.01f, 0.0f, 10, 0x1.999998p-4f},
      {"jitter 0", -0.01f, 1.0f, 0, 1.0f},
      {"jitter 100", -0.01f, 1.0f, 100, 0.0f},
      {"jitter 30 (double would give 0x1.666666p-1)", -0.01f, 1.0f, 30, 0x1.666668p-1f},
      {"frequency 9 (double would give 0x1.cccccc p-1)", 0.1f, 0.0f, 9, 0x1.cccccep-1f},
      {"frequency 50", 0.1f, 0.0f, 50, 5.0f},
      {"amplitude 100", 0.005f, 0.0f, 100, 0.5f},
      {"largest value, converted as unsigned", 1.0f, 0.0f, 0xFFFFFFFFu, 4294967296.0f},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    UINTSclaleTo<float> p(tc.value, tc.scale, tc.offset);
    EXPECT_EQ(Bits(p.scaled), Bits(tc.view));
    // The same view follows a notifying set from another value.
    UINTSclaleTo<float> q(7, tc.scale, tc.offset);
    q.Set(tc.value);
    EXPECT_EQ(Bits(q.scaled), Bits(tc.view));
  }
}

TEST(UINTSclaleTo, ByteViewOfTransparency) {
  // Transparencies beyond 100 % clamp to alpha 0 instead of wrapping to a nearly opaque byte.
  struct Case {
    unsigned int transparency;
    BYTE alpha;
  };
  const Case cases[] = {{0, 255},   {1, 252},   {33, 170}, {50, 127},         {99, 2},
                        {100, 0},   {101, 0},   {200, 0},  {4000000000u, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& tc : cases) {
    SmartColorAlpha c;
    c.transparency.Set(tc.transparency);
    EXPECT_EQ(c.Alpha(), tc.alpha) << tc.transparency;
  }
  // A view above 255 saturates as well.
  UINTSclaleTo<unsigned char> big(300, 1.0f, 0.0f);
  EXPECT_EQ(big.scaled, 255);
}

TEST(UINTSclaleTo, ViewFollowsNotifyingSetsAndScaleChangesOnly) {
  TimeParam t;
  EXPECT_EQ(t.value, 0u);
  EXPECT_EQ(t.scaled, 0.0f);
  t.Set(150);
  EXPECT_EQ(t.Seconds(), 1.5f);
  t.value = 300;  // direct store: the view waits for a recompute
  EXPECT_EQ(t.Seconds(), 1.5f);
  t.Recompute();
  EXPECT_EQ(t.Seconds(), 3.0f);
  t.SetScale(0.02f, 1.0f);
  EXPECT_EQ(t.Seconds(), 7.0f);
}

TEST(UINTSclaleTo, BoundToItselfAfterItsUndoControl) {
  UINTSclaleTo<float> p(4, 2.0f, 0.0f);
  ASSERT_EQ(p.ControlCount(), 2u);
  EXPECT_EQ(p.ControlAt(0), &p.UndoControl());
  EXPECT_EQ(p.ControlAt(1), static_cast<MediaControl*>(&p));
  // Undo restores the value and the view follows.
  p.PushHistory();
  p.Set(5);
  EXPECT_EQ(p.scaled, 10.0f);
  p.Undo();
  EXPECT_EQ(p.value, 4u);
  EXPECT_EQ(p.scaled, 8.0f);
}

TEST(UINTSclaleTo, CopyCarriesValueScaleOffsetWithFreshControls) {
  VKI_JitterMediaPrm j;
  Probe probe("probe", nullptr);
  probe.Attach(&j);
  j.Set(25);
  j.SetScale(-0.02f, 1.0f);
  j.PushHistory();
  VKI_JitterMediaPrm copy(j);
  EXPECT_EQ(copy.value, 25u);
  EXPECT_EQ(copy.scale, -0.02f);
  EXPECT_EQ(copy.offset, 1.0f);
  EXPECT_EQ(copy.scaled, j.scaled);
  EXPECT_EQ(copy.ControlCount(), 2u);  // its undo control and itself
  EXPECT_TRUE(copy.UndoControl().History().Empty());

  // Assignment copies value, scale and offset; the view is recomputed from them.
  TimeParam a, b;
  b.SetScale(1.0f, 0.0f);
  b.Set(50);
  a = b;
  EXPECT_EQ(a.value, 50u);
  EXPECT_EQ(a.scale, 1.0f);
  EXPECT_EQ(a.Seconds(), 50.0f);
}

TEST(UINTSclaleTo, SubclassDefaults) {
  MediaSpeedParam speed;
  EXPECT_EQ(speed.value, 1u);
  EXPECT_EQ(speed.scaled, 1.0f);
  EXPECT_EQ(speed.UndoControl().Saved(), 1u);  // the default was stored with a notification

  VKI_JitterMediaPrm j;
  EXPECT_EQ(j.value, 0u);
  EXPECT_EQ(j.scaled, 1.0f);

  VKI_JitterParam jp;
  EXPECT_EQ(jp.scaled, 0.0f);
  EXPECT_EQ(jp.reduction.scaled, 1.0f);
  jp.reduction.Set(50);
  EXPECT_EQ(jp.reduction.scaled, 0.5f);

  OscillationSetting osc;
  EXPECT_EQ(osc.mode.value, 0);
  EXPECT_EQ(osc.frequency.value, 50u);
  EXPECT_EQ(osc.frequency.scaled, 5.0f);
  EXPECT_EQ(osc.amplitude.value, 100u);
  EXPECT_EQ(osc.amplitude.scaled, 0.5f);

  MediaFloat<unsigned int> mf(3);
  EXPECT_EQ(mf.scaled, 3.0f);
}

TEST(MediaSpeedParam, ClockAdvance) {
  struct Case {
    const char* what;
    unsigned int speed;
    float lastTime;
    float t;
    float step;
    float lastAfter;
  };
  const Case cases[] = {
      {"a long gap is limited to 0.2 s", 1, 9.5f, 10.0f, 0.2f, 10.0f},
      {"scaled by the speed", 3, 9.5f, 10.0f, 3.0f * 0.2f, 10.0f},
      {"a short step", 2, 9.5f, 9.6f, 2.0f * (9.6f - 9.5f), 9.6f},
      {"time running backwards restarts the clock", 1, 9.5f, 5.0f, 0.0f, 5.0f},
      {"speed 0 stands still", 0, 1.0f, 1.1f, 0.0f, 1.1f},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    MediaSpeedParam s;
    s.Set(tc.speed);
    s.lastTime = tc.lastTime;
    s.localTime = 1.0f;
    s.Advance(tc.t);
    EXPECT_EQ(s.step, tc.step);
    EXPECT_EQ(s.localTime, 1.0f + tc.step);
    EXPECT_EQ(s.lastTime, tc.lastAfter);
  }
}

TEST(MediaSpeedParam, CopyCarriesTheClock) {
  MediaSpeedParam s;
  s.Set(2);
  s.Advance(0.1f);
  s.Advance(0.15f);
  MediaSpeedParam c(s);
  EXPECT_EQ(c.value, 2u);
  EXPECT_EQ(c.scaled, 2.0f);
  EXPECT_EQ(c.step, s.step);
  EXPECT_EQ(c.localTime, s.localTime);
  EXPECT_EQ(c.lastTime, s.lastTime);
  EXPECT_EQ(c.ControlCount(), 2u);
}

}  // namespace

namespace {

TEST(PerSecondCounter, RateViewAndCopiedEmissionTime) {
  PerSecondCounter rate;
  EXPECT_EQ(rate.value, 0u);
  EXPECT_EQ(rate.scaled, 0.0f);
  EXPECT_EQ(rate.lastEmission, 0.0f);
  rate.Set(25);
  rate.lastEmission = 1.5f;
  PerSecondCounter copy(rate);
  EXPECT_EQ(copy.scaled, 25.0f);
  EXPECT_EQ(copy.lastEmission, 1.5f);
  PerSecondCounterRnd rnd;
  EXPECT_EQ(rnd.scale, 1.0f);
}

}  // namespace
