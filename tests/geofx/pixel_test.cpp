// The effects of the shared library drawn headless over a known picture: each changes the
// masked half in the way its name promises and leaves the other half as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "res/resources.h"
#include "shaderfx/pattern_fx.h"
#include "shaderfx/waves_light_fx.h"
#include "tests/common/fx_pixel_fixture.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using test_fx::Channel;
using test_fx::Difference;
using test_fx::kBlack;

// Sum of all channels over columns x0..x1.
long Brightness(const d3dtest::Image& a, UINT x0, UINT x1) {
  long sum = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = x0; x < x1; ++x)
      for (int s : {0, 8, 16}) sum += Channel(a.At(x, y), s);
  return sum;
}

// The shared picture, mask and layer.
class GeoPixelTest : public test_fx::FxPixelFixture {};

// Columns 31 to 33 are the mask's filtered edge.
constexpr UINT kInEnd = 31;
constexpr UINT kOutBegin = 34;

TEST_F(GeoPixelTest, BackgroundCopyShowsTheShiftedPictureInTheMask) {
  QM_BackgroundCopy fx;
  ASSERT_TRUE(Attach(fx, "background_copy.glfx"));
  fx.copyArea.offsetX.value = 16;
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  int matches = 0;
  for (UINT y = 0; y < 64; y += 3)
    for (UINT x = 2; x < 28; x += 3) {
      const DWORD p = frame.At(x, y), q = picture.At(x + 16, y);
      bool same = true;
      for (int s : {0, 8, 16}) same = same && std::abs(Channel(p, s) - Channel(q, s)) <= 4;
      matches += same ? 1 : 0;
    }
  EXPECT_GE(matches, 22 * 9 * 9 / 10) << "the masked half is the picture 16 pixels further right";
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31);
}

// A whole picture's shift reads the picture past its right edge, where it is mirrored: the
// masked half shows the picture turned left to right (the green ramp runs the other way).
TEST_F(GeoPixelTest, BackgroundCopyWholeShiftShowsTheMirroredPicture) {
  QM_BackgroundCopy fx;
  ASSERT_TRUE(Attach(fx, "background_copy.glfx"));
  fx.wholeShiftX.value = 1;
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  for (UINT x : {1u, 8u, 20u, 28u}) {
    const int mirrored = Channel(picture.At(63 - x, 32), 8);
    EXPECT_NEAR(Channel(frame.At(x, 32), 8), mirrored, 4) << x;
  }
}

TEST_F(GeoPixelTest, LightBrightensTheMaskOnly) {
  QM_LightFX fx;
  ASSERT_TRUE(Attach(fx, "light.glfx"));
  fx.speed.localTime = 7.853982f;  // the smooth pulse at its top
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Brightness(frame, 0, kInEnd), Brightness(picture, 0, kInEnd) * 5 / 4);
}

