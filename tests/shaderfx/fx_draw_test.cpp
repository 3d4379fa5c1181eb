// The effect base and the water drawn through the picture layer, headless: the values that
// reach the effect, the technique chosen by the full-screen flag, a missing effect, the scene
// drawn through, and the water's pixels on a known picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "../d3d/d3d_fixture.h"
#include "d3dx9/d3dx9.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "model/archive_writer.h"
#include "model/resource_cache.h"
#include "res/resources.h"
#include "shaderfx/water_fx.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using fx_test::ProbeFx;
using fx_test::RecordingEffect;

constexpr DWORD kBlack = 0xFF000000u;

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A 64 x 64 picture laid out so that picture pixels are target pixels; the picture is a
// pattern of coloured squares, the mask covers the left half.
class FxDrawTest : public DeviceTest {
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
        const DWORD r = ((x / 4 + y / 4) % 2) ? 0xE0 : 0x20;
        const DWORD g = static_cast<DWORD>(x * 4);
        const DWORD b = static_cast<DWORD>(y * 4);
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

  static std::string Library(const std::string& file) {
    const char* src = std::getenv("ORVALIS_SOURCE_DIR");
    return std::string(src ? src : ".") + "/res/common_res/" + file;
  }
  // The library's bump picture of the water.
  IDirect3DTexture9* WaterBump() {
    const std::vector<BYTE> bytes = ReadFile(Library("pictures/water_bump.png"));
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev_, bytes.data(), static_cast<UINT>(bytes.size()), &t), D3D_OK);
    return t;
  }
  ID3DXEffect* WaterEffect() {
    const std::vector<BYTE> bytes = ReadFile(Library("effects/water.glfx"));
    EXPECT_FALSE(bytes.empty());
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &fx,
                               &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    platform::SafeRelease(errors);
    return fx;
  }

  // The plain picture as the layer draws it, over a black target.
  void DrawPicture() {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    layer_->DrawScenePassThrough();
  }
  d3dtest::Image Frame() { return d3dtest::ReadBackBuffer(dev_); }
  std::uint64_t Draws() { return d3dtest::DrawCount(dev_) + d3dtest::SkippedDrawCount(dev_); }

  RenderContext context_;
  QM_DocResManager manager_;
  std::unique_ptr<QM_2D_Light> layer_;
  IDirect3DTexture9* picture_ = nullptr;
  IDirect3DTexture9* mask_ = nullptr;
};

TEST_F(FxDrawTest, ApplyAndDrawSetsScaleMaskBackgroundAndTheTechniqueByTheFlag) {
  for (int flag : {0, 1, 2}) {
    SCOPED_TRACE(flag);
    ProbeFx fx;
    fx.fullScreen.value = flag;
    fx.scaleFactor.Set(25);  // s = 0.5
    auto* rec = new RecordingEffect;
    fx.effect = rec;
    fx.SetMask(mask_);
    fx.Render(layer_.get());
    ASSERT_EQ(rec->techniques.size(), 1u);
    EXPECT_EQ(rec->techniques[0], flag ? "MainFX" : "Main");
    EXPECT_EQ(rec->floats["Scale"], (std::vector<float>{2.0f, 2.0f}));
    EXPECT_EQ(rec->textures["Mask"], mask_);
    EXPECT_EQ(rec->textures["Background"], picture_);
    EXPECT_EQ(rec->begins, 1) << "the picture quad is drawn whatever the flag";
  }
}

TEST_F(FxDrawTest, CommonParamsAndDrawEffectForOwnGeometry) {
  ProbeFx fx;
  fx.scaleFactor.Set(25);
  auto* rec = new RecordingEffect;
  fx.effect = rec;
  ASSERT_TRUE(fx.SetCommonParams(layer_.get()));
  EXPECT_EQ(rec->floats["Scale"], (std::vector<float>{2.0f, 2.0f, 0.5f, 0.5f}));
  EXPECT_EQ(rec->begins, 0) << "sets, draws nothing";
  // Without a grid the rectangle draw has nothing to draw; with the flag the picture quad.
  rec->order.clear();
  fx.DrawEffect(layer_.get());
  EXPECT_EQ(rec->techniques.back(), "Main");
  EXPECT_EQ(rec->begins, 0);
  fx.grid.Build(2, 2);
  manager_.Screen().width = 64;
  manager_.Screen().height = 64;
  fx.corners.corner1.value = D3DXVECTOR3(32, 0, 0);
  fx.corners.corner2.value = D3DXVECTOR3(0, 32, 0);
  fx.corners.corner3.value = D3DXVECTOR3(32, 32, 0);
  fx.UpdateGeometry();
  fx.DrawEffect(layer_.get());
  EXPECT_EQ(rec->begins, 1);
  fx.fullScreen.value = 1;
  fx.DrawEffect(layer_.get());
  EXPECT_EQ(rec->techniques.back(), "MainFX");
  EXPECT_EQ(rec->begins, 2);
  EXPECT_TRUE(rec->order.empty()) << "DrawEffect sets no parameter";
}

