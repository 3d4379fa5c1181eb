// Sprites drawn headless by the picture layer: a textured sprite array, and the glow composed
// over a known scene (screen and normal), which keeps the picture and the objects behind it;
// a glowing object without its effect hands the scene on unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/resource_manager.h"
#include "tests/common/layer_fixture.h"
#include "tests/sprites/sprite_pixel_fixture.h"
#include "tests/sprites/sprite_fixture.h"

// Mesa's software driver keeps part of a deleted GL program's state when the program sampled
// several textures (the glow's compose pass); that is the driver's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

using sprites_test::TestFX;
using sprites_test::TestGlow;
using sprites_test::TestSprites;
using test_layer::Library;
using test_layer::ReadFile;
using test_layer::SquareObj;

class SpritePixels : public sprites_test::SpritePixelTest {
 protected:
  void SetUp() override {
    SpritePixelTest::SetUp();
    const std::string path = Library("effects/sprite_glow.glfx");
    const std::vector<BYTE> bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                               &glowFx_, &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    platform::SafeRelease(errors);
    std::vector<DWORD> clear(16, 0x00FFFFFFu);
    clearTex_ = MakeTexture(4, 4, clear.data());
  }
  void TearDown() override {
    platform::SafeRelease(clearTex_);
    platform::SafeRelease(glowFx_);
    SpritePixelTest::TearDown();
  }
  // One red sprite 16 pixels wide at (16, 32) with the glow of the blend mode; the sprite image
  // opaque or wholly transparent (the glow alone shows).
  QM_GlowingObj* MakeGlow(int blendMode, bool opaqueSprite, bool withEffect = true) {
    TestGlow doc;
    doc.placeX = 16;
    doc.placeY = 32;
    doc.spriteSize.value = 16;
    doc.colour.value = 0x000000FF;
    doc.blendMode.value = blendMode;
    doc.glowColour.value = 0x00FFFFFF;
    doc.glowStrength.Set(50);
    auto* live = static_cast<QM_GlowingObj*>(doc.CreateObject());
    QM_GlowEffectCtrl* c = live->controller;
    platform::ComAssign(c->effect, withEffect ? glowFx_ : nullptr);
    platform::ComAssign(c->glowTexture, whiteTex_);
    platform::ComAssign(c->spriteTexture, opaqueSprite ? whiteTex_ : clearTex_);
    live->Update(0.0f);
    return live;
  }

  ID3DXEffect* glowFx_ = nullptr;
  IDirect3DTexture9* clearTex_ = nullptr;
};

TEST_F(SpritePixels, ASpriteArrayDrawsItsTexturedQuads) {
  QM_2D_Light layer;
  Prepare(layer);
  TestSprites doc;
  doc.placeX = 16;
  doc.placeY = 32;
  doc.spriteSize.value = 16;
  doc.colour.value = 0x000000FF;
  doc.transparency.Set(50);
  auto* live = static_cast<QM_SpriteArrayObj*>(doc.CreateObject());
  whiteTex_->AddRef();
  live->textureSet.textures.push_back(whiteTex_);
  live->Update(0.0f);
  LiveObjectList objects{QM_SafePtr<QM_ABObj>(live)};
  const d3dtest::Image img = Frame(layer, objects);
  ASSERT_EQ(img.width, 64u);
  // Half red over the grey picture inside the sprite, the picture outside.
  EXPECT_NEAR(R(img.At(16, 32)), 0x40 / 2 + 127, 3);
  EXPECT_NEAR(G(img.At(16, 32)), 0x40 / 2, 3);
  EXPECT_NEAR(R(img.At(30, 32)), 0x40, 3);
  EXPECT_NEAR(R(img.At(16, 44)), 0x40, 3);
}

struct GlowCase {
  int blendMode;
  bool opaqueSprite;
  int red;
  int green;
};

TEST_F(SpritePixels, GlowComposedOverTheSceneTable) {
  // The glow is red at half strength over the grey 0x40 scene: screened 1 - 0.75 x 0.5 (red
  // 159, green kept), laid over 0.5 x (0.25 + 1) (red 159, green halved); an opaque sprite is
  // drawn red on top.
  const GlowCase cases[] = {
      {1, false, 159, 0x40},
      {0, false, 159, 0x20},
      {2, false, 159, 0x20},
      {1, true, 255, 0},
  };
  for (const GlowCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "blend " << c.blendMode << " opaque " << c.opaqueSprite);
    QM_2D_Light layer;
    Prepare(layer);
    QM_GlowingObj* glow = MakeGlow(c.blendMode, c.opaqueSprite);
    ASSERT_NE(glow->glowTarget, nullptr);
    EXPECT_EQ(glow->glowTarget->Width(), kGlowTargetSize);
    LiveObjectList objects{QM_SafePtr<QM_ABObj>(glow), QM_SafePtr<QM_ABObj>(new SquareObj(dev_))};
    const d3dtest::Image img = Frame(layer, objects);
    ASSERT_EQ(img.width, 64u);
    EXPECT_NEAR(R(img.At(16, 32)), c.red, 4);
    EXPECT_NEAR(G(img.At(16, 32)), c.green, 4);
    // Outside the glow the picture and the object behind stay.
    EXPECT_NEAR(R(img.At(40, 48)), 0x40, 3);
    EXPECT_NEAR(G(img.At(40, 48)), 0x40, 3);
    EXPECT_EQ(img.At(48, 16) & 0xFFFFFF, 0x00FF00u);
  }
}

