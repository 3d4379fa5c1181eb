// The move, expand and radial wave effects drawn headless over a known picture: each changes the
// masked half as its name promises and leaves the other half as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "shaderfx/central_fx.h"
#include "shaderfx/fire_fx.h"
#include "shaderfx/move_fx.h"
#include "tests/common/fx_pixel_fixture.h"

namespace {

using test_fx::Channel;
using test_fx::Difference;
using test_fx::kBlack;
using test_fx::ReadFile;

// The shared picture, mask and layer.
class MoveFxPixelTest : public test_fx::FxPixelFixture {};

// Columns 31 to 33 are the mask's filtered edge.
constexpr UINT kInEnd = 31;
constexpr UINT kOutBegin = 34;

// Pixels of the masked half (columns x0..x1) that match the picture at (fx(x), y).
template <class Map>
int Matches(const d3dtest::Image& frame, const d3dtest::Image& picture, UINT x0, UINT x1, Map map) {
  int matches = 0;
  for (UINT y = 0; y < 64; y += 3)
    for (UINT x = x0; x < x1; x += 3) {
      const DWORD p = frame.At(x, y), q = picture.At(map(x), y);
      bool same = true;
      for (int s : {0, 8, 16}) same = same && std::abs(Channel(p, s) - Channel(q, s)) <= 6;
      matches += same ? 1 : 0;
    }
  return matches;
}

TEST_F(MoveFxPixelTest, MoveShiftsTheMaskedPartAlongItsDirection) {
  QM_MoveFX fx;
  ASSERT_TRUE(Attach(fx, "move.glfx"));
  fx.magnitude.Set(1250);  // a quarter of the picture: 16 pixels
  fx.Update(0.0f);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  // Direction 0 points right: the masked half shows the picture 16 pixels to the left.
  EXPECT_GE(Matches(frame, picture, 17, 29, [](UINT x) { return x - 16; }), 4 * 22 * 9 / 10);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31);
}

// Shifted right, the masked half reads the picture past its left edge, which it sees
// mirrored, as the picture layer's own sampler shows it: no column of the edge is smeared.
TEST_F(MoveFxPixelTest, MoveReadsPastThePictureEdgeMirrored) {
  QM_MoveFX fx;
  ASSERT_TRUE(Attach(fx, "move.glfx"));
  fx.magnitude.Set(1250);  // 16 pixels to the right
  fx.Update(0.0f);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  // Column x shows the picture at x - 16; left of 0 that is column 15 - x.
  for (UINT x : {1u, 4u, 9u, 13u}) {
    EXPECT_NEAR(Channel(frame.At(x, 32), 8), Channel(picture.At(15 - x, 32), 8), 4) << x;
  }
}

TEST_F(MoveFxPixelTest, ExpandPushesThePictureOutFromTheCentre) {
  QM_ExpandFX fx;
  ASSERT_TRUE(Attach(fx, "expand.glfx"));
  fx.centre.value = D3DXVECTOR3(0.0f, 32.0f, 0.0f);
  fx.Update(0.0f);  // a = 0.25: the pixel at x shows the picture at 0.75 x
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31);
  int rowMatches = 0;
  for (UINT x = 4; x < 28; x += 4) {
    const DWORD p = frame.At(x, 32), q = picture.At(x * 3 / 4, 32);
    rowMatches += std::abs(Channel(p, 8) - Channel(q, 8)) <= 6 ? 1 : 0;
  }
  EXPECT_GE(rowMatches, 5) << "the green ramp along the centre row is stretched by 4/3";
}

