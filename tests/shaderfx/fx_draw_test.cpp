// The effect base and the water drawn through the picture layer, headless: the values that
// reach the effect, the technique chosen by the full-screen flag, a missing effect, the scene
// drawn through, and the water's pixels on a known picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "model/archive_writer.h"
#include "res/resources.h"
#include "shaderfx/water_fx.h"
#include "tests/common/fx_pixel_fixture.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using fx_test::ProbeFx;
using fx_test::RecordingEffect;

using test_fx::Difference;
using test_fx::kBlack;
using test_fx::Library;
using test_fx::ReadFile;

// The shared picture, laid out so that picture pixels are target pixels, its squares brighter and
// its gradients steeper; the mask covers the left half.
class FxDrawTest : public test_fx::FxPixelFixture {
 protected:
  FxDrawTest() : FxPixelFixture(0xE0, 4) {}

  // The library's bump picture of the water.
  IDirect3DTexture9* WaterBump() {
    const std::vector<BYTE> bytes = ReadFile(Library("pictures/water_bump.png"));
    // Stays null when decoding fails, since EXPECT_EQ records the failure without leaving the
    // function. The caller checks for null and takes over the one reference that a successful
    // creation makes.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev_, bytes.data(), static_cast<UINT>(bytes.size()), &t), D3D_OK);
    return t;
  }
  ID3DXEffect* WaterEffect() { return Effect("water.glfx"); }
  // Skipped draws are added in, so an unchanged sum means that no draw was issued, not merely that
  // none was executed.
  std::uint64_t Draws() { return d3dtest::DrawCount(dev_) + d3dtest::SkippedDrawCount(dev_); }
};

// Flag 2 runs beside 1 to show that the choice is zero against nonzero: 0 gives "Main", 1 and 2
// both give "MainFX".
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
    // The effect gets the reciprocal of the scale, 1 / 0.5 = 2 for both axes. Indexing the map
    // with a name that was never set gives an empty vector, which fails the comparison instead of
    // crashing.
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
  // Four floats go out here, the reciprocal twice and then the scale itself twice: 25 x 0.02 =
  // 0.5, and 1 / 0.5 = 2.
  EXPECT_EQ(rec->floats["Scale"], (std::vector<float>{2.0f, 2.0f, 0.5f, 0.5f}));
  EXPECT_EQ(rec->begins, 0) << "sets, draws nothing";
  // Without a grid the rectangle draw has nothing to draw; with the flag the picture quad.
  rec->order.clear();
  fx.DrawEffect(layer_.get());
  EXPECT_EQ(rec->techniques.back(), "Main");
  EXPECT_EQ(rec->begins, 0);
  // From here the rectangle draw has something to draw: a grid, a screen size and, with corner0
  // left at the origin, a 32 x 32 square. UpdateGeometry follows once these are set and comes
  // before the draw.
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

// A scale of 0 would make the reciprocal sent to the effect infinite, so this case guards the
// division.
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
  // Counted after DrawPicture and the clear, so the comparison sees just what Render itself
  // issues.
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
  // The slot is filled before CreateObject, whose copy carries the same resource key as the
  // document object and so finds the mask under it.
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
  // The live object runs on its own copy of the effect, so that clock advances to 0.1 while the
  // document's stays at 0.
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
  // Here h = 0.002, so P1 starts with h - 1 = -0.998. With q = 2 / h - 1 = 999, the middle of P2
  // is (sqrt(999) + 999) / 998 = 1.0327.
  near(rec->floats["P1"], {-0.998f, -1.0f, -0.998f});
  near(rec->floats["P2"], {1.0f, 1.0327f, 1.0f});
  near(rec->floats["Time"], {0.0f});
  near(rec->floats["Direction1"], {-0.5f / 0.011f, 0.0f});
  near(rec->floats["Direction2"], {-0.0025f, 0.0f});
  near(rec->floats["Shadows"], {0.0f});
  // The unit vector along (1, 2, 0), whose length is sqrt(5).
  near(rec->floats["Vhalf"], {1.0f / std::sqrt(5.0f), 2.0f / std::sqrt(5.0f), 0.0f});
  near(rec->floats["Color"], {1.0f, 1.0f, 1.0f});
  near(rec->floats["Scale"], {1.0f / 0.6f, 1.0f / 0.6f});
  EXPECT_EQ(rec->techniques.back(), "Main");
  EXPECT_EQ(rec->order.back(), "Background") << "the water's values first, then the common ones";

  water.color.value = 0x00FF8000;  // blue 255, green 128
  water.Update(0.1f);              // local time 0.1: turned by 0.45 rad
  water.Render(layer_.get());
  // The color is held as 0x00BBGGRR and sent as red, green, blue in 0..1, so red 0 comes first and
  // blue 1 last.
  near(rec->floats["Color"], {0.0f, 128.0f / 255.0f, 1.0f});
  near(rec->floats["Time"], {0.2f});
  const float a = 0.45f;
  // A rotation by a, scaled by 0.02 and stored row by row. At local time 0 the sines vanish, so a
  // wrong sign or order shows only in this second frame.
  near(rec->floats["BampTrans"], {0.02f * std::cos(a), -0.02f * std::sin(a), 0.02f * std::sin(a), 0.02f * std::cos(a)});
}

