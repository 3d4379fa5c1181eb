// The perspective, stretch and corvane warps, the clouds and the nightfall drawn headless with
// the library's effects over a known picture: each changes the masked half in the way its name
// promises and leaves the other half as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "shaderfx/cloud_fx.h"
#include "shaderfx/corvane_fx.h"
#include "shaderfx/day_night_fx.h"
#include "shaderfx/geofx_registry.h"
#include "shaderfx/perspective_fx.h"
#include "tests/common/fx_counting_layer.h"
#include "tests/common/fx_pixel_fixture.h"

namespace {

using test_fx::Channel;
using test_fx::Difference;

// Columns 31 to 33 are the mask's filtered edge.
constexpr UINT kInEnd = 31;
constexpr UINT kOutBegin = 34;

class WarpPixelTest : public test_fx::FxPixelFixture {
 protected:
  // The effect over the whole picture, drawn over its own grid as a live object sets it up.
  bool Prepare(QM_FX_Constructor& fx, const std::string& file) {
    context_.pictureSize[0] = 64.0f;
    context_.pictureSize[1] = 64.0f;
    manager_.Screen().width = 64;
    manager_.Screen().height = 64;
    PlaceFxOverPicture(fx, u"Warp", 64.0f, 64.0f);
    if (!Attach(fx, file)) return false;
    fx.BuildGrid();
    return true;
  }
  // Channel `shift` of the frame at (x, y) against the picture at (px, py), within 4.
  static bool Near(const d3dtest::Image& a, UINT x, UINT y, const d3dtest::Image& b, UINT px, UINT py, int shift) {
    return std::abs(Channel(a.At(x, y), shift) - Channel(b.At(px, py), shift)) <= 4;
  }
};

TEST_F(WarpPixelTest, PerspectiveTiltsAboutItsLine) {
  QM_PerspectiveFX fx;
  fx.upperLimit.Set(200);  // a tilt of one radian
  fx.gain.Set(1);
  fx.centre.value = D3DXVECTOR3(32.0f, 32.0f, 0.0f);  // the line across the picture's middle
  ASSERT_TRUE(Prepare(fx, "perspective.glfx"));
  fx.UpdateLines();
  fx.UpdatePerspectiveLines();
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31 * 3);
  for (UINT x : {4u, 12u, 24u}) EXPECT_TRUE(Near(frame, x, 32, picture, x, 32, 0)) << "the line stays: " << x;
  // Foreshortened across the line, and in perspective: rows away from it show rows further
  // out, much further on the near side than on the far one.
  const int nearSide = std::abs(Channel(frame.At(12, 52), 0) - Channel(picture.At(12, 52), 0));
  const int farSide = std::abs(Channel(frame.At(12, 12), 0) - Channel(picture.At(12, 12), 0));
  EXPECT_GT(nearSide, 12);
  EXPECT_GT(farSide, 2);
  EXPECT_GT(nearSide, farSide + 6);
}

TEST_F(WarpPixelTest, StretchPullsThePictureAwayFromTheCrossLine) {
  QM_StretchFX fx;
  fx.waveMode.value = 1;
  fx.upperLimit.Set(50);  // stretched by 1.5 along the direction (across the picture)
  fx.centre.value = D3DXVECTOR3(32.0f, 32.0f, 0.0f);
  ASSERT_TRUE(Prepare(fx, "stretch.glfx"));
  fx.UpdateLines();
  fx.Update(0.0f);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  // Column 8 lies 24 pixels from the cross line at 32: it shows what lies 16 from it.
  for (UINT y : {5u, 30u, 60u}) {
    EXPECT_TRUE(Near(frame, 8, y, picture, 16, y, 8)) << y;
    EXPECT_TRUE(Near(frame, 8, y, picture, 8, y, 0)) << "rows do not move: " << y;
  }
}