TEST_F(GeoPixelTest, WavesDisplaceAndMove) {
  QM_WavesFX fx;
  ASSERT_TRUE(Attach(fx, "waves.glfx"));
  fx.waveAmplitude.Set(300);  // a shift of 0.075: about 5 pixels
  const d3dtest::Image picture = Picture();
  const d3dtest::Image first = Drawn(fx);
  fx.speed.localTime = 10.0f;
  const d3dtest::Image second = Drawn(fx);
  EXPECT_EQ(Difference(first, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(first, picture, 0, kInEnd), 64 * 31 * 3);
  EXPECT_GT(Difference(first, second, 0, kInEnd), 64 * 31);
}

// The displacement in pixels that the waves give along a line of the masked half, read from a
// channel that grows by 3 a pixel along that line (green along a row, blue down a column).
std::vector<float> Displacement(const d3dtest::Image& frame, const d3dtest::Image& picture, bool alongColumn,
                                UINT line, UINT length) {
  std::vector<float> d(length);
  const int shift = alongColumn ? 0 : 8;
  for (UINT i = 0; i < length; ++i) {
    const DWORD p = alongColumn ? frame.At(line, i) : frame.At(i, line);
    const DWORD q = alongColumn ? picture.At(line, i) : picture.At(i, line);
    d[i] = static_cast<float>(Channel(p, shift) - Channel(q, shift)) / 3.0f;
  }
  return d;
}

// The shift in pixels that best lays the first profile over the second (positive: the crests
// moved towards the line's end), away from the line's mirrored ends.
int CrestShift(const std::vector<float>& first, const std::vector<float>& second) {
  const int n = static_cast<int>(first.size());
  int best = 0;
  double bestError = 1e30;
  for (int s = -8; s <= 8; ++s) {
    double error = 0;
    int count = 0;
    for (int i = 3; i < n - 3; ++i) {
      if (i - s < 3 || i - s >= n - 3) continue;
      const double e = second[i] - first[i - s];
      error += e * e;
      ++count;
    }
    if (count > 0 && error / count < bestError) {
      bestError = error / count;
      best = s;
    }
  }
  return best;
}

// Longitudinal waves of 24 pixels, moved on by an eighth of a wave: at 0 degrees the crests run
// to the right along a row, at 90 degrees up a column, as the other direction-based effects go.
TEST_F(GeoPixelTest, WaveCrestsTravelTheWayTheirAngleSays) {
  struct Row {
    unsigned angle;
    bool alongColumn;
    UINT line, length;
    int shift;  // about 3 pixels, with its sign
  };
  for (const Row& r : {Row{0, false, 12, 31, 3}, Row{90, true, 10, 64, -3}}) {
    SCOPED_TRACE(r.angle);
    QM_WavesFX fx;
    ASSERT_TRUE(Attach(fx, "waves.glfx"));
    fx.scaleFactor.Set(50);    // unit scale
    fx.waveLength.Set(118);    // 0.06: a wave of 0.377, 24 pixels
    fx.waveAmplitude.Set(125);  // 0.031: 2 pixels
    fx.normalAlongDirection.Set(1);
    fx.direction.Set(r.angle);
    const d3dtest::Image picture = Picture();
    fx.speed.localTime = 5.0f;
    const std::vector<float> first = Displacement(Drawn(fx), picture, r.alongColumn, r.line, r.length);
    fx.speed.localTime = 5.0f + 3.14159265f / 4.0f / 0.08f;  // "time" on by an eighth of 2 pi
    const std::vector<float> second = Displacement(Drawn(fx), picture, r.alongColumn, r.line, r.length);
    EXPECT_NEAR(CrestShift(first, second), r.shift, 1);
  }
}

// Transverse waves at 45 degrees move the picture across their direction: along (1, 1) on a
// y-down picture, where green and blue (growing along x and along y) change alike.
TEST_F(GeoPixelTest, TransverseWavesMoveThePictureAcrossTheirDirection) {
  QM_WavesFX fx;
  ASSERT_TRUE(Attach(fx, "waves.glfx"));
  fx.scaleFactor.Set(50);
  fx.waveLength.Set(118);
  fx.waveAmplitude.Set(125);
  fx.direction.Set(45);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  long across = 0, along = 0;
  for (UINT y = 4; y < 60; ++y)
    for (UINT x = 4; x < 28; ++x) {
      const int dg = Channel(frame.At(x, y), 8) - Channel(picture.At(x, y), 8);
      const int db = Channel(frame.At(x, y), 0) - Channel(picture.At(x, y), 0);
      across += std::abs(dg + db);
      along += std::abs(dg - db);
    }
  EXPECT_GT(across, 56 * 24 * 4);
  EXPECT_LT(along, across / 4);
}

TEST_F(GeoPixelTest, PatternTilesItsImageIntoTheMask) {
  std::vector<DWORD> red(8 * 8, 0xFFFF0000u);
  for (int k = 0; k < 8; ++k) red[k] = 0xFF0000FFu;  // a blue top row
  IDirect3DTexture9* pattern = MakeTexture(8, 8, red.data());
  QM_PatternBrush fx;
  ASSERT_TRUE(Attach(fx, "pattern_brush.glfx"));
  fx.frames.textures.push_back(pattern);  // the set takes this reference
  fx.frames.width = 8;
  fx.frames.height = 8;
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  int red_pixels = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = 0; x < 30; ++x) {
      const DWORD p = frame.At(x, y);
      red_pixels += Channel(p, 16) > 200 && Channel(p, 8) < 40 ? 1 : 0;
    }
  EXPECT_GT(red_pixels, 64 * 30 / 2) << "the pattern, mostly red, covers the mask";
  // Faded to nothing by the timeline, the picture stays.
  fx.timing.clockMode.value = 1;
  struct Hidden final : VKI_Timing {
    float GetValue() override { return 0.0f; }
  };
  fx.timing.SetTimeline(new Hidden);
  EXPECT_EQ(Difference(Drawn(fx), picture, 0, 64), 0);
}