TEST_F(SpritePixels, AGlowWithoutItsEffectKeepsTheScene) {
  QM_2D_Light layer;
  Prepare(layer);
  QM_GlowingObj* glow = MakeGlow(1, true, false);
  LiveObjectList objects{QM_SafePtr<QM_ABObj>(glow), QM_SafePtr<QM_ABObj>(new SquareObj(dev_))};
  const d3dtest::Image img = Frame(layer, objects);
  ASSERT_EQ(img.width, 64u);
  EXPECT_NEAR(R(img.At(16, 32)), 0x40, 3);
  EXPECT_NEAR(G(img.At(40, 48)), 0x40, 3);
  EXPECT_EQ(img.At(48, 16) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(SpritePixels, AGlowWithoutItsTargetStillComposesTheScene) {
  QM_2D_Light layer;
  Prepare(layer);
  QM_GlowingObj* glow = MakeGlow(1, true);
  ASSERT_NE(glow->glowTarget, nullptr);
  glow->glowTarget->Release();  // as when the target could not be made
  LiveObjectList objects{QM_SafePtr<QM_ABObj>(glow), QM_SafePtr<QM_ABObj>(new SquareObj(dev_))};
  const d3dtest::Image img = Frame(layer, objects);
  ASSERT_EQ(img.width, 64u);
  // No glow: the sprite on the picture, the object behind kept.
  EXPECT_NEAR(R(img.At(16, 32)), 255, 4);
  EXPECT_NEAR(G(img.At(16, 32)), 0, 4);
  EXPECT_NEAR(R(img.At(40, 48)), 0x40, 3);
  EXPECT_EQ(img.At(48, 16) & 0xFFFFFF, 0x00FF00u);
}

struct FxCase {
  const char* technique;
  bool agree;
  bool withEffect;
  int red;
  int green;
};

TEST_F(SpritePixels, EffectSpritesDrawWhenTheControllerAgrees) {
  ID3DXEffect* fx = LoadEffect("sprite_fx.glfx");
  ASSERT_NE(fx, nullptr);
  // A half-transparent red sprite over the grey 0x40 picture.
  const FxCase cases[] = {
      {"Common", true, true, 0x40 / 2 + 127, 0x40 / 2},
      {"Add", true, true, 0x40 + 127, 0x40},
      {"Screen", true, true, 0x40 + 127 - 0x40 * 127 / 255, 0x40},
      {"Common", false, true, 0x40, 0x40},  // PrepareRender said no
      {"Common", true, false, 0x40, 0x40},  // no effect: nothing drawn, the picture stays
  };
  for (const FxCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.technique << " agree " << c.agree << " effect " << c.withEffect);
    QM_2D_Light layer;
    Prepare(layer);
    TestFX doc;
    doc.placeX = 16;
    doc.placeY = 32;
    doc.spriteSize.value = 16;
    doc.colour.value = 0x000000FF;
    doc.transparency.Set(50);
    doc.technique = c.technique;
    doc.agree = c.agree;
    doc.image = whiteTex_;
    auto* live = static_cast<QM_FXObj*>(doc.CreateObject());
    platform::ComAssign(live->controller->effect, c.withEffect ? fx : nullptr);
    live->Update(0.0f);
    LiveObjectList objects{QM_SafePtr<QM_ABObj>(live)};
    const d3dtest::Image img = Frame(layer, objects);
    ASSERT_EQ(img.width, 64u);
    EXPECT_NEAR(R(img.At(16, 32)), c.red, 4);
    EXPECT_NEAR(G(img.At(16, 32)), c.green, 4);
    EXPECT_NEAR(R(img.At(40, 48)), 0x40, 3);
    EXPECT_EQ(static_cast<TestFX*>(live->controller)->prepared, c.withEffect ? 1 : 0);
  }
  fx->Release();
}

}  // namespace