TEST_F(FxDrawTest, ZeroScaleFactorStaysFinite) {
  ProbeFx fx;
  fx.scaleFactor.Set(0);
  auto* rec = new RecordingEffect;
  fx.effect = rec;
  fx.Render(layer_.get());
  for (float v : rec->floats["Scale"]) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(FxDrawTest, MissingEffectDrawsNothingAndAFullScreenOneDrawsTheSceneThrough) {
  ProbeFx fx;
  fx.InitDevice(mask_);  // the manager holds no such effect
  EXPECT_EQ(fx.effect, nullptr);
  DrawPicture();
  const d3dtest::Image picture = Frame();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  const std::uint64_t before = Draws();
  fx.Render(layer_.get());
  EXPECT_EQ(Draws(), before);
  EXPECT_EQ(Frame().At(10, 10), kBlack);
  // An object that asked for the scene repaints it unchanged instead of leaving it black.
  fx.fullScreen.value = 1;
  fx.Render(layer_.get());
  for (UINT y : {5u, 40u})
    for (UINT x : {3u, 50u}) EXPECT_COLOR_NEAR(Frame().At(x, y), picture.At(x, y), 2);
}

TEST_F(FxDrawTest, BrushObjectForwardsAndAsksForTheSceneWhenFullScreenAndEnabled) {
  ProbeFx doc;
  doc.fullScreen.value = 1;
  IDirect3DTexture9*& slot = manager_.Tables().snapshotTextures[doc.resourceKey];
  platform::ComAssign(slot, mask_);
  std::unique_ptr<QM_ABObj> live(doc.CreateObject());
  auto* brush = static_cast<QM_BrushObj*>(live.get());
  EXPECT_EQ(brush->fx->mask, mask_) << "the mask stored under the key";
  EXPECT_EQ(brush->GetObjectKind(), 4);
  EXPECT_TRUE(brush->NeedsSceneTexture());
  brush->SetEnabled(false);
  EXPECT_FALSE(brush->NeedsSceneTexture());
  brush->Update(0.1f);
  EXPECT_NEAR(brush->fx->speed.localTime, 0.1f, 1e-6);
  EXPECT_EQ(doc.speed.localTime, 0.0f);
}

TEST_F(FxDrawTest, WaterParametersReachTheEffect) {
  QM_WaterFX water;
  water.direction.Set(0);
  auto* rec = new RecordingEffect;
  water.effect = rec;
  water.Update(0.0f);
  water.Render(layer_.get());
  auto near = [](const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
  };
  near(rec->floats["BampTrans"], {0.02f, 0.0f, 0.0f, 0.02f});
  near(rec->floats["P1"], {-0.998f, -1.0f, -0.998f});
  near(rec->floats["P2"], {1.0f, 1.0327f, 1.0f});
  near(rec->floats["Time"], {0.0f});
  near(rec->floats["Direction1"], {-0.5f / 0.011f, 0.0f});
  near(rec->floats["Direction2"], {-0.0025f, 0.0f});
  near(rec->floats["Shadows"], {0.0f});
  near(rec->floats["Vhalf"], {1.0f / std::sqrt(5.0f), 2.0f / std::sqrt(5.0f), 0.0f});
  near(rec->floats["Color"], {1.0f, 1.0f, 1.0f});
  near(rec->floats["Scale"], {1.0f / 0.6f, 1.0f / 0.6f});
  EXPECT_EQ(rec->techniques.back(), "Main");
  EXPECT_EQ(rec->order.back(), "Background") << "the water's values first, then the common ones";

  water.color.value = 0x00FF8000;  // blue 255, green 128
  water.Update(0.1f);              // local time 0.1: turned by 0.45 rad
  water.Render(layer_.get());
  near(rec->floats["Color"], {0.0f, 128.0f / 255.0f, 1.0f});
  near(rec->floats["Time"], {0.2f});
  const float a = 0.45f;
  near(rec->floats["BampTrans"], {0.02f * std::cos(a), -0.02f * std::sin(a), 0.02f * std::sin(a), 0.02f * std::cos(a)});
}

TEST_F(FxDrawTest, WaterTermsStayFiniteForEveryRefractionValue) {
  for (unsigned int value : {0u, 10000u, 15000u, 30000u, 0xFFFFFFFFu}) {
    QM_WaterFX water;
    water.pFactor.Set(value);
    const WaterShaderParams p = water.ShaderParams();
    for (float v : {p.p1[0], p.p2[0], p.p2[1], p.p2[2]}) EXPECT_TRUE(std::isfinite(v)) << value;
  }
}

// The sum of absolute channel differences over a region of two frames.
long Difference(const d3dtest::Image& a, const d3dtest::Image& b, UINT x0, UINT x1) {
  long sum = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = x0; x < x1; ++x) {
      const DWORD p = a.At(x, y), q = b.At(x, y);
      for (int s : {0, 8, 16}) sum += std::abs(static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF));
    }
  return sum;
}