TEST_F(WarpPixelTest, CorvaneLinearRipplesAlongItsDirectionAndMoves) {
  QM_CorvaneLinear fx;
  fx.magnitude.Set(500);  // 1: a displacement of up to a tenth of the picture
  fx.direction.Set(0u);   // along x
  ASSERT_TRUE(Prepare(fx, "corvane_linear.glfx"));
  const d3dtest::Image picture = Picture();
  const d3dtest::Image first = Drawn(fx);
  fx.speed.localTime = 1.5707964f;  // a quarter cycle on
  const d3dtest::Image second = Drawn(fx);
  EXPECT_EQ(Difference(first, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(first, picture, 0, kInEnd), 64 * 31);
  EXPECT_GT(Difference(first, second, 0, kInEnd), 64 * 31) << "the ripples move with the cycle";
  // Displaced along x only: the blue ramp (along y) is untouched.
  for (UINT x = 2; x < 30; x += 3) EXPECT_TRUE(Near(first, x, 40, picture, x, 40, 0)) << x;
}

TEST_F(WarpPixelTest, CorvaneRadialDisplacesAlongItsAxis) {
  for (int axis : {0, 1}) {
    SCOPED_TRACE(axis);
    QM_CorvaneRadial fx;
    fx.amplitude.Set(100);  // 0.5: up to three pixels
    fx.axisMode.value = axis;
    fx.centre.value = D3DXVECTOR3(16.0f, 32.0f, 0.0f);
    ASSERT_TRUE(Prepare(fx, "corvane_radial.glfx"));
    const d3dtest::Image picture = Picture();
    const d3dtest::Image frame = Drawn(fx);
    EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
    EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31);
    // Axis 0 moves along y (green, a ramp along x, stays); any other along x (blue stays).
    const int still = axis == 0 ? 8 : 0;
    for (UINT y = 3; y < 62; y += 6)
      for (UINT x = 3; x < 29; x += 5) EXPECT_TRUE(Near(frame, x, y, picture, x, y, still)) << x << "," << y;
  }
}

TEST_F(WarpPixelTest, CorvaneVorticalTurnsAboutItsCentre) {
  QM_CorvaneVortical fx;
  fx.amplitude.Set(100);  // half a radian
  fx.ellipseDeform.Set(500);
  fx.ellipseAngle.value = 30;
  fx.centre.value = D3DXVECTOR3(16.0f, 32.0f, 0.0f);
  fx.speed.localTime = 1.0f;
  ASSERT_TRUE(Prepare(fx, "corvane_vortical.glfx"));
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31);
  for (int s : {0, 8}) EXPECT_TRUE(Near(frame, 16, 32, picture, 16, 32, s)) << "the centre stays";
}

TEST_F(WarpPixelTest, FullScreenFormKeepsTheSceneOutsideTheMask) {
  QM_CorvaneRadial fx;
  fx.amplitude.Set(100);
  fx.fullScreen.value = 1;
  fx.centre.value = D3DXVECTOR3(16.0f, 32.0f, 0.0f);
  ASSERT_TRUE(Prepare(fx, "corvane_radial.glfx"));
  const d3dtest::Image picture = Picture();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, test_fx::kBlack, 1.0f, 0);  // a fresh target
  fx.Render(layer_.get());
  const d3dtest::Image frame = Frame();
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31);
}

// The horizontal centre of what differs from the picture in rows 0..39 and columns x0..x1.
float DifferenceCentre(const d3dtest::Image& a, const d3dtest::Image& b, UINT x0, UINT x1) {
  double sum = 0.0;
  double weight = 0.0;
  for (UINT y = 0; y < 40; ++y)
    for (UINT x = x0; x < x1; ++x) {
      double d = 0.0;
      for (int s : {0, 8, 16}) d += std::abs(Channel(a.At(x, y), s) - Channel(b.At(x, y), s));
      sum += d * x;
      weight += d;
    }
  return weight > 0.0 ? static_cast<float>(sum / weight) : -1.0f;
}

TEST_F(WarpPixelTest, CloudsDriftAlongTheirDirection) {
  // A cloud picture of one thick vertical band a quarter of its width, on clear sky.
  std::vector<DWORD> band(16 * 16, 0xFF000000u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 4; ++x) band[y * 16 + x] = 0xFFFFFFFFu;
  IDirect3DTexture9* picture = MakeTexture(16, 16, band.data());
  QM_CloudFX fx;
  fx.colour1.value = 0x00FF0000;  // blue clouds
  fx.colour2.value = 0x00FF0000;
  ASSERT_TRUE(Prepare(fx, "clouds.glfx"));
  fx.cloudTextures.textures.push_back(picture);  // the set takes this reference
  fx.UpdateGeometry();
  const d3dtest::Image still = Picture();
  const d3dtest::Image first = Drawn(fx);
  EXPECT_EQ(Difference(first, still, kOutBegin, 64), 0);
  // The band repeats every 0.4 of the picture (a scale of 0.4): one from 0 to 0.1.
  const float before = DifferenceCentre(first, still, 0, 20);
  EXPECT_GT(before, 1.0f);
  EXPECT_LT(before, 5.0f);
  for (int s : {0, 8}) EXPECT_TRUE(Near(first, 16, 20, still, 16, 20, s)) << "clear sky between the bands";
  EXPECT_GT(Channel(first.At(3, 20), 0), 200) << "blue in the band";
  // A quarter of a tile later, moving right: the band has moved a tenth of the picture right.
  fx.speed.localTime = 0.25f;
  const d3dtest::Image later = Drawn(fx);
  const float after = DifferenceCentre(later, still, 0, 20);
  EXPECT_NEAR(after - before, 6.4f, 1.5f);
  // Up the picture at 90 degrees: the band, running top to bottom, looks the same.
  QM_CloudFX upDoc;
  upDoc.direction.Set(90u);
  QM_CloudFX up(upDoc);
  up.colour1.value = up.colour2.value = 0x00FF0000;
  ASSERT_TRUE(Prepare(up, "clouds.glfx"));
  up.cloudTextures = fx.cloudTextures;
  up.UpdateGeometry();
  up.speed.localTime = 0.25f;
  EXPECT_NEAR(DifferenceCentre(Drawn(up), still, 0, 20), before, 0.5f);
}

