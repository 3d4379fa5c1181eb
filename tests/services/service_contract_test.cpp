// The contracts between the subsystems that the effects stand on, each checked across the
// subsystems that meet in it: the layer's layout as the effects read it, the world matrix of
// an object drawn in a pass-through pass, the turn of the particles' alignment, the copy of a
// picture, the corner alphas of a quad, random durations, scaled settings, the direction of the
// direction-based effects, and what the effect draws leave to their callers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "crt/msrand.h"
#include "model/media_geometry.h"
#include "model/render_obj.h"
#include "model/scaled_param.h"
#include "model/timing.h"
#include "shaderfx/fire_fx.h"
#include "shaderfx/geometric_bases.h"
#include "shaderfx/move_fx.h"
#include "shell/layer_meshes.h"
#include "tests/common/fx_pixel_fixture.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

using fx_test::ProbeFx;
using fx_test::RecordingEffect;

// A line-based effect with nothing of its own: it sets the line parameters when drawn.
class ProbeLineFx final : public QM_LineBased {
 public:
  void Render(QM_2D_Light* layer) override { (void)SetLineParams(layer); }
  QM_FX_Constructor* Clone() const override { return new ProbeLineFx(*this); }
};

class ServiceContract : public test_fx::FxPixelFixture {
 protected:
  // The layer laid out over the 64 x 64 screen with a w x h picture.
  void LayOutPicture(UINT w, UINT h) {
    std::vector<DWORD> texels(static_cast<std::size_t>(w) * h, 0xFF808080u);
    IDirect3DTexture9* t = MakeTexture(w, h, texels.data());
    test_layer::StretchPicture(*layer_, t, w, h);
    t->Release();
  }
  static RecordingEffect* Record(QM_FX_Constructor& fx) {
    auto* e = new RecordingEffect;
    platform::SafeRelease(fx.effect);
    fx.effect = e;
    return e;
  }
  D3DXMATRIX World() {
    D3DXMATRIX m;
    dev_->GetTransform(D3DTS_WORLD, &m);
    return m;
  }
  std::uint64_t Draws() { return d3dtest::DrawCount(dev_) + d3dtest::SkippedDrawCount(dev_); }
};

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << r << "," << c;
}

// The screen size every effect reads (W, H) is the slide picture's, not the target's: an
// effect's rectangle is mapped to texture coordinates x / W, y / H of the picture.
TEST_F(ServiceContract, ScreenBlockSizeIsThePicturesAndMapsEffectCoordinates) {
  LayOutPicture(32, 16);
  const ScreenBlock* screen = GetScreenBlock();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->width, 32);
  EXPECT_EQ(screen->height, 16);

  ProbeFx fx;
  fx.grid.Build(2, 2);
  fx.corners.corner1.value = D3DXVECTOR3(32, 0, 0);
  fx.corners.corner2.value = D3DXVECTOR3(0, 16, 0);
  fx.corners.corner3.value = D3DXVECTOR3(16, 8, 0);
  fx.UpdateGeometry();
  ASSERT_NE(fx.grid.vertexBuffer, nullptr);
  void* p = nullptr;
  ASSERT_EQ(fx.grid.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  const auto* v = static_cast<const XyzTexVertex*>(p);
  // Row 2, column 2 (the last of the 3 x 3 vertices) is corner 3 at (16, 8): half the picture.
  EXPECT_FLOAT_EQ(v[8].u, 0.5f);
  EXPECT_FLOAT_EQ(v[8].v, 0.5f);
  // Row 0, column 2 is corner 1 at (32, 0): the picture's right edge.
  EXPECT_FLOAT_EQ(v[2].u, 1.0f);
  EXPECT_FLOAT_EQ(v[2].v, 0.0f);
  fx.grid.vertexBuffer->Unlock();
}

// The render context's picture size is the picture given to the camera, not the target's: the
// line-based effects divide their centre by it.
TEST_F(ServiceContract, RenderContextPictureSizeIsThePicturesAndPlacesTheLineCentre) {
  LayOutPicture(32, 16);
  EXPECT_EQ(context_.pictureSize[0], 32.0f);
  EXPECT_EQ(context_.pictureSize[1], 16.0f);
  ProbeLineFx fx;
  fx.centre.value = D3DXVECTOR3(16, 4, 0);
  fx.UpdateLines();
  RecordingEffect* rec = Record(fx);
  fx.Render(layer_.get());
  EXPECT_EQ(rec->floats["Center"], (std::vector<float>{0.5f, 0.25f}));
}