TEST_F(FxDrawTest, WaterMovesInsideTheMaskOnlyOverThePlainPicture) {
  ID3DXEffect* effect = WaterEffect();
  ASSERT_NE(effect, nullptr);
  QM_WaterFX water;
  platform::ComAssign(water.effect, effect);
  water.bumpTexture = WaterBump();
  ASSERT_NE(water.bumpTexture, nullptr);
  water.SetMask(mask_);
  DrawPicture();
  const d3dtest::Image picture = Frame();
  water.Update(0.0f);
  water.Render(layer_.get());
  const d3dtest::Image first = Frame();
  water.Update(0.15f);
  water.Render(layer_.get());  // over the first frame: only the masked half changes
  DrawPicture();
  water.Render(layer_.get());
  const d3dtest::Image second = Frame();
  // Columns 32 and 33 are the mask's filtered edge.
  EXPECT_EQ(Difference(first, picture, 34, 64), 0) << "outside the mask the picture stays";
  EXPECT_EQ(Difference(second, picture, 34, 64), 0);
  EXPECT_GT(Difference(first, picture, 0, 32), 64 * 32) << "the water shows in the mask";
  EXPECT_GT(Difference(first, second, 0, 32), 64 * 16) << "and moves";
  effect->Release();
}

TEST_F(FxDrawTest, WaterFullScreenWritesTheWholePictureOverAClearedTarget) {
  ID3DXEffect* effect = WaterEffect();
  ASSERT_NE(effect, nullptr);
  QM_WaterFX water;
  water.fullScreen.value = 1;
  platform::ComAssign(water.effect, effect);
  water.SetMask(mask_);
  DrawPicture();
  const d3dtest::Image picture = Frame();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  water.Update(0.0f);
  water.Render(layer_.get());
  const d3dtest::Image frame = Frame();
  EXPECT_LE(Difference(frame, picture, 34, 64), 64 * 30 / 4) << "the unmasked half is the scene, opaque";
  EXPECT_GT(Difference(frame, picture, 0, 32), 64 * 32);
  // Without a mask the water covers the whole picture.
  water.SetMask(nullptr);
  water.Render(layer_.get());
  EXPECT_GT(Difference(Frame(), picture, 32, 64), 64 * 32);
  effect->Release();
}

// Modules are opened once per process and a missing one is remembered: the library built
// beside the program is on the search path before any test looks for it.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* build = std::getenv("ORVALIS_BUILD_DIR");
    if (build != nullptr) res::SetModuleSearchPath({std::string(build) + "/app"});
  }
};
[[maybe_unused]] ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

TEST_F(FxDrawTest, WaterLiveObjectTakesItsEffectAndBumpPictureFromTheLibrary) {
  {
    ASSERT_NE(GetResourceModule(u"common_res.dll"), nullptr);
    QM_WaterFX doc;
    std::unique_ptr<QM_ABObj> live(doc.CreateObject());
    auto* water = static_cast<QM_WaterFX*>(static_cast<QM_BrushObj*>(live.get())->fx);
    EXPECT_NE(water->effect, nullptr);
    EXPECT_NE(water->bumpTexture, nullptr);
    EXPECT_EQ(water->mask, nullptr);
    EXPECT_EQ(doc.effect, nullptr) << "the document object acquires nothing";
    DrawPicture();
    const d3dtest::Image picture = Frame();
    live->Update(0.5f);
    live->Render(layer_.get());
    EXPECT_GT(Difference(Frame(), picture, 0, 64), 64 * 64) << "without a mask the whole picture is water";
  }
}

