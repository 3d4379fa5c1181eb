// The effects of the shared library drawn headless over a known picture: each changes the
// masked half in the way its name promises and leaves the other half as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "../d3d/d3d_fixture.h"
#include "d3dx9/d3dx9.h"
#include "model/render_device.h"
#include "model/resource_cache.h"
#include "model/resource_manager.h"
#include "res/resources.h"
#include "shaderfx/pattern_fx.h"
#include "shaderfx/waves_light_fx.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

constexpr DWORD kBlack = 0xFF000000u;

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

int Channel(DWORD p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// Sum of channel differences over columns x0..x1 of two 64 x 64 frames.
long Difference(const d3dtest::Image& a, const d3dtest::Image& b, UINT x0, UINT x1) {
  long sum = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = x0; x < x1; ++x)
      for (int s : {0, 8, 16}) sum += std::abs(Channel(a.At(x, y), s) - Channel(b.At(x, y), s));
  return sum;
}

// Sum of all channels over columns x0..x1.
long Brightness(const d3dtest::Image& a, UINT x0, UINT x1) {
  long sum = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = x0; x < x1; ++x)
      for (int s : {0, 8, 16}) sum += Channel(a.At(x, y), s);
  return sum;
}

// A 64 x 64 picture laid out pixel for pixel on the target: coloured squares with gradients;
// the mask covers the left half.
class GeoPixelTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
    SetCurrentDocResManager(&manager_);
    layer_ = std::make_unique<QM_2D_Light>();
    layer_->CreateDeviceObjects();
    std::vector<DWORD> texels(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const DWORD r = ((x / 4 + y / 4) % 2) ? 0xC0 : 0x20;
        const DWORD g = static_cast<DWORD>(x * 3);
        const DWORD b = static_cast<DWORD>(y * 3);
        texels[y * 64 + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    picture_ = MakeTexture(64, 64, texels.data());
    TextureInfo info;
    info.Assign(picture_, 64, 64);
    layer_->PictureQuad().info = info;
    layer_->PictureQuad().SetTexture(info);
    TexQuad full;
    full.SetFullScreen();
    layer_->Layout(full);
    layer_->SetPicPos(kPicPosStretch);
    layer_->SetRenderStates();
    platform::ComAssign(*layer_->SceneTexture(), picture_);
    std::vector<DWORD> maskTexels(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) maskTexels[y * 64 + x] = x < 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    mask_ = MakeTexture(64, 64, maskTexels.data());
  }
  void TearDown() override {
    platform::SafeRelease(*layer_->SceneTexture());
    layer_.reset();
    platform::SafeRelease(picture_);
    platform::SafeRelease(mask_);
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  ID3DXEffect* Effect(const std::string& file) {
    const char* src = std::getenv("ORVALIS_SOURCE_DIR");
    const std::vector<BYTE> bytes = ReadFile(std::string(src ? src : ".") + "/res/common_res/effects/" + file);
    EXPECT_FALSE(bytes.empty()) << file;
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &fx,
                               &errors),
              D3D_OK)
        << file << ": " << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    platform::SafeRelease(errors);
    return fx;
  }
  // The effect file given to an effect object, with the left-half mask.
  bool Attach(QM_FX_Constructor& fx, const std::string& file) {
    ID3DXEffect* e = Effect(file);
    if (e == nullptr) return false;
    platform::SafeRelease(fx.effect);
    fx.effect = e;
    fx.SetMask(mask_);
    return true;
  }
  void DrawPicture() {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    layer_->DrawScenePassThrough();
  }
  d3dtest::Image Frame() { return d3dtest::ReadBackBuffer(dev_); }
  // The picture, then the effect over it.
  d3dtest::Image Drawn(QM_FX_Constructor& fx) {
    DrawPicture();
    fx.Render(layer_.get());
    return Frame();
  }
  d3dtest::Image Picture() {
    DrawPicture();
    return Frame();
  }

  RenderContext context_;
  QM_DocResManager manager_;
  std::unique_ptr<QM_2D_Light> layer_;
  IDirect3DTexture9* picture_ = nullptr;
  IDirect3DTexture9* mask_ = nullptr;
};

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
