// The values the perspective, stretch and corvane warps give their effects over tables of
// modes, times and timeline values, read from a recording effect on a layer that counts draws.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shaderfx/corvane_fx.h"
#include "shaderfx/perspective_fx.h"
#include "shell/render_context.h"
#include "tests/common/fx_counting_layer.h"
#include "tests/common/fx_records.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using fx_test::RecordingEffect;
using test_fx::CountingLayer;
using test_fx::FixedTimeline;
using test_fx::Record;
constexpr float kEps = 1e-5f;

TEST(WarpParams, PerspectiveOverModesAndLimits) {
  struct Case {
    int mode;
    unsigned upper, lower;  // 0.002 each
    float g;
    float angle;  // the expected tilt
    float m;      // the larger limit
  };
  const float a04 = 0.4f;
  for (const Case c : {
           Case{0, 0, 0, 1.0f, 0.0f, 0.0f},      // no limits: nothing, whatever the mode
           Case{3, 0, 0, 1.0f, 0.0f, 0.0f},
           Case{0, 200, 0, 1.0f, 1.0f, a04},     // mode 0 holds the upper limit
           Case{0, 200, 100, 0.5f, 0.5f, a04},   // ... the lower one set aside
           Case{1, 200, 100, 1.0f, -1.0f, 0.2f},  // mode 1 the lower one, taken negative
           Case{-7, 200, 100, 1.0f, -1.0f, 0.2f},  // a negative mode acts as 1
           Case{5, 200, 100, 1.0f, 0.25f, a04},   // no wave: (a - b) / 2 of the relative limits
       }) {
    SCOPED_TRACE(c.mode * 1000 + c.upper + c.lower);
    QM_PerspectiveFX fx;
    fx.upperLimit.Set(c.upper);
    fx.lowerLimit.Set(c.lower);
    fx.gain.Set(1);  // 10
    fx.waveMode.value = c.mode;
    const PerspectiveParams p = fx.Params(c.g);
    EXPECT_NEAR(p.amplitude, (std::fabs(std::cos(c.angle)) - 1.0f) * c.m, kEps);
    EXPECT_NEAR(p.pAmplitude, std::sin(c.angle) * 10.0f * c.m * 10.0f, 1e-4f);
  }
  // The example: mode 0, upper 0.4, timeline 1: -0.18388 and sin 1 x c x 4.
  QM_PerspectiveFX fx;
  fx.upperLimit.Set(200);
  fx.gain.Set(3);
  const PerspectiveParams p = fx.Params(1.0f);
  EXPECT_NEAR(p.amplitude, -0.18388f, 1e-5f);
  EXPECT_NEAR(p.pAmplitude, std::sin(1.0f) * 30.0f * 4.0f, 1e-4f);
}

TEST(WarpParams, PerspectiveSwingsWithTheWave) {
  // Equal limits: the relative limits are 1 and the tilt is the wave itself.
  QM_PerspectiveFX fx;
  fx.upperLimit.Set(100);
  fx.lowerLimit.Set(100);
  fx.waveMode.value = kWaveSine;
  struct Step {
    float t;
    float angle;
  };
  for (const Step s : {Step{0.0f, 0.0f}, Step{1.5707964f, 1.0f}, Step{4.712389f, -1.0f}}) {
    fx.speed.localTime = s.t;
    EXPECT_NEAR(fx.Params(1.0f).pAmplitude, std::sin(s.angle) * 0.0f, kEps) << "no gain";
    EXPECT_NEAR(fx.Params(1.0f).amplitude, (std::fabs(std::cos(s.angle)) - 1.0f) * 0.2f, kEps) << s.t;
  }
  fx.waveMode.value = kWaveTriangle;
  fx.speed.localTime = 0.0f;  // the triangle starts at its bottom: the lower limit
  EXPECT_NEAR(fx.Params(1.0f).amplitude, (std::cos(1.0f) - 1.0f) * 0.2f, kEps);
}