// While the camera is active, an object's depth offset is part of its world matrix in every
// mode, the pass-through mode of an off-screen pass included (which leaves the camera out).
TEST_F(ServiceContract, DepthOffsetStaysInTheWorldMatrixOfAPassThroughPass) {
  LayOutPicture(64, 64);
  // The camera looks at (26, 36): the picture centre lies (6, -4) away from it.
  context_.SetCameraView(64, 64, 26.0f, 36.0f, 1.0f, true);
  auto fx = std::make_unique<ProbeFx>();
  fx->fullScreen.value = 1;  // drawn over the scene rendered so far
  fx->depth.value = 50;      // parallax factor 100 / 50 - 1 = 1
  Record(*fx);
  LiveObjectList objects;
  objects.emplace_back(new QM_BrushObj(fx.release()));
  ASSERT_TRUE(objects.back()->NeedsSceneTexture());
  // Drawn while the pass stays open (a later object still samples the scene): pass-through,
  // no camera, the depth offset kept.
  layer_->BeginOffscreen();
  ASSERT_EQ(context_.mode, kPicPosPassThrough);
  layer_->RenderObjects(objects, 2);
  D3DXMATRIX offset;
  D3DXMatrixTranslation(&offset, 6.0f, -4.0f, 0.0f);
  ExpectMatrixNear(World(), layer_->PictureQuad().world * offset);
  layer_->EndOffscreen(false);
  // Drawn as the last such object, after the pass: the camera and the depth offset.
  layer_->BeginOffscreen();
  layer_->RenderObjects(objects, 1);
  ASSERT_NE(context_.mode, kPicPosPassThrough);
  ExpectMatrixNear(World(), layer_->PictureQuad().world * context_.camera * offset);
  // Without the camera the same object is drawn at its own place.
  context_.cameraActive = false;
  layer_->BeginOffscreen();
  layer_->RenderObjects(objects, 2);
  ExpectMatrixNear(World(), layer_->PictureQuad().world);
  layer_->EndOffscreen(false);
}

// The rotation that aligns a particle with its motion turns the second vector onto the first
// (row vectors): from a = (1, 0) and b = (0, 1), b comes to a.
TEST_F(ServiceContract, RotationFromToTurnsTheSecondVectorOntoTheFirst) {
  D3DXMATRIX m;
  RotationFromTo(&m, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0));
  D3DXVECTOR3 b(0, 1, 0);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &b, &m);
  EXPECT_NEAR(out.x, 1.0f, 1e-6f);
  EXPECT_NEAR(out.y, 0.0f, 1e-6f);
  // The particles' alignment passes the velocity first and (1, 0) second: the quad's x axis
  // comes round onto a velocity pointing down the screen.
  RotationFromTo(&m, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0));
  D3DXVECTOR3 x(1, 0, 0);
  D3DXVec3TransformCoord(&out, &x, &m);
  EXPECT_NEAR(out.x, 0.0f, 1e-6f);
  EXPECT_NEAR(out.y, 1.0f, 1e-6f);
}