TEST_F(MoveFxPixelTest, RadialWaveRipplesAndMoves) {
  QM_RadialWaveFX fx;
  ASSERT_TRUE(Attach(fx, "radial_wave.glfx"));
  fx.amplitude.Set(300);  // 0.075: about 5 pixels
  fx.Update(0.0f);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image first = Drawn(fx);
  fx.speed.localTime = 10.0f;
  const d3dtest::Image second = Drawn(fx);
  EXPECT_EQ(Difference(first, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(first, picture, 0, kInEnd), 64 * 31);
  EXPECT_GT(Difference(first, second, 0, kInEnd), 64 * 31);
}

TEST_F(MoveFxPixelTest, FireLightsTheBottomOfItsRectangle) {
  QM_FireFX fx;
  ASSERT_TRUE(Attach(fx, "fire.glfx"));
  // The corners in picture pixels: the rectangle is the lower half of the picture, its first
  // and third corners on the top edge, the flames' base on the picture's bottom edge.
  fx.corners.Corner(0).value = D3DXVECTOR3(0.0f, 32.0f, 0.0f);
  fx.corners.Corner(1).value = D3DXVECTOR3(0.0f, 64.0f, 0.0f);
  fx.corners.Corner(2).value = D3DXVECTOR3(64.0f, 32.0f, 0.0f);
  fx.corners.Corner(3).value = D3DXVECTOR3(64.0f, 64.0f, 0.0f);
  fx.brightness.Set(50);  // 1.0
  fx.grid.Build(kFireGridCells, kFireGridCells);
  fx.UpdateGeometry();
  fx.Update(0.0f);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  long above = 0;
  long below = 0;
  long top = 0;   // the flames' tips: rows 32 to 39
  long base = 0;  // their base: rows 56 to 63
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = 0; x < 64; ++x) {
      long d = 0;
      for (int s : {0, 8, 16}) d += std::abs(Channel(frame.At(x, y), s) - Channel(picture.At(x, y), s));
      (y < 32 ? above : below) += d;
      if (y >= 32 && y < 40) top += d;
      if (y >= 56) base += d;
    }
  EXPECT_EQ(above, 0) << "nothing above the fire's rectangle";
  EXPECT_GT(below, 64 * 32) << "flames added in the rectangle";
  EXPECT_GT(base, top * 2) << "brightest at the flames' base";
  // Density -1 (timeline value 0 would give it) draws no flame at all.
  fx.density.Set(0);
  const d3dtest::Image cold = Drawn(fx);
  EXPECT_EQ(Difference(cold, picture, 0, 64), 0);
}

TEST_F(MoveFxPixelTest, WaterfallNoiseAndWavesChangeTheMaskOnly) {
  QM_WaterfallFX fx;
  ASSERT_TRUE(Attach(fx, "waterfall.glfx"));
  fx.noiseAmplitude.Set(1000);  // 0.1
  fx.waveOpacity.Set(20);       // 0.8
  fx.baseColor.value = 0x00404040;
  fx.magnitude.Set(25);  // waves run 0.1 along the direction
  fx.waves.resize(2);
  fx.grid.Build(2, 2);
  // The grid over the whole picture, picture-space uv.
  fx.grid.SetCorners(XyzTexVertex{0, 0, 0, 0, 0}, XyzTexVertex{64, 0, 0, 1, 0}, XyzTexVertex{0, 64, 0, 0, 1},
                     XyzTexVertex{64, 64, 0, 1, 1});
  fx.Update(0.25f);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31 * 3);
  fx.drawMode.value = 1;
  EXPECT_EQ(Difference(Drawn(fx), picture, 0, 64), 0) << "draw mode 1 draws nothing";
}

TEST_F(MoveFxPixelTest, FullScreenFireDrawsTheSceneThroughBeforeItsRectangle) {
  QM_FireFX fx;
  ASSERT_TRUE(Attach(fx, "fire.glfx"));
  fx.fullScreen.value = 1;  // asks for the scene, yet covers only its rectangle
  fx.corners.Corner(0).value = D3DXVECTOR3(0.0f, 32.0f, 0.0f);
  fx.corners.Corner(1).value = D3DXVECTOR3(0.0f, 64.0f, 0.0f);
  fx.corners.Corner(2).value = D3DXVECTOR3(64.0f, 32.0f, 0.0f);
  fx.corners.Corner(3).value = D3DXVECTOR3(64.0f, 64.0f, 0.0f);
  fx.grid.Build(kFireGridCells, kFireGridCells);
  fx.UpdateGeometry();
  fx.Update(0.0f);
  const d3dtest::Image picture = Picture();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);  // a fresh target
  fx.Render(layer_.get());
  const d3dtest::Image frame = Frame();
  long above = 0;
  for (UINT y = 0; y < 32; ++y)
    for (UINT x = 0; x < 64; ++x)
      for (int s : {0, 8, 16}) above += std::abs(Channel(frame.At(x, y), s) - Channel(picture.At(x, y), s));
  EXPECT_EQ(above, 0) << "the slide outside the fire keeps its image";
}

