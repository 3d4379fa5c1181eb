// The live object's quads on a headless device (builders, colours, layers, cover rectangles),
// and the mask passes drawn through the picture layer with the generator effect: each blend
// mode's composition over a known picture, the joined layers, and the drawing without effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/stretched_picture.h"
#include "../d3d/d3d_fixture.h"
#include "d3dx9/d3dx9.h"
#include "model/render_device.h"
#include "model/render_target_pair.h"
#include "model/resource_manager.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"
#include "tests/generators/gen_fixture.h"
#include "tests/psys/recording_effect.h"

namespace {

using gen_test::TestGenerator;
using gen_test::TestRectGenerator;

// Tests quads at three depths: the builder and colour functions on plain structures, the vertex
// buffers and rectangles of a live object, and the pixels left in the back buffer after rendering.
// GeneratorDevice makes the device, the render context and the resource manager current for the
// first two kinds of object test, and GeneratorPixels adds a picture layer and an effect on top.
// In the pixel tests a generator is first made into live_, then its quads are written, and Draw
// renders whatever live_ holds at that moment.
std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Compares x, y and the texture coordinates, but neither z nor the colour, so tests that care
// about the colour check it separately.
void ExpectVertex(const DX_V::PCT& v, float x, float y, float u, float vv) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.u, u);
  EXPECT_FLOAT_EQ(v.v, vv);
}

// The vertex order is bottom left, top left, bottom right, top right, with y growing downwards. A
// 4 x 6 quad centred at (10, 20) therefore spans x 8 to 12 and y 17 to 23, and v is 1 at y 23.
TEST(QuadBuilders, CentredCornerAxesSegmentAndMediaQuad) {
  PCTQuad q;
  SetQuadCentered(q, 10, 20, 0, 4, 6);
  ExpectVertex(q.v[0], 8, 23, 0, 1);
  ExpectVertex(q.v[1], 8, 17, 0, 0);
  ExpectVertex(q.v[2], 12, 23, 1, 1);
  ExpectVertex(q.v[3], 12, 17, 1, 0);
  EXPECT_EQ(q.v[0].colour, 0xFFFFFFFFu);

  // Here (10, 20) is the corner with the smallest x and y, so the opposite edges lie at 10 + 4 =
  // 14 and 20 + 6 = 26.
  SetQuadFromCorner(q, 10, 20, 0, 4, 6);
  ExpectVertex(q.v[0], 10, 26, 0, 1);
  ExpectVertex(q.v[3], 14, 20, 1, 0);

  // The axes are whole edge vectors, half of which goes to each side of the centre: 10 - 4/2 = 8
  // and 20 + 6/2 = 23, the same quad as the centred builder gives.
  SetQuadFromAxes(q, 10, 20, 0, 4, 0, 0, 0, 6, 0, 1.0f);
  ExpectVertex(q.v[0], 8, 23, 0, 1);
  ExpectVertex(q.v[3], 12, 17, 1, 0);

  // A band along x from (0, 0), 4 wide at the start and 2 at the end; the uv stay.
  q.v[0].u = 0.25f;
  // Half of each width goes to either side of the line, so y is 4/2 = 2 at the start and 2/2 = 1
  // at the end.
  SetQuadAlongSegment(q, 0, 0, 0, 10, 0, 0, 4, 2, 10);
  EXPECT_FLOAT_EQ(q.v[0].y, 2.0f);
  EXPECT_FLOAT_EQ(q.v[1].y, -2.0f);
  EXPECT_FLOAT_EQ(q.v[2].x, 10.0f);
  EXPECT_FLOAT_EQ(q.v[2].y, 1.0f);
  EXPECT_FLOAT_EQ(q.v[0].u, 0.25f);
  // Length 0: a band of width 0, no NaN.
  SetQuadAlongSegment(q, 1, 1, 0, 0, 0, 0, 4, 4, 0);
  // All four corners must fall on the start point. A NaN from dividing by the length would fail
  // here, since it equals nothing.
  for (const DX_V::PCT& v : q.v) {
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 1.0f);
  }

  // The media quad keeps its own corners, and the conversion has to put them into the same vertex
  // order as SetQuadCentered.
  MediaQuad m;
  const D3DXVECTOR3 c(10, 20, 0);
  m.SetCentered(&c, 4, 6);
  SetQuadFromMediaQuad(m, q);
  ExpectVertex(q.v[0], 8, 23, 0, 1);
  ExpectVertex(q.v[1], 8, 17, 0, 0);
  ExpectVertex(q.v[2], 12, 23, 1, 1);
  ExpectVertex(q.v[3], 12, 17, 1, 0);
}