TEST_F(WarpPixelTest, CloudsOverTheSceneInTheFullScreenForm) {
  std::vector<DWORD> white(8 * 8, 0xFFFFFFFFu);
  IDirect3DTexture9* picture = MakeTexture(8, 8, white.data());
  QM_CloudFX fx;
  fx.colour1.value = fx.colour2.value = 0x00FFFFFF;
  fx.fullScreen.value = 1;
  ASSERT_TRUE(Prepare(fx, "clouds.glfx"));
  fx.cloudTextures.textures.push_back(picture);
  const d3dtest::Image still = Picture();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, test_fx::kBlack, 1.0f, 0);  // a fresh target
  fx.Render(layer_.get());
  const d3dtest::Image frame = Frame();
  EXPECT_EQ(Difference(frame, still, kOutBegin, 64), 0) << "the scene drawn through outside the mask";
  EXPECT_EQ(frame.At(10, 10) & 0x00FFFFFFu, 0x00FFFFFFu) << "white cloud over the mask";
}

TEST_F(WarpPixelTest, CloudCopiesShareTheirTextures) {
  std::vector<DWORD> white(8 * 8, 0xFFFFFFFFu);
  IDirect3DTexture9* picture = MakeTexture(8, 8, white.data());
  auto* source = new QM_CloudFX;
  source->cloudTextures.textures.push_back(picture);  // the set holds this reference
  source->maskPlacement[1] = 0.25f;
  std::unique_ptr<QM_FX_Constructor> copy(source->Clone());
  delete source;
  auto* live = static_cast<QM_CloudFX*>(copy.get());
  ASSERT_EQ(live->cloudTextures.textures.size(), 1u);
  EXPECT_EQ(live->cloudTextures.textures[0], picture);
  EXPECT_EQ(picture->AddRef(), 2u) << "the copy's reference outlives the source";
  picture->Release();
  EXPECT_EQ(live->maskPlacement[1], 0.25f);
}

TEST_F(WarpPixelTest, NightDarkensAndGreysTheMaskedPart) {
  QM_DayToNight fx;
  fx.mulColor.value = 0x00404040;           // a quarter of the light
  fx.softLightColor.Set(0, 0, 50);          // neutral grey: soft light changes nothing
  fx.desaturation.Set(100);
  ASSERT_TRUE(Prepare(fx, "day_night.glfx"));
  const d3dtest::Image day = Picture();
  fx.timing.SetTimeline(new test_fx::FixedTimeline(0.0f));
  EXPECT_LE(Difference(Drawn(fx), day, 0, 64), 64 * 64) << "timeline 0: still day";
  fx.timing.SetTimeline(new test_fx::FixedTimeline(1.0f));
  const d3dtest::Image night = Drawn(fx);
  EXPECT_EQ(Difference(night, day, kOutBegin, 64), 0);
  long dayLight = 0;
  long nightLight = 0;
  for (UINT y = 0; y < 64; y += 2)
    for (UINT x = 0; x < kInEnd; x += 2) {
      const DWORD n = night.At(x, y);
      for (int s : {0, 8, 16}) {
        dayLight += Channel(day.At(x, y), s);
        nightLight += Channel(n, s);
      }
      EXPECT_LE(std::abs(Channel(n, 16) - Channel(n, 8)), 2) << x << "," << y;
      EXPECT_LE(std::abs(Channel(n, 8) - Channel(n, 0)), 2) << x << "," << y;
    }
  EXPECT_LT(nightLight * 3, dayLight) << "night is darker";
}

}  // namespace