TEST(WarpParams, PerspectiveRenderSetsLinesAndAmounts) {
  QM_PerspectiveFX fx;
  fx.upperLimit.Set(200);
  fx.gain.Set(1);
  fx.centre.value = D3DXVECTOR3(400.0f, 200.0f, 0.0f);
  fx.timing.SetTimeline(new FixedTimeline(1.0f));
  RenderContext context;
  context.pictureSize[0] = 800.0f;
  context.pictureSize[1] = 400.0f;
  SetCurrentRenderContext(&context);
  fx.UpdateLines();
  CountingLayer layer(800, 400);
  RecordingEffect* e = Record(fx);
  fx.Render(&layer);
  SetCurrentRenderContext(nullptr);
  EXPECT_EQ(e->floats["Center"], (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(e->floats["Scale"].size(), 4u);
  for (const char* name : {"Ln", "Lt", "t", "n"}) EXPECT_TRUE(e->floats.count(name)) << name;
  EXPECT_NEAR(e->floats["amplitude"][0], -0.18388f, 1e-5f);
  EXPECT_NEAR(e->floats["p_amplitude"][0], std::sin(1.0f) * 40.0f, 1e-4f);
  EXPECT_EQ(e->techniques.back(), "Main");
  EXPECT_EQ(layer.draws, 0) << "drawn over its grid, which was never built here";
  fx.fullScreen.value = 1;
  fx.Render(&layer);
  EXPECT_EQ(e->techniques.back(), "MainFX");
  EXPECT_EQ(layer.draws, 1);
}

TEST(WarpParams, StretchAmplitudeOverModesAndTimes) {
  struct Case {
    int mode;
    unsigned upper, lower;  // 0.01 each
    float t, g;
    float amplitude;
  };
  for (const Case c : {
           Case{0, 0, 30, 0.0f, 0.5f, -0.15f},   // mode 0: the lower limit, negated
           Case{1, 30, 0, 0.0f, 0.5f, 0.15f},    // mode 1: the upper limit
           Case{-2, 30, 0, 0.0f, 1.0f, 0.3f},    // a negative mode acts as 1
           Case{5, 30, 10, 0.0f, 1.0f, 0.1f},    // no wave: (a - b) / 2
           Case{kWaveSine, 30, 10, 1.5707964f, 1.0f, 0.3f},   // the sine at its top: a
           Case{kWaveSine, 30, 10, 4.712389f, 1.0f, -0.1f},   // at its bottom: -b
           Case{kWaveTriangle, 30, 10, 0.0f, 1.0f, -0.1f},    // the triangle starts at -b
           Case{kWaveTriangle, 30, 10, 3.1415927f, 0.5f, 0.15f},  // half a cycle on: a
       }) {
    SCOPED_TRACE(c.mode * 10 + c.t);
    QM_StretchFX fx;
    fx.waveMode.value = c.mode;
    fx.upperLimit.Set(c.upper);
    fx.lowerLimit.Set(c.lower);
    fx.timing.SetTimeline(new FixedTimeline(c.g));
    fx.speed.localTime = c.t;
    fx.Update(0.0f);  // a first call: no step
    EXPECT_NEAR(fx.amplitude, c.amplitude, kEps);
    CountingLayer layer(64, 64);
    RecordingEffect* e = Record(fx);
    fx.Render(&layer);
    EXPECT_NEAR(e->floats["amplitude"][0], c.amplitude, kEps);
    EXPECT_EQ(e->floats.count("p_amplitude"), 0u);
  }
  // The noise swings about the middle of the limits by its own value.
  QM_StretchFX fx;
  fx.waveMode.value = kWaveNoise;
  fx.upperLimit.Set(30);
  fx.lowerLimit.Set(10);
  for (int k = 0; k < 20; ++k) {
    fx.speed.localTime = 0.37f * k;
    fx.Update(0.0f);
    EXPECT_NEAR(fx.amplitude, fx.WaveValue(kWaveNoise) * 0.2f + 0.1f, kEps) << k;
  }
}

TEST(WarpParams, CorvaneShiftRunsOneCyclePerTwoPiSeconds) {
  struct Case {
    float t;
    float shift;
  };
  for (const Case c : {Case{0.0f, 0.0f}, Case{3.1415927f, 0.5f}, Case{6.2831855f, 0.0f}, Case{1.5707964f, 0.25f},
                       Case{9.424778f, 0.5f}}) {
    EXPECT_NEAR(CorvaneShift(c.t), c.shift, kEps) << c.t;
    QM_CorvaneRadial fx;
    fx.speed.localTime = c.t;
    CountingLayer layer(64, 64);
    RecordingEffect* e = Record(fx);
    fx.Render(&layer);
    EXPECT_NEAR(e->floats["Shift"][0], c.shift, kEps) << c.t;
    EXPECT_EQ(e->order.back(), "Shift") << "the cycle position is set last";
  }
  // The clock: a second of slide time at speed 10 (factor 1) moves a second along.
  QM_CorvaneLinear fx;
  fx.speed.Set(10);
  for (int k = 0; k <= 10; ++k) fx.Update(0.1f * k);
  EXPECT_NEAR(fx.speed.localTime, 1.0f, 1e-5f);
}

TEST(WarpParams, CorvaneLinearDirectionIsTheVectorTimesTheAmount) {
  struct Case {
    unsigned angle;
    float x, y;
  };
  for (const Case c : {Case{0, 0.1f, 0.0f}, Case{90, 0.0f, -0.1f}, Case{180, -0.1f, 0.0f}, Case{270, 0.0f, 0.1f}}) {
    QM_CorvaneLinear fx;
    fx.magnitude.Set(50);  // 0.1
    fx.direction.Set(c.angle);
    CountingLayer layer(64, 64);
    RecordingEffect* e = Record(fx);
    fx.Render(&layer);
    ASSERT_EQ(e->floats["Direction"].size(), 2u);
    EXPECT_NEAR(e->floats["Direction"][0], c.x, kEps) << c.angle;
    EXPECT_NEAR(e->floats["Direction"][1], c.y, kEps) << c.angle;
    EXPECT_EQ(e->floats["Scale"].size(), 4u);
  }
}

TEST(WarpParams, CorvaneRadialAmplitudeByAxisAndCentreByPicture) {
  for (int axis : {0, 1, -1, 2}) {
    QM_CorvaneRadial fx;
    fx.amplitude.Set(40);  // 0.2
    fx.axisMode.value = axis;
    fx.centre.value = D3DXVECTOR3(250.0f, 100.0f, 0.0f);
    RenderContext context;
    context.pictureSize[0] = 1000.0f;
    context.pictureSize[1] = 500.0f;
    SetCurrentRenderContext(&context);
    CountingLayer layer(64, 64);  // the context's picture size counts
    RecordingEffect* e = Record(fx);
    fx.Render(&layer);
    SetCurrentRenderContext(nullptr);
    EXPECT_EQ(e->floats["Center"], (std::vector<float>{0.25f, 0.2f}));
    const float a = fx.amplitude.scaled;
    const std::vector<float> expected = axis == 0 ? std::vector<float>{0.0f, a} : std::vector<float>{a, 0.0f};
    EXPECT_EQ(e->floats["Amplitude"], expected) << axis;
  }
}

TEST(WarpParams, CentreWithoutAPictureSizeIsFinite) {
  QM_CorvaneVortical fx;
  fx.centre.value = D3DXVECTOR3(32.0f, 16.0f, 0.0f);
  RenderContext context;  // no picture yet
  SetCurrentRenderContext(&context);
  float c[2];
  CountingLayer layer(64, 32);
  fx.CentreParam(&layer, c);
  EXPECT_EQ(c[0], 0.5f) << "the layer's picture stands in";
  EXPECT_EQ(c[1], 0.5f);
  CountingLayer empty(0, 0);
  fx.CentreParam(&empty, c);
  EXPECT_EQ(c[0], 0.0f) << "no size: 0, not infinite";
  EXPECT_EQ(c[1], 0.0f);
  SetCurrentRenderContext(nullptr);
}

TEST(WarpParams, CorvaneVorticalMatricesAndReverse) {
  QM_CorvaneVortical fx;
  fx.ellipseAngle.value = 90;
  fx.ellipseDeform.Set(250);
  fx.amplitude.Set(20);  // 0.1
  CountingLayer layer(64, 64);
  RecordingEffect* e = Record(fx);
  fx.Render(&layer);
  const std::vector<float> plus = e->floats["r_matrix2"];
  const std::vector<float> minus = e->floats["r_matrix3"];
  ASSERT_EQ(plus.size(), 16u);
  ASSERT_EQ(minus.size(), 16u);
  const float rows[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(plus[i], rows[i], 1e-6f) << i;
    EXPECT_NEAR(minus[(i % 4) * 4 + i / 4], rows[i], 1e-6f) << "the transpose at " << i;
  }
  EXPECT_FLOAT_EQ(e->floats["ElipsDeform"][0], 0.25f);
  struct Case {
    int reverse;
    float amplitude;
  };
  for (const Case c : {Case{0, 0.1f}, Case{1, -0.1f}, Case{2, 0.1f}, Case{-1, 0.1f}}) {
    fx.reverse.value = c.reverse;
    fx.Render(&layer);
    EXPECT_FLOAT_EQ(e->floats["Amplitude"][0], c.amplitude) << c.reverse;
  }
}

TEST(WarpParams, WithoutAnEffectNothingIsDrawn) {
  CountingLayer layer(64, 64);
  QM_PerspectiveFX a;
  QM_StretchFX b;
  QM_CorvaneLinear c;
  QM_CorvaneRadial d;
  QM_CorvaneVortical e;
  for (QM_FX_Constructor* fx : std::initializer_list<QM_FX_Constructor*>{&a, &b, &c, &d, &e}) {
    fx->fullScreen.value = 1;
    fx->Render(&layer);
  }
  EXPECT_EQ(layer.draws, 0);
  EXPECT_EQ(layer.meshDraws, 0);
}

}  // namespace