// A slide as the layer draws it: the picture into the scene targets, then the objects, the
// full-screen ones over the scene drawn so far.
TEST_F(FxDrawTest, FullScreenWaterThroughTheLayersScenePassAndAMissingEffectDrawsItThrough) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  layer_->RenderPicture(false);
  const d3dtest::Image picture = Frame();
  ID3DXEffect* effect = WaterEffect();
  ASSERT_NE(effect, nullptr);
  auto drawSlide = [&](ID3DXEffect* fx) {
    QM_WaterFX doc;
    doc.fullScreen.value = 1;
    auto* live = static_cast<QM_BrushObj*>(doc.CreateObject());
    platform::ComAssign(live->fx->effect, fx);
    live->fx->SetMask(mask_);
    LiveObjectList objects{QM_SafePtr<QM_ABObj>(live)};
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    layer_->BeginOffscreen();
    EXPECT_TRUE(layer_->OffscreenOpen());
    layer_->RenderPicture(false);
    live->Update(0.2f);
    layer_->RenderObjects(objects, 1);
    EXPECT_FALSE(layer_->OffscreenOpen());
    return Frame();
  };
  // Without its effect the object draws the scene through: the picture, not a black slide
  // (green and blue are smooth in the picture, so sampling differences stay small there).
  const d3dtest::Image through = drawSlide(nullptr);
  long smooth = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = 0; x < 64; ++x)
      for (int sh : {0, 8})
        smooth += std::abs(static_cast<int>((through.At(x, y) >> sh) & 0xFF) - static_cast<int>((picture.At(x, y) >> sh) & 0xFF));
  EXPECT_LE(smooth, 64 * 64 * 2 * 4);
  const d3dtest::Image water = drawSlide(effect);
  EXPECT_LE(Difference(water, through, 34, 64), 64 * 30 / 4) << "the unmasked half is the scene";
  EXPECT_GT(Difference(water, through, 0, 32), 64 * 32) << "the water in the mask";
  effect->Release();
}

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<BYTE>*>(context);
  out->insert(out->end(), static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
}

// A painted mask as a document carries it: PNG bytes, the alpha set on the left half.
std::vector<BYTE> LeftHalfMaskPng() {
  std::vector<BYTE> rgba(64 * 64 * 4, 0xFF);
  for (int y = 0; y < 64; ++y)
    for (int x = 32; x < 64; ++x) rgba[(y * 64 + x) * 4 + 3] = 0;
  std::vector<BYTE> png;
  stbi_write_png_to_func(AppendBytes, &png, 64, 64, 4, rgba.data(), 64 * 4);
  return png;
}

TEST_F(FxDrawTest, WaterBuiltForADocumentFindsItsMaskAfterReading) {
  QM_DocResManager writer;
  std::unique_ptr<QM_WaterFX> doc(NewWaterWithMask(writer, u"C:\\Show\\mask.png", LeftHalfMaskPng(), 64, 64));
  CoverRectList rects;
  doc->GetCoverRects(rects);
  EXPECT_EQ(rects.at(0), (CoverRect{0, 0, 64, 64}));
  QM_IOF_W w;
  writer.Save(w);
  std::vector<BYTE> bytes = w.TakeBytes();
  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_Reader r(&buffer);
  std::unique_ptr<QM_DocResManager> read(LoadDocResManager(r));
  ASSERT_NE(read, nullptr);
  SetCurrentDocResManager(read.get());
  std::unique_ptr<QM_ABObj> live(doc->CreateObject());
  QM_FX_Constructor* water = static_cast<QM_BrushObj*>(live.get())->fx;
  ASSERT_NE(water->mask, nullptr);
  ASSERT_NE(water->effect, nullptr);
  DrawPicture();
  const d3dtest::Image picture = Frame();
  live->Update(0.3f);
  live->Render(layer_.get());
  EXPECT_EQ(Difference(Frame(), picture, 34, 64), 0);
  EXPECT_GT(Difference(Frame(), picture, 0, 32), 64 * 32);
  live.reset();
  SetCurrentDocResManager(&manager_);
}

}  // namespace