TEST(QuadColours, OpacityFactorTransparencyAndByteOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    unsigned int transparency;
    float opacity, factor;
    DWORD alpha;
  };
  // Alpha is the product scaled to 255 and rounded, so 0.5 gives 127.5 and then 128. Transparency
  // is a percentage, with 100 invisible. Products outside 0 to 1 are clamped, and a NaN in either
  // factor counts as 0 instead of reaching the integer conversion.
  const Case cases[] = {
      {0, 0.5f, 1.0f, 128}, {100, 1.0f, 1.0f, 0}, {0, 2.0f, 1.0f, 255},
      {0, nan, 1.0f, 0},    {0, 1.0f, nan, 0},    {0, -1.0f, 1.0f, 0},
  };
  for (const Case& k : cases) {
    SmartColorAlpha colour(0x0000FF);
    colour.transparency.Set(k.transparency);
    const D3DCOLOR d = GeneratorQuadColor(colour, k.opacity, k.factor);
    EXPECT_EQ(d >> 24, k.alpha) << k.transparency << " " << k.opacity;
    EXPECT_EQ(d & 0x00FFFFFFu, 0x00FF0000u);  // COLORREF red is the low byte
  }
  // The outer bytes swap and the middle one stays: 0x33, 0x66, 0x99 becomes 0x99, 0x66, 0x33, with
  // full alpha for transparency 0.
  SmartColorAlpha c(0x00336699);
  c.transparency.Set(0);
  EXPECT_EQ(ColorAlphaToD3D(c), 0xFF996633u);
}

class GeneratorDevice : public DeviceTest {
 protected:
  // The base runs first because it provides dev_. The 64 x 64 back buffer size at scale 1 is what
  // later gives the mask target its width of 64.
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
    SetCurrentDocResManager(&manager_);
  }
  // The globals point at members of this fixture and at the base's device, so they are cleared
  // before either goes away.
  void TearDown() override {
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }
  RenderContext context_;
  QM_DocResManager manager_;
};

// A failed second call also drops the target made by the first, so no stale target is left for
// drawing.
TEST_F(GeneratorDevice, MaskTargetNeedsTheResourceManager) {
  TestGenerator g;
  EXPECT_TRUE(g.CreateMaskTarget());
  EXPECT_EQ(g.maskTarget->Width(), 64);
  SetCurrentDocResManager(nullptr);
  EXPECT_FALSE(g.CreateMaskTarget());
  EXPECT_EQ(g.maskTarget, nullptr);
}

TEST_F(GeneratorDevice, LayersGrowOnlyAndRecordBoundingRectangles) {
  TestGenerator doc;
  std::unique_ptr<QM_ParticlesObj> live(static_cast<QM_ParticlesObj*>(doc.CreateObject()));
  ASSERT_TRUE(live);
  ASSERT_EQ(live->layers.size(), 1u);
  live->ResizeLayer(0, 10);
  // The pointer serves only for comparison: the same address after shrinking to 3 and growing to 8
  // shows that the buffer made for 10 was kept, while the rectangles and the count follow the size
  // last asked for.
  IDirect3DVertexBuffer9* vb = live->layers[0].vertexBuffer;
  ASSERT_NE(vb, nullptr);
  live->ResizeLayer(0, 3);
  EXPECT_EQ(live->layers[0].vertexBuffer, vb);
  EXPECT_EQ(live->rects[0].size(), 3u);
  EXPECT_EQ(live->quadCounts[0], 3u);
  live->ResizeLayer(0, 8);
  EXPECT_EQ(live->layers[0].vertexBuffer, vb);
  EXPECT_EQ(live->rects[0].size(), 8u);

  // Only layer 0 exists, and a lock on a missing layer reports false. Quads are written between a
  // successful lock and its unlock.
  EXPECT_FALSE(live->LockLayer(1));
  ASSERT_TRUE(live->LockLayer(0));
  PParticle p(50, 50, 0);
  p.channels[kChAngle] = static_cast<float>(M_PI / 4);
  live->SetRotatedParticleQuad(2, &p, 10, 10, 1.0f, doc.colour);
  // An index beyond the buffers is not written.
  PCTQuad q;
  live->SetQuad(0, 10, SetQuadCentered(q, 0, 0, 0, 1, 1));
  live->UnlockLayer(0);
  // A 10 x 10 square turned by 45 degrees reaches half its diagonal from the centre, 5 * sqrt(2)
  // or about 7.07, so the upright bounding box starts near x 42.93 and is about 14.14 wide.
  const CoverRect& r = live->rects[0][2];
  const float half = 5.0f * std::sqrt(2.0f);
  EXPECT_NEAR(r.x, 50 - half, 1e-3);
  EXPECT_NEAR(r.width, 2 * half, 1e-3);
  EXPECT_NEAR(r.height, 2 * half, 1e-3);

  // False does not mean an empty list here: the rectangles of all 8 quads in the layer are still
  // delivered.
  CoverRectList rects;
  EXPECT_FALSE(live->GetCoverRects(rects));
  EXPECT_EQ(rects.size(), 8u);

  // A disabled object must not ask for the scene even with a blend mode that needs it, or the
  // layer would leave the picture to an object that draws nothing.
  live->enabled = 0;
  static_cast<TestGenerator*>(live->generator)->blendMode.value = 1;
  EXPECT_FALSE(live->NeedsSceneTexture());
  live->enabled = 1;
  EXPECT_TRUE(live->NeedsSceneTexture());
}