// Colour changes between red and blue along a line of the masked half, from its second pixel on
// (the first blends the pattern's wrapped edge).
int RedBlueChanges(const d3dtest::Image& frame, bool alongColumn, UINT line, UINT length) {
  int changes = 0;
  bool wasRed = false;
  for (UINT i = 1; i < length; ++i) {
    const DWORD p = alongColumn ? frame.At(line, i) : frame.At(i, line);
    const bool red = Channel(p, 16) > Channel(p, 0);
    if (i > 1 && red != wasRed) ++changes;
    wasRed = red;
  }
  return changes;
}

// A 32 x 16 pattern, red on its left half and blue on its right, at its own size: unturned its
// colours change every 16 pixels along a row; turned by 90 degrees its 32 pixels of width run
// down a column, still 16 pixels to a colour, not squeezed into the 16 of its height.
TEST_F(GeoPixelTest, PatternTurnsWithoutSqueezingANonSquareImage) {
  std::vector<DWORD> texels(32 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) texels[y * 32 + x] = x < 16 ? 0xFFFF0000u : 0xFF0000FFu;
  QM_PatternBrush fx;
  ASSERT_TRUE(Attach(fx, "pattern_brush.glfx"));
  fx.frames.textures.push_back(MakeTexture(32, 16, texels.data()));  // the set takes this reference
  fx.frames.width = 32;
  fx.frames.height = 16;
  struct Row {
    unsigned angle;
    int rowChanges;     // along row 8, columns 0 to 29
    int columnChanges;  // along column 8, rows 0 to 63
  };
  for (const Row& r : {Row{0, 1, 0}, Row{90, 0, 3}}) {
    SCOPED_TRACE(r.angle);
    fx.patternAngle.value = r.angle;
    const d3dtest::Image frame = Drawn(fx);
    EXPECT_EQ(RedBlueChanges(frame, false, 8, 30), r.rowChanges);
    EXPECT_EQ(RedBlueChanges(frame, true, 8, 64), r.columnChanges);
  }
}

TEST_F(GeoPixelTest, UnderwaterSwaysTheWholeMaskedPart) {
  QM_UnderwaterFX fx;
  ASSERT_TRUE(Attach(fx, "underwater.glfx"));
  fx.waveAmplitude.Set(400);  // 0.05: about 3 pixels
  fx.speed.localTime = 1.0f;
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31 * 3);
}

TEST_F(GeoPixelTest, LightIINormalLaysTheColourOverTheMask) {
  QM_LightFX_II fx;
  ASSERT_TRUE(Attach(fx, "light_blend.glfx"));
  fx.blendColor.value = 0x0000FF00;  // green
  fx.opacity.Set(100);
  const d3dtest::Image picture = Picture();
  const d3dtest::Image frame = Drawn(fx);
  EXPECT_EQ(Difference(frame, picture, kOutBegin, 64), 0);
  EXPECT_EQ(frame.At(10, 10) & 0x00FFFFFFu, 0x0000FF00u);
}

TEST_F(GeoPixelTest, LightIIScreenCompositesOverAClearedTarget) {
  QM_LightFX_II fx;
  ASSERT_TRUE(Attach(fx, "light_blend.glfx"));
  fx.blendMode.value = 1;
  fx.blendColor.value = 0x00808080;
  fx.opacity.Set(100);
  ASSERT_NE(fx.NeedsSceneTexture(), 0);
  const d3dtest::Image picture = Picture();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  fx.Render(layer_.get());
  const d3dtest::Image frame = Frame();
  EXPECT_LE(Difference(frame, picture, kOutBegin, 64), 64 * 30 / 4) << "outside the mask: the scene, opaque";
  EXPECT_GT(Brightness(frame, 0, kInEnd), Brightness(picture, 0, kInEnd) * 5 / 4);
}

TEST_F(GeoPixelTest, FullScreenPatternWithoutImageKeepsTheSlide) {
  QM_PatternBrush fx;
  ASSERT_TRUE(Attach(fx, "pattern_brush.glfx"));
  fx.fullScreen.value = 1;  // drawn over a fresh target with the scene as its background
  const d3dtest::Image picture = Picture();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  fx.Render(layer_.get());
  EXPECT_LE(Difference(Frame(), picture, 0, 64), 64 * 64 / 4) << "the scene is drawn through";
}