// The copy of a surface into the picture quad keeps a known four-byte format, whose texels the
// layers read as B, G, R, A bytes.
TEST_F(ServiceContract, PictureCopyFromASurfaceIsFourByteBgra) {
  std::vector<DWORD> texels(32 * 32, 0xFF204080u);
  IDirect3DTexture9* source = MakeTexture(32, 32, texels.data());
  PictureMesh mesh;
  mesh.SetTextureFromSurface(source, 0);
  source->Release();
  ASSERT_NE(mesh.info.texture, nullptr);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(mesh.info.texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Height, 128u);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(mesh.info.texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* bytes = static_cast<const BYTE*>(lr.pBits) + 64 * lr.Pitch + 64 * 4;
  EXPECT_NEAR(bytes[0], 0x80, 1);
  EXPECT_NEAR(bytes[1], 0x40, 1);
  EXPECT_NEAR(bytes[2], 0x20, 1);
  EXPECT_EQ(bytes[3], 0xFF);
  mesh.info.texture->UnlockRect(0);
}

// Corner alphas go to vertices 0, 2, 1, 3 (the bottom corners first), and an alpha above 1
// saturates instead of wrapping: a white quad drawn with the alphas over black.
TEST_F(ServiceContract, CornerAlphasGoToVerticesZeroTwoOneThreeAndSaturate) {
  TexQuad full;
  full.SetFullScreen();
  TexturedQuad quad;
  quad.SetScreenColor(full, 0xFFFFFFFFu);
  quad.SetScreenAlpha(1.5f, 1.5f, 0.0f, 0.0f);
  void* p = nullptr;
  ASSERT_EQ(quad.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const auto* v = static_cast<const V*>(p);
  const BYTE alphas[4] = {static_cast<BYTE>(v[0].colour >> 24), static_cast<BYTE>(v[1].colour >> 24),
                          static_cast<BYTE>(v[2].colour >> 24), static_cast<BYTE>(v[3].colour >> 24)};
  quad.vertexBuffer->Unlock();
  EXPECT_EQ(alphas[0], 255);
  EXPECT_EQ(alphas[2], 255);
  EXPECT_EQ(alphas[1], 0);
  EXPECT_EQ(alphas[3], 0);

  dev_->BeginScene();
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, test_fx::kBlack, 1.0f, 0);
  layer_->DrawColorQuad(&quad);
  dev_->EndScene();
  const d3dtest::Image frame = Frame();
  // Bottom row white (not the grey a wrapped 1.5 would give), top row black.
  EXPECT_GE(test_fx::Channel(frame.At(32, 63), 16), 0xF0);
  EXPECT_LE(test_fx::Channel(frame.At(32, 0), 16), 0x08);

  TexturedQuad corners;
  corners.SetRectColor({0.0f, 0.0f, 64.0f, 64.0f}, 0xFFFFFFFFu);
  corners.SetCornerAlphas(0.1f, 0.2f, 0.3f, 2.0f);
  ASSERT_EQ(corners.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  const auto* c = static_cast<const ColorVertex*>(p);
  EXPECT_EQ(c[0].colour >> 24, 25u);  // trunc(0.1 x 255)
  EXPECT_EQ(c[2].colour >> 24, 51u);
  EXPECT_EQ(c[1].colour >> 24, 76u);
  EXPECT_EQ(c[3].colour >> 24, 255u);
  corners.vertexBuffer->Unlock();
}

// A random duration whose maximum lies below its minimum lasts the minimum and draws nothing:
// an effect on a random timeline stays shown 2.5 s and hidden 3 s, with no draw taken.
TEST_F(ServiceContract, RandomDurationWithMaximumBelowMinimumGivesTheMinimum) {
  ProbeFx fx;
  fx.timing.Set(1);
  auto* timeline = dynamic_cast<VKI_RandomTimeLine*>(fx.timing.Current());
  ASSERT_NE(timeline, nullptr);
  timeline->hidden = DurationRange(300, 100);
  timeline->shown = DurationRange(250, 150);
  timeline->fadeIn.Set(0);
  timeline->fadeOut.Set(0);
  std::unique_ptr<QM_ABObj> live(fx.CreateObject());
  ASSERT_NE(live, nullptr);
  crt::srand(1);
  live->Restart();
  VKI_Timing* running = live->data->timing.Current();
  ASSERT_NE(running, nullptr);
  std::vector<std::pair<int, float>> changes;  // state, slide time
  int last = running->GetState();
  for (int i = 1; i <= 200; ++i) {
    const float t = static_cast<float>(i) * 0.05f;
    live->Advance(t);
    if (running->GetState() != last) {
      last = running->GetState();
      changes.emplace_back(last, t);
    }
  }
  // Shown from the first frame; the shown and hidden spans are the minimums.
  float shownAt = -1.0f, fadingOutAt = -1.0f, hiddenAt = -1.0f, nextFadeAt = -1.0f;
  for (const auto& [state, t] : changes) {
    if (state == kTimelineShown && shownAt < 0.0f) shownAt = t;
    if (state == kTimelineFadingOut && fadingOutAt < 0.0f) fadingOutAt = t;
    if (state == kTimelineHidden && fadingOutAt >= 0.0f && hiddenAt < 0.0f) hiddenAt = t;
    if (state == kTimelineFadingIn && hiddenAt >= 0.0f && nextFadeAt < 0.0f) nextFadeAt = t;
  }
  ASSERT_GE(nextFadeAt, 0.0f);
  EXPECT_NEAR(fadingOutAt - shownAt, 2.5f, 0.1f);
  EXPECT_NEAR(nextFadeAt - hiddenAt, 3.0f, 0.1f);
  EXPECT_EQ(crt::rand(), 41) << "no random draw was taken";
}

// Assigning a scaled setting copies value, scale and offset and recomputes its view: the flame
// layer's fire assigned from another keeps the views its settings were given.
TEST_F(ServiceContract, AssigningAScaledValueCopiesValueScaleAndOffset) {
  UINTSclaleTo<float> source(30, 0.5f, 1.0f);
  UINTSclaleTo<float> target(7, 2.0f, 0.0f);
  target = source;
  EXPECT_EQ(target.value, 30u);
  EXPECT_EQ(target.scale, 0.5f);
  EXPECT_EQ(target.offset, 1.0f);
  EXPECT_EQ(target.scaled, 16.0f);
  target.Set(40);
  EXPECT_EQ(target.scaled, 21.0f) << "the copied scale stays";

  QM_FireFX from;
  from.density.SetScale(0.02f, -0.5f);
  from.density.Set(80);
  from.brightness.Set(40);
  QM_FireFX to;
  to = from;
  EXPECT_EQ(to.density.scale, 0.02f);
  EXPECT_EQ(to.density.offset, -0.5f);
  EXPECT_EQ(to.density.scaled, from.density.scaled);
  EXPECT_EQ(to.brightness.scaled, from.brightness.scaled);

  // An effect's speed assigned from another: the view follows the copied scale.
  ProbeFx fast;
  fast.speed.SetScale(0.04f, 0.0f);
  fast.speed.Set(50);
  ProbeFx slow;
  slow.speed = fast.speed;
  EXPECT_EQ(slow.speed.scaled, 2.0f);
}

// The direction-based effects turn their angle into (cos a, -sin a): 90 degrees points up the
// screen, the opposite sense to the model's direction parameter (cos a, sin a).
TEST_F(ServiceContract, DirectionBasedVectorIsCosMinusSin) {
  MediaDirection model;
  model.Set(90);
  EXPECT_NEAR(model.direction.y, 1.0f, 1e-6f);

  QM_MoveFX source;
  source.direction.Set(90);
  QM_MoveFX fx(source);  // the live object's clone
  EXPECT_NEAR(fx.directionVector.x, 0.0f, 1e-6f);
  EXPECT_NEAR(fx.directionVector.y, -1.0f, 1e-6f);
  LayOutPicture(64, 64);
  RecordingEffect* rec = Record(fx);
  fx.Update(0.0f);
  fx.Render(layer_.get());
  // Mode 0 moves the picture by the magnitude against the vector: (0, +0.01).
  const std::vector<float>& shift = rec->floats["Direction"];
  ASSERT_EQ(shift.size(), 2u);
  EXPECT_NEAR(shift[0], 0.0f, 1e-7f);
  EXPECT_NEAR(shift[1], fx.magnitude.scaled, 1e-7f);
  EXPECT_GT(shift[1], 0.0f);
}

// Drawing an effect sets no common parameter: what its owner set before (the cloud's own
// two-float "Scale" and its "Background") reaches the passes unchanged.
TEST_F(ServiceContract, DrawingAnEffectLeavesTheCallersParameters) {
  LayOutPicture(64, 64);
  ProbeFx fx;
  fx.fullScreen.value = 1;
  RecordingEffect* rec = Record(fx);
  const float scale[2] = {3.0f, 4.0f};
  rec->SetFloatArray("Scale", scale, 2);
  rec->SetTexture("Background", mask_);
  rec->order.clear();
  fx.DrawEffect(layer_.get());
  EXPECT_EQ(rec->begins, 1) << "the picture quad was drawn";
  EXPECT_TRUE(rec->order.empty());
  EXPECT_EQ(rec->floats["Scale"], (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(rec->textures["Background"], mask_);
}

// Drawing a mesh with no buffers, or with no effect, draws nothing and leaves the device's
// world as it was.
TEST_F(ServiceContract, MeshWithoutBuffersOrEffectDrawsNothing) {
  LayOutPicture(64, 64);
  ID3DXEffect* effect = Effect("waves.glfx");
  ASSERT_NE(effect, nullptr);
  D3DXMATRIX marker;
  D3DXMatrixTranslation(&marker, 5.0f, 6.0f, 7.0f);
  dev_->SetTransform(D3DTS_WORLD, &marker);
  const std::uint64_t before = Draws();

  IndexedMeshView empty;  // no buffers
  layer_->DrawMeshWithEffect(empty, &effect);
  layer_->DrawColorMeshWithEffect(empty, &effect);
  TexturedQuad noBuffer;
  layer_->DrawPrimitivesWithEffect(noBuffer, &effect);

  ProbeFx fx;
  fx.grid.Build(2, 2);
  ID3DXEffect* none = nullptr;
  layer_->DrawMeshWithEffect(ViewOfGrid(fx.grid), &none);
  layer_->DrawMeshWithEffect(ViewOfGrid(fx.grid), nullptr);
  layer_->DrawPrimitivesWithEffect(layer_->PictureQuad(), &none);

  EXPECT_EQ(Draws(), before);
  ExpectMatrixNear(World(), marker);
  // With both, the same mesh is drawn.
  layer_->DrawMeshWithEffect(ViewOfGrid(fx.grid), &effect);
  EXPECT_GT(Draws(), before);
  effect->Release();
}

}  // namespace