// All settings go on the document before CreateObject, because the quad is built during that call
// and no Update follows.
TEST_F(GeneratorDevice, SingleRectangleBuildsOneFlippedColouredQuad) {
  TestRectGenerator doc;
  const D3DXVECTOR3 c(10, 20, 0);
  doc.rectangle.SetCentered(&c, 4, 6);
  doc.flipHorizontal.value = 1;
  doc.flipVertical.value = 1;
  doc.colour.value = 0x000000FF;
  std::unique_ptr<QM_ParticlesObj> live(static_cast<QM_ParticlesObj*>(doc.CreateObject()));
  ASSERT_EQ(live->layers.size(), 1u);
  EXPECT_EQ(live->quadCounts[0], 1u);
  ASSERT_EQ(live->rects[0].size(), 1u);
  EXPECT_EQ(live->rects[0][0], (CoverRect{8, 17, 4, 6}));
  void* p = nullptr;
  ASSERT_EQ(live->layers[0].vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  // The quad is copied out while the buffer is locked, as the pointer is not valid after Unlock.
  const PCTQuad q = *static_cast<const PCTQuad*>(p);
  live->layers[0].vertexBuffer->Unlock();
  // Both flips: u and v mirrored.
  ExpectVertex(q.v[0], 8, 23, 1, 0);
  ExpectVertex(q.v[1], 8, 17, 1, 1);
  ExpectVertex(q.v[2], 12, 23, 0, 0);
  ExpectVertex(q.v[3], 12, 17, 0, 1);
  EXPECT_EQ(q.v[0].colour, 0xFFFF0000u);
}

// Generators drawn through the picture layer over a 64 x 64 grey picture that maps picture
// pixels to target pixels. One particle 16 pixels wide at (16, 32).
class GeneratorPixels : public GeneratorDevice {
 protected:
  void SetUp() override {
    GeneratorDevice::SetUp();
    layer_ = std::make_unique<QM_2D_Light>();
    layer_->CreateDeviceObjects();
    std::vector<DWORD> texels(64 * 64, 0xFF808080u);
    picture_ = MakeTexture(64, 64, texels.data());
    test_layer::StretchPicture(*layer_, picture_, 64, 64);
    // The scene slot takes its own reference to the picture, so the slot and picture_ are released
    // separately in TearDown.
    platform::ComAssign(*layer_->SceneTexture(), picture_);
    const char* src = std::getenv("ORVALIS_SOURCE_DIR");
    const std::vector<BYTE> bytes = ReadFile(std::string(src ? src : ".") + "/res/common_res/effects/generator.glfx");
    ID3DXBuffer* errors = nullptr;
    // The check does not stop the set-up, so a compile error is reported with the compiler's
    // message and fx_ stays null.
    EXPECT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &fx_,
                               &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    platform::SafeRelease(errors);
  }
  void TearDown() override {
    // The live object goes first, since its generator holds references to the effect and the mask
    // target. Everything made on the device is released before the base tears the device down.
    live_.reset();
    platform::SafeRelease(fx_);
    platform::SafeRelease(*layer_->SceneTexture());
    layer_.reset();
    platform::SafeRelease(picture_);
    GeneratorDevice::TearDown();
  }

  // The live object of a generator with one particle (colour R 0x80, G 0x40, B 0), with or
  // without the effect and its mask target.
  TestGenerator* Make(int blendMode, bool withEffect) {
    // The document generator dies at the end of this function and the live object works on its own
    // copy. Mode, colour and size are therefore set before CreateObject, the effect and particles
    // on the copy afterwards. The returned pointer is valid until live_ is next reset.
    TestGenerator doc;
    doc.blendMode.value = blendMode;
    doc.colour.value = 0x00004080;
    doc.quadSize = 16.0f;
    live_.reset(static_cast<QM_ParticlesObj*>(doc.CreateObject()));
    auto* g = static_cast<TestGenerator*>(live_->generator);
    if (withEffect) {
      platform::ComAssign(g->effectObject, fx_);
      EXPECT_TRUE(g->CreateMaskTarget());
    }
    g->particles.emplace_back(16.0f, 32.0f, 0.0f);
    // The quads are written directly instead of through Update, which would also advance the clock
    // and could emit more particles.
    g->WriteQuads(live_.get());
    return g;
  }
  // Clears the target black, draws the picture first unless the object composes the scene
  // itself, then the object.
  d3dtest::Image Draw() {
    // Black differs from the grey picture, so a scene that was never drawn shows up as 0 instead
    // of 128.
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    if (!live_->NeedsSceneTexture()) layer_->DrawScenePassThrough();
    live_->Render(layer_.get());
    return d3dtest::ReadBackBuffer(dev_);
  }
  static void ExpectRgb(DWORD c, int r, int g, int b) {
    // The tolerance of 3 absorbs rounding in the 8-bit targets.
    EXPECT_NEAR(R(c), r, 3) << std::hex << c;
    EXPECT_NEAR(G(c), g, 3) << std::hex << c;
    EXPECT_NEAR(B(c), b, 3) << std::hex << c;
  }

  std::unique_ptr<QM_2D_Light> layer_;
  std::unique_ptr<QM_ParticlesObj> live_;
  IDirect3DTexture9* picture_ = nullptr;
  ID3DXEffect* fx_ = nullptr;
};

TEST_F(GeneratorPixels, EachBlendModeComposesTheMaskOverThePicture) {
  struct Case {
    int mode;
    int r, g, b;
  };
  // Picture 128 everywhere; the particle colour (128, 64, 0) at full opacity.
  const Case cases[] = {
      {0, 128, 64, 0},     // normal
      {1, 192, 160, 128},  // screen
      {2, 255, 171, 128},  // colour dodge
      {3, 255, 192, 128},  // sum
      {4, 128, 64, 0},     // unknown: drawn as normal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Make(c.mode, true);
    const d3dtest::Image img = Draw();
    ExpectRgb(img.At(16, 32), c.r, c.g, c.b);
    ExpectRgb(img.At(48, 32), 128, 128, 128);  // outside the particle the picture stays
    ExpectRgb(img.At(16, 10), 128, 128, 128);
  }
}

TEST_F(GeneratorPixels, WithoutEffectOrMaskTargetTheLayerIsDrawnStraightAndTheSceneKept) {
  for (int mode : {0, 1, 2, 10, 11, 12}) {
    SCOPED_TRACE(mode);
    // Modes 10 to 12: the effect is there but no mask target could be made.
    TestGenerator* g = Make(mode % 10, false);
    if (mode >= 10) platform::ComAssign(g->effectObject, fx_);
    const d3dtest::Image img = Draw();
    // The plain particle colour is expected in every mode, not the 192, 160, 128 that screen would
    // compose.
    ExpectRgb(img.At(16, 32), 128, 64, 0);
    // When the object asks for the scene, Draw leaves the picture out, so this grey has to come
    // from the object's own Render.
    ExpectRgb(img.At(48, 32), 128, 128, 128);
  }
}

// Two layers through the joined mask: layer 0 with its texture set (a green image), layer 1
// beyond the sets (untextured, the vertex colour).
class JoinGenerator : public TestGenerator {
 public:
  // The copy must keep this type: the live generator is cast to JoinGenerator below, and its
  // Render is the one under test.
  QM_ParticleGenerator* Clone() override { return new JoinGenerator(*this); }
  void Render(QM_2D_Light* layer, QM_ParticlesObj* object) override {
    // The mask has to be filled before DrawBlended composes it over the scene.
    DrawJoinMask(1, layer, object);
    DrawBlended(layer);
  }
};

TEST_F(GeneratorPixels, JoinedMaskDrawsEveryLayerWithItsTextureSet) {
  JoinGenerator doc;
  // White vertices leave the texture's green unchanged and show as white where no texture is used.
  doc.colour.value = 0x00FFFFFF;
  live_.reset(static_cast<QM_ParticlesObj*>(doc.CreateObject()));
  auto* g = static_cast<JoinGenerator*>(live_->generator);
  platform::ComAssign(g->effectObject, fx_);
  ASSERT_TRUE(g->CreateMaskTarget());
  std::vector<DWORD> green(16, 0xFF00FF00u);
  TextureSet set;
  set.textures.push_back(MakeTexture(4, 4, green.data()));
  g->textureSets = {&set};
  live_->SetLayerCount(2);
  for (unsigned int i = 0; i < 2; ++i) {
    live_->ResizeLayer(i, 1);
    ASSERT_TRUE(live_->LockLayer(i));
    // The two particles sit at x 16 and 16 + 32 = 48, far enough apart that their 16 pixel quads
    // do not touch.
    PParticle p(16.0f + 32.0f * static_cast<float>(i), 32.0f, 0.0f);
    live_->SetParticleQuad(i, 0, &p, 16.0f, 1.0f, g->colour);
    live_->UnlockLayer(i);
  }
  const d3dtest::Image img = Draw();
  ExpectRgb(img.At(16, 32), 0, 255, 0);
  ExpectRgb(img.At(48, 32), 255, 255, 255);
  ExpectRgb(img.At(32, 10), 128, 128, 128);
  // The generator holds a plain pointer to the local set and outlives this function in live_, so
  // the list is emptied before the set is destroyed.
  g->textureSets.clear();
}

TEST_F(GeneratorPixels, BlendMaskSetsTheTechniqueAndTexturesOfEachMode) {
  struct Case {
    int mode;
    std::vector<std::string> techniques;
    std::vector<std::string> textures;
  };
  // The first texture is null because the generator has no texture sets, the second is the mask.
  // Only screen and dodge also bind Texture2, and mode 7 falls back to the calls of mode 0.
  const Case cases[] = {
      {0, {"SetTechnique BlendMask", "SetTechnique CommonTex"}, {"SetTexture Texture1 null", "SetTexture Texture1 tex"}},
      {1,
       {"SetTechnique BlendMask", "SetTechnique Blend_ScreenTex"},
       {"SetTexture Texture1 null", "SetTexture Texture1 tex", "SetTexture Texture2 tex"}},
      {2,
       {"SetTechnique BlendMask", "SetTechnique Blend_ColorDodgeTex"},
       {"SetTexture Texture1 null", "SetTexture Texture1 tex", "SetTexture Texture2 tex"}},
      {3, {"SetTechnique BlendMask", "SetTechnique Blend_SumTex"}, {"SetTexture Texture1 null", "SetTexture Texture1 tex"}},
      {7, {"SetTechnique BlendMask", "SetTechnique CommonTex"}, {"SetTexture Texture1 null", "SetTexture Texture1 tex"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestGenerator* g = Make(c.mode, false);
    auto* rec = new psys_test::RecordingEffect;
    // Make was called without the effect, so this slot is empty and a plain assignment loses no
    // reference. ComAssign would add a second one and leak the recorder.
    g->effectObject = rec;  // the generator holds the one reference
    ASSERT_TRUE(g->CreateMaskTarget());
    Draw();
    EXPECT_EQ(rec->With("SetTechnique"), c.techniques);
    EXPECT_EQ(rec->With("SetTexture"), c.textures);
    // The space after Begin keeps BeginPass out of the match.
    EXPECT_EQ(rec->With("Begin ").size(), 2u);  // the mask pass and the composition
  }
}

TEST_F(GeneratorPixels, QuadsBeyondSixteenBitIndicesAreDrawn) {
  TestGenerator* g = Make(0, false);
  // 20000 particles far outside the picture, the last one at (16, 32).
  g->particles.clear();
  // At 4 vertices a quad, 20000 quads need 80000 vertices, past the 65536 that 16-bit indices
  // reach. The visible particle comes last, so wrapped indices would draw a distant quad in its
  // place. Clearing the list first matters, as Make had already put a particle at (16, 32).
  for (int i = 0; i < 19999; ++i) g->particles.emplace_back(-1000.0f, -1000.0f, 0.0f);
  g->particles.emplace_back(16.0f, 32.0f, 0.0f);
  g->WriteQuads(live_.get());
  ASSERT_EQ(live_->quadCounts[0], 20000u);
  const d3dtest::Image img = Draw();
  ExpectRgb(img.At(16, 32), 128, 64, 0);
  ExpectRgb(img.At(48, 32), 128, 128, 128);
}

}  // namespace