TEST_F(GeoPixelTest, LightIIUnknownModeKeepsTheSlideUnderTheKeptTechnique) {
  QM_LightFX_II fx;
  ASSERT_TRUE(Attach(fx, "light_blend.glfx"));  // its first technique, Blend_Normal, is current
  fx.blendMode.value = 7;
  fx.blendColor.value = 0x000000FF;  // red
  fx.opacity.Set(100);
  ASSERT_NE(fx.NeedsSceneTexture(), 0);
  const d3dtest::Image picture = Picture();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  fx.Render(layer_.get());
  const d3dtest::Image frame = Frame();
  EXPECT_LE(Difference(frame, picture, kOutBegin, 64), 64 * 30 / 4) << "outside the mask the scene stays";
  EXPECT_EQ(frame.At(10, 10) & 0x00FFFFFFu, 0x00FF0000u);
}

TEST_F(GeoPixelTest, EveryFullScreenTechniqueWritesTheWholePicture) {
  std::vector<DWORD> grey(8 * 8, 0xFF808080u);
  QM_PatternBrush pattern;
  pattern.frames.textures.push_back(MakeTexture(8, 8, grey.data()));
  pattern.frames.width = 8;
  pattern.frames.height = 8;
  QM_BackgroundCopy copy;
  copy.copyArea.offsetX.value = 16;
  QM_WavesFX waves;
  waves.waveAmplitude.Set(300);
  QM_LightFX light;
  light.speed.localTime = 7.853982f;
  QM_UnderwaterFX underwater;
  underwater.waveAmplitude.Set(400);
  underwater.speed.localTime = 1.0f;
  struct Case {
    QM_FX_Constructor* fx;
    const char* file;
  };
  const d3dtest::Image picture = Picture();
  for (const Case& c : {Case{&pattern, "pattern_brush.glfx"}, Case{&copy, "background_copy.glfx"},
                        Case{&waves, "waves.glfx"}, Case{&light, "light.glfx"}, Case{&underwater, "underwater.glfx"}}) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(Attach(*c.fx, c.file));
    c.fx->fullScreen.value = 1;
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    c.fx->Render(layer_.get());
    const d3dtest::Image frame = Frame();
    EXPECT_LE(Difference(frame, picture, kOutBegin, 64), 64 * 30 / 4) << "outside the mask: the scene, opaque";
    EXPECT_GT(Difference(frame, picture, 0, kInEnd), 64 * 31) << "inside: the effect";
  }
}

TEST_F(GeoPixelTest, MoreDisplayTimesThanTexturesKeepTheLastTexture) {
  std::vector<DWORD> texels(4 * 4, 0xFFFFFFFFu);
  QM_PatternBrush fx;
  IDirect3DTexture9* only = MakeTexture(4, 4, texels.data());
  fx.frames.textures.push_back(only);
  fx.frames.floats = {0.1f, 0.1f, 0.1f};
  fx.frames.width = 4;
  fx.frames.height = 4;
  fx.frameIndex = 2;
  auto* e = new fx_test::RecordingEffect;
  fx.effect = e;
  fx.Render(layer_.get());
  EXPECT_EQ(e->textures["Pattern"], only);
}

// Modules are opened once per process: the library built beside the program is on the search
// path before any test looks for it.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* build = std::getenv("ORVALIS_BUILD_DIR");
    if (build != nullptr) res::SetModuleSearchPath({std::string(build) + "/app"});
  }
};
[[maybe_unused]] ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

TEST_F(GeoPixelTest, LiveObjectsTakeTheirEffectsFromTheLibrary) {
  ASSERT_NE(GetResourceModule(u"common_res.dll"), nullptr);
  QM_PatternBrush pattern;
  QM_BackgroundCopy copy;
  QM_WavesFX waves;
  QM_LightFX light;
  QM_UnderwaterFX underwater;
  QM_LightFX_II blend;  // a version 1 record's link
  blend.effectLink = QM_FileLink3::ConstructResource(kLightIIEffectId, u"common_res.dll");
  blend.opacity.Set(100);
  copy.copyArea.offsetX.value = 8;
  for (QM_FX_Constructor* doc :
       std::initializer_list<QM_FX_Constructor*>{&pattern, &copy, &waves, &light, &underwater, &blend}) {
    std::unique_ptr<QM_ABObj> live(doc->CreateObject());
    QM_FX_Constructor* fx = static_cast<QM_BrushObj*>(live.get())->fx;
    EXPECT_NE(fx->effect, nullptr) << typeid(*doc).name();
    const d3dtest::Image picture = Picture();
    DrawPicture();
    live->Update(0.5f);
    live->Update(1.0f);
    live->Render(layer_.get());
    if (doc != &pattern) {
      EXPECT_GT(Difference(Frame(), picture, 0, 64), 0) << typeid(*doc).name();
    }
  }
}

}  // namespace
