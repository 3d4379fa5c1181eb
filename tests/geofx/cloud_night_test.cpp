// The values the cloud and day-to-night effects give their effects: defaults, the plane, the
// mask placement, the drift along the direction, the fade, the colours, and what is drawn
// without a cloud picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shaderfx/cloud_fx.h"
#include "shaderfx/day_night_fx.h"
#include "tests/common/fx_counting_layer.h"
#include "tests/common/fx_records.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using fx_test::RecordingEffect;
using test_fx::CountingLayer;
using test_fx::FixedTimeline;
using test_fx::Record;
constexpr float kEps = 1e-5f;

// The plane's and the shape's values the effect receives, without a device.
std::vector<float> PlaneValues(const CloudTransformParam& plane) {
  RecordingEffect e;
  plane.SetParams(&e);
  std::vector<float> out;
  for (const char* name : {"PX_Transform", "PY_TransformH", "PY_TransformZ", "tex_shift"})
    for (float v : e.floats[name]) out.push_back(v);
  return out;
}

TEST(CloudParams, DefaultsAndThePlane) {
  QM_CloudFX fx;
  EXPECT_FLOAT_EQ(fx.threshold.scaled, 1.0f);
  EXPECT_FLOAT_EQ(fx.density.scaled, 0.0f);
  EXPECT_FLOAT_EQ(fx.scaleFactor.scaled, 0.4f);
  EXPECT_EQ(fx.plane.flip.value, 0) << "the flip starts at 0";
  EXPECT_EQ(PlaneValues(fx.plane), (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f}));
  struct Case {
    unsigned p, q, r;
    int flip;
    std::vector<float> values;
  };
  for (const Case& c : {Case{50, 0, 0, 1, {0.5f, 1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 1.0f}},
                        Case{50, 4, 20, 0, {0.5f, 1.5f, 1.0f, 1.0f, 1.0f, -0.2f, 0.0f}},
                        Case{0, 8, 50, -2, {0.0f, 3.0f, 2.0f, 1.0f, -1.0f, -0.5f, 1.0f}}}) {
    CloudTransformParam plane;
    plane.planeFactor.Set(c.p);
    plane.planeHeight.Set(c.q);
    plane.textureShift.Set(c.r);
    plane.flip.value = c.flip;
    const std::vector<float> v = PlaneValues(plane);
    ASSERT_EQ(v.size(), c.values.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.values[i], kEps) << c.p << " " << i;
  }
}

TEST(CloudParams, MaskPlacementIsTheRectangleOnThePicture) {
  QM_CloudFX fx;
  fx.corners.Corner(0).value = D3DXVECTOR3(100.0f, 50.0f, 0.0f);
  fx.corners.Corner(1).value = D3DXVECTOR3(100.0f, 250.0f, 0.0f);
  fx.corners.Corner(2).value = D3DXVECTOR3(500.0f, 50.0f, 0.0f);
  fx.corners.Corner(3).value = D3DXVECTOR3(500.0f, 250.0f, 0.0f);
  float m[4] = {9, 9, 9, 9};
  ASSERT_TRUE(fx.MaskPlacement(1000.0f, 500.0f, m));
  EXPECT_FLOAT_EQ(m[0], 0.4f);
  EXPECT_FLOAT_EQ(m[1], 0.1f);
  EXPECT_FLOAT_EQ(m[2], 0.4f);
  EXPECT_FLOAT_EQ(m[3], 0.1f);
  // A picture without a width or height changes nothing: no division by zero.
  float keep[4] = {1, 2, 3, 4};
  EXPECT_FALSE(fx.MaskPlacement(0.0f, 500.0f, keep));
  EXPECT_FALSE(fx.MaskPlacement(1000.0f, 0.0f, keep));
  EXPECT_EQ(keep[0], 1.0f);
  EXPECT_EQ(keep[3], 4.0f);
}