TEST_F(MoveFxPixelTest, RotationTurnsTheMaskedPart) {
  QM_RotationFX fx;
  ASSERT_TRUE(Attach(fx, "rotation.glfx"));
  fx.aspect.Set(1000);
  fx.centre.value = D3DXVECTOR3(16.0f, 32.0f, 0.0f);
  fx.angle = 1.5707964f;
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31 * 3);
  // A quarter turn takes the green ramp (along x) onto y: along the centre column the green
  // channel now changes with y.
  const int g0 = Channel(frame.At(16, 24), 8);
  const int g1 = Channel(frame.At(16, 40), 8);
  EXPECT_GT(std::abs(g1 - g0), 24);
}

TEST_F(MoveFxPixelTest, BendTwistsTheMaskedPartOnlyAndTheFullScreenFormKeepsTheRest) {
  QM_BendFX fx;
  ASSERT_TRUE(Attach(fx, "bend.glfx"));
  fx.fullScreen.value = 1;
  fx.centre.value = D3DXVECTOR3(16.0f, 32.0f, 0.0f);
  fx.amplitude.Set(500);  // 1 radian
  fx.mode.value = 1;
  fx.Update(0.0f);
  const d3dtest::Image picture = Picture();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  fx.Render(layer_.get());
  const d3dtest::Image frame = Frame();
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31);
}

TEST_F(MoveFxPixelTest, FireWithItsNoiseAndFlamePicturesLightsItsBase) {
  const char* src = std::getenv("ORVALIS_SOURCE_DIR");
  const std::string dir = std::string(src ? src : ".") + "/res/common_res/pictures/";
  QM_FireFX fx;
  ASSERT_TRUE(Attach(fx, "fire.glfx"));
  for (auto [file, slot] : {std::pair{"fire_noise.png", &fx.noiseTexture}, std::pair{"fire_pattern.png", &fx.patternTexture}}) {
    const std::vector<BYTE> bytes = ReadFile(dir + file);
    ASSERT_FALSE(bytes.empty()) << file;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(dev_, bytes.data(), static_cast<UINT>(bytes.size()), slot), D3D_OK)
        << file;
  }
  fx.corners.Corner(0).value = D3DXVECTOR3(0.0f, 32.0f, 0.0f);
  fx.corners.Corner(1).value = D3DXVECTOR3(0.0f, 64.0f, 0.0f);
  fx.corners.Corner(2).value = D3DXVECTOR3(64.0f, 32.0f, 0.0f);
  fx.corners.Corner(3).value = D3DXVECTOR3(64.0f, 64.0f, 0.0f);
  fx.brightness.Set(50);
  fx.grid.Build(kFireGridCells, kFireGridCells);
  fx.UpdateGeometry();
  fx.Update(0.0f);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  long above = 0;
  long top = 0;
  long base = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = 0; x < 64; ++x) {
      long d = 0;
      for (int s : {0, 8, 16}) d += std::abs(Channel(frame.At(x, y), s) - Channel(picture.At(x, y), s));
      if (y < 32) above += d;
      if (y >= 32 && y < 40) top += d;
      if (y >= 56) base += d;
    }
  EXPECT_EQ(above, 0);
  EXPECT_GT(base, 64 * 8);
  EXPECT_GT(base, top * 2) << "the flame picture is bright at the bottom";
  // The tips fade out: the flame picture does not repeat from its bright base onto the top row
  // of the rectangle, which would light a line along the fire's top edge.
  auto rowLight = [&](UINT y) {
    long d = 0;
    for (UINT x = 0; x < 64; ++x)
      for (int s : {0, 8, 16}) d += std::abs(Channel(frame.At(x, y), s) - Channel(picture.At(x, y), s));
    return d;
  };
  EXPECT_LE(rowLight(32), rowLight(36)) << "a bright line along the top of the fire";
  EXPECT_LE(rowLight(32), 64) << "a bright line along the top of the fire";
}

}  // namespace