TEST_F(FxDrawTest, WaterTermsStayFiniteForEveryRefractionValue) {
  // At 0 the term 2 / h divides by zero, at 10000 h = 1 makes q - 1 zero, and above 20000 q is
  // negative and has no real square root. 15000 is an ordinary value among them.
  for (unsigned int value : {0u, 10000u, 15000u, 30000u, 0xFFFFFFFFu}) {
    QM_WaterFX water;
    water.pFactor.Set(value);
    const WaterShaderParams p = water.ShaderParams();
    for (float v : {p.p1[0], p.p2[0], p.p2[1], p.p2[2]}) EXPECT_TRUE(std::isfinite(v)) << value;
  }
}

TEST_F(FxDrawTest, WaterRefractionTermsFollowTheFormulaWhereItIsFinite) {
  // These values keep h between 0 and 2 and away from 1. 9995 sits close to the pole: h = 0.9995
  // gives q = 1.001 and a result near 2000.
  for (unsigned int value : {20u, 5000u, 9995u, 15000u, 19000u}) {
    QM_WaterFX water;
    water.pFactor.Set(value);
    const WaterShaderParams p = water.ShaderParams();
    const double h = value * 0.0001;
    const double q = 2.0 / h - 1.0;
    const double p2 = (std::sqrt(q) + q) / (q - 1.0);
    EXPECT_NEAR(p.p1[0], h - 1.0, 1e-5) << value;
    EXPECT_NEAR(p.p1[2], h - 1.0, 1e-5) << value;
    // The tolerance is relative because the result grows without bound near h = 1, and takes the
    // absolute value because the result is negative above it: h = 1.5 gives about -1.366.
    EXPECT_NEAR(p.p2[1], p2, std::abs(p2) * 1e-3) << value;
  }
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
  // The picture is painted afresh so that the second frame holds water over the plain picture, not
  // over the water of the first.
  DrawPicture();
  water.Render(layer_.get());
  const d3dtest::Image second = Frame();
  // Columns 32 and 33 are the mask's filtered edge.
  EXPECT_EQ(Difference(first, picture, 34, 64), 0) << "outside the mask the picture stays";
  EXPECT_EQ(Difference(second, picture, 34, 64), 0);
  // Difference adds up over the columns given, so 64 * 32 asks for more than one unit per pixel on
  // average over 64 rows of 32 columns.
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
  // On black, the right half can match the picture only if the full-screen draw writes the scene
  // there itself.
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
// The initializer registers the environment before main runs; googletest then calls SetUp ahead of
// the first test and deletes the object itself.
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
    // The live object may already hold an effect from the library. The assignment replaces it, and
    // nullptr leaves the object without one.
    platform::ComAssign(live->fx->effect, fx);
    live->fx->SetMask(mask_);
    // The list's smart pointer takes over the live object, so live is valid only within this call
    // and needs no delete.
    LiveObjectList objects{QM_SafePtr<QM_ABObj>(live)};
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // Opened before RenderPicture, so that the picture lands in the scene targets where a
    // full-screen object can read it. RenderObjects closes the pass, and the frame is read after
    // that.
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
  // Shift 0 is blue and 8 is green; red is left out. The limit below allows 4 levels on average
  // for each of the two channels over 64 x 64 pixels.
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

// Write callback for stb, which may deliver the PNG in several pieces, so each piece is appended
// to the vector passed as context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<BYTE>*>(context);
  out->insert(out->end(), static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
}

// A painted mask as a document carries it: PNG bytes, the alpha set on the left half.
std::vector<BYTE> LeftHalfMaskPng() {
  // Starts white and opaque; the loop then clears the alpha of columns 32 to 63, the first of them
  // at byte (0 * 64 + 32) * 4 + 3 = 131.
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
  // The live object looks its mask up through the current manager, so the one just read has to be
  // made current before CreateObject.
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
  // The live object goes first, then the fixture's manager becomes current again, before read is
  // destroyed at the end of the test and would leave the current pointer dangling.
  live.reset();
  SetCurrentDocResManager(&manager_);
}

}  // namespace