TEST(CloudParams, VelocityRunsAgainstTheDirection) {
  struct Case {
    unsigned angle;
    float t;
    float x, y;
  };
  for (const Case c : {Case{0, 0.0f, 0.0f, 0.0f}, Case{0, 2.0f, -2.0f, 0.0f}, Case{90, 2.0f, 0.0f, 2.0f},
                       Case{180, 1.0f, 1.0f, 0.0f}, Case{270, 3.0f, 0.0f, -3.0f}}) {
    QM_CloudFX doc;
    doc.direction.Set(c.angle);
    QM_CloudFX fx(doc);  // the live copy computes the direction
    fx.speed.localTime = c.t;
    float v[2];
    fx.Velocity(v);
    EXPECT_NEAR(v[0], c.x, kEps) << c.angle << " at " << c.t;
    EXPECT_NEAR(v[1], c.y, kEps) << c.angle << " at " << c.t;
  }
  // The drift follows the clock: speed value 1000 moves one unit a second.
  QM_CloudFX fx;
  fx.speed.Set(1000);
  for (int k = 0; k <= 10; ++k) fx.Update(0.1f * k);
  EXPECT_NEAR(fx.speed.localTime, 1.0f, 1e-5f);
}

TEST(CloudParams, WithoutACloudTextureNothingIsDrawn) {
  QM_CloudFX fx;
  CountingLayer layer(64, 64);
  RecordingEffect* e = Record(fx);
  fx.Render(&layer);
  EXPECT_TRUE(e->textures.empty()) << "no picture is bound";
  EXPECT_TRUE(e->floats.empty());
  EXPECT_EQ(layer.draws + layer.meshDraws, 0);
}

TEST(DayToNightParams, FadeColoursAndDesaturation) {
  QM_DayToNight fx;
  fx.mulColor.value = 0x00FF8000;  // red 0, green 128, blue 255
  fx.desaturation.Set(100);
  struct Case {
    float g, fade;
  };
  for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.70711f}, Case{1.0f, 1.0f}}) {
    const DayToNightParams p = fx.Params(c.g);
    EXPECT_NEAR(p.fade, c.fade, 1e-5f) << c.g;
  }
  const DayToNightParams p = fx.Params(1.0f);
  EXPECT_FLOAT_EQ(p.mulColor[0], 0.0f);
  EXPECT_NEAR(p.mulColor[1], 0.50196f, 1e-5f);
  EXPECT_FLOAT_EQ(p.mulColor[2], 1.0f);
  EXPECT_FLOAT_EQ(p.mulColor[3], 1.0f);
  EXPECT_FLOAT_EQ(p.desaturate, 1.0f);
  // Rendered: the same values by name, over the grid or the picture.
  fx.timing.SetTimeline(new FixedTimeline(0.5f));
  CountingLayer layer(64, 64);
  RecordingEffect* e = Record(fx);
  fx.Render(&layer);
  EXPECT_NEAR(e->floats["Fade"][0], 0.70711f, 1e-5f);
  EXPECT_EQ(e->floats["mul_color"].size(), 4u);
  EXPECT_EQ(e->floats["soft_light_color"].size(), 4u);
  EXPECT_FLOAT_EQ(e->floats["Disaturate"][0], 1.0f);
  EXPECT_EQ(e->floats["Scale"].size(), 4u);
  EXPECT_EQ(e->techniques.back(), "Main");
}

TEST(DayToNightParams, TheLiveCopysSoftLightComesFromItsHsb) {
  // A record whose floats disagree with its hue, saturation and brightness: the copy a live
  // object draws with gives the shader the colour of the three values, alpha 1.
  QM_DayToNight doc;
  doc.softLightColor.hue.value = 120;
  doc.softLightColor.saturation.value = 100;
  doc.softLightColor.brightness.value = 50;
  doc.softLightColor.red = 0.9f;
  doc.softLightColor.green = 0.1f;
  doc.softLightColor.blue = 0.9f;
  doc.softLightColor.alpha = 0.3f;
  const DayToNightParams stored = doc.Params(1.0f);
  EXPECT_EQ(stored.softLightColor[3], 0.3f) << "the document object keeps what it read";
  std::unique_ptr<QM_FX_Constructor> live(doc.Clone());
  const DayToNightParams p = static_cast<QM_DayToNight*>(live.get())->Params(1.0f);
  EXPECT_FLOAT_EQ(p.softLightColor[0], 0.0f);
  EXPECT_FLOAT_EQ(p.softLightColor[1], 0.5f);
  EXPECT_FLOAT_EQ(p.softLightColor[2], 0.0f);
  EXPECT_FLOAT_EQ(p.softLightColor[3], 1.0f);
}

}  // namespace
