/*
 * Checks how a QM_2D_Light places, draws and saves its picture, on a real Direct3D device with a
 * 64 x 64 back buffer. Each test sets up a layer, mostly through Prepare, draws, then compares
 * single pixels read back, device state, or what a ProbeObj recorded while it was rendered. The
 * layer takes the device and the RenderContext from process-wide current pointers, which the
 * fixture sets before a test and clears after it. Object lists are drawn from the last entry to
 * the first, and the expectations about the scene texture depend on that order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../d3d/d3d_fixture.h"
#include "engine/quad_mesh.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "shell/slide_container.h"
#include "testing/d3d_testing.h"
#include "tests/common/layer_fixture.h"
#include "tests/render/doc_part.h"

namespace {

// Colours are written as 0xAARRGGBB with full alpha, the same layout as the texels given to
// MakeTexture.
constexpr DWORD kRed = 0xFFFF0000u;
constexpr DWORD kBlue = 0xFF0000FFu;
constexpr DWORD kGreen = 0xFF00FF00u;

// Holds the context that tests read to see what mode, view size or offset the layer published.
class LayerTest : public DeviceTest {
 protected:
  // The base class has to run first because it supplies dev_. Offscreen scale 1 makes the
  // off-screen targets as large as the back buffer, so pixel positions are the same in both.
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
  }
  // The global pointers are cleared before the base class tears down, so neither outlives the
  // device or this fixture's context_.
  void TearDown() override {
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // A w x h picture, blue on the left half and red on the right, as the layer's picture.
  void SetPicture(QM_2D_Light& layer, UINT w, UINT h) {
    std::vector<DWORD> texels(w * h);
    // The split uses integer division: for w = 32, columns 0 to 15 are blue and 16 to 31 are red.
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) texels[y * w + x] = x < w / 2 ? kBlue : kRed;
    IDirect3DTexture9* t = MakeTexture(w, h, texels.data());
    layer.PictureQuad().info.Assign(t, w, h);
    layer.PictureQuad().SetTexture(layer.PictureQuad().info);
    // Drops the reference MakeTexture handed to this function. From here on the texture lives only
    // through the references the layer's info and quad hold.
    t->Release();
  }

  // Device objects, the picture, the layout for the mode, the render states.
  void Prepare(QM_2D_Light& layer, UINT w, UINT h, int mode) {
    // The order matters: the picture size has to be known, and the full-screen area laid out,
    // before SetPicPos can work out a placement for the mode. A width of 0 leaves the layer
    // without a picture.
    layer.CreateDeviceObjects();
    if (w != 0) SetPicture(layer, w, h);
    TexQuad full;
    full.SetFullScreen();
    layer.Layout(full);
    layer.SetPicPos(mode);
    layer.SetRenderStates();
  }

  RenderContext context_;
};

// Fit scales 32 x 16 by 2 to 64 x 32, which leaves bars in rows 0 to 15 and 48 to 63, so y = 8 and
// y = 56 are black while 24 and 40 hit the picture. Fill scales by 4 to 128 x 64 and crops 32
// pixels on each side, so the blue and red halves still meet at x = 32, between the probes at 30
// and 34.
TEST_F(LayerTest, PictureDrawnStretchFitAndFillWithBorders) {
  struct Probe {
    UINT x, y;
    DWORD colour;
  };
  struct Row {
    int mode;
    std::vector<Probe> probes;
  };
  // A 32 x 16 picture on a 64 x 64 target, the target cleared to green first and kept.
  const Row rows[] = {
      {kPicPosStretch, {{8, 4, kBlue}, {56, 60, kRed}, {8, 60, kBlue}}},
      {kPicPosFit, {{8, 8, 0xFF000000u}, {8, 24, kBlue}, {56, 40, kRed}, {56, 56, 0xFF000000u}}},
      {kPicPosFill, {{2, 2, kBlue}, {30, 32, kBlue}, {34, 32, kRed}, {62, 62, kRed}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    QM_2D_Light layer;
    Prepare(layer, 32, 16, r.mode);
    // Green occurs in neither the picture nor the borders, so a pixel that nothing covered would
    // show up in a probe.
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
    layer.RenderPicture(true);
    layer.DrawBorders(false);
    const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
    for (const Probe& p : r.probes) {
      SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
      EXPECT_COLOR_NEAR(img.At(p.x, p.y), p.colour, 3);
    }
  }
}

// Fit leaves rows 0 to 15 free of the picture. With the borders skipped, black at (8, 4) can only
// come from the clear in RenderPicture(false), since the target was green before.
TEST_F(LayerTest, RenderPictureClearsToTransparentUnlessKeptAndSkippedBordersStay) {
  QM_2D_Light layer;
  Prepare(layer, 32, 16, kPicPosFit);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
  layer.RenderPicture(false);
  layer.DrawBorders(true);
  const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(8, 4), 0xFF000000u, 2);  // cleared, no border drawn
  EXPECT_COLOR_NEAR(img.At(56, 32), kRed, 3);
}

// The info has a size but no texture, so a placement can still be computed and the quad drawn.
TEST_F(LayerTest, AnUntexturedPictureIsWhite) {
  QM_2D_Light layer;
  Prepare(layer, 0, 0, kPicPosStretch);
  TextureInfo blank;
  blank.Assign(nullptr, 64, 64);
  layer.PictureQuad().info = blank;
  layer.PictureQuad().SetTexture(blank);
  // The placement made in Prepare was for a layer without a picture, so it is computed again for
  // the 64 x 64 size.
  layer.SetPicPos(kPicPosStretch);
  layer.RenderPicture(false);
  const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(32, 32), 0xFFFFFFFFu, 2);
}

TEST_F(LayerTest, RenderStatesNetState) {
  QM_2D_Light layer;
  // CreateDeviceObjects is not called in this test, yet the off-screen targets are checked at the
  // end: they are there after SetRenderStates alone.
  layer.SetRenderStates();
  DWORD v = 0;
  dev_->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  // SELECTARG1 passes the texture colour through unchanged. The diffuse second argument is set but
  // has no effect under this operation.
  EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_SELECTARG1));
  dev_->GetTextureStageState(0, D3DTSS_COLORARG1, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTA_TEXTURE));
  dev_->GetTextureStageState(0, D3DTSS_COLORARG2, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTA_DIFFUSE));
  // Disabling stage 1 ends the texture cascade after stage 0.
  dev_->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_DISABLE));
  dev_->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_MIRROR));
  dev_->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_LINEAR));
  dev_->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DBLEND_SRCALPHA));
  dev_->GetRenderState(D3DRS_DESTBLEND, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
  // The blend factors are set but blending itself is not switched on; zero is the device's default
  // for this state.
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);  // left as it was
  EXPECT_NE(layer.OffscreenTargets().Texture(0), nullptr);
  EXPECT_EQ(layer.OffscreenTargets().Width(), 64);
}

// At scale 3 a target needs 192 x 192 = 36864 texels. A budget of 16384 rejects that and accepts
// 128 x 128, 4096 accepts only 64 x 64, and 100 accepts nothing, so both textures stay null. A
// budget of 0 means no limit, as the first row shows.
TEST_F(LayerTest, OffscreenTargetsFallBackToSmallerScales) {
  SetOffscreenScale(3);
  struct Row {
    std::uint64_t budget;
    int width;
  };
  // Each target of (k x 64) squared texels must fit the budget; none fits the last.
  const Row rows[] = {{0, 192}, {128 * 128, 128}, {64 * 64, 64}, {100, 0}};
  for (const Row& r : rows) {
    d3dtest::SetTexelBudget(r.budget);
    QM_2D_Light layer;
    layer.CreateOffscreenTargets();
    if (r.width == 0) {
      EXPECT_EQ(layer.OffscreenTargets().Texture(0), nullptr);
      EXPECT_EQ(layer.OffscreenTargets().Texture(1), nullptr);
    } else {
      EXPECT_EQ(layer.OffscreenTargets().Width(), r.width) << r.budget;
    }
    // The budget is global to the test device, so it is lifted again before the next row or test
    // creates textures.
    d3dtest::SetTexelBudget(0);
  }
}

// Placements are stacked, so each pop brings back the one before its push, but the mode has a
// single slot. The outer push saves Fit, the inner one overwrites it with Stretch, and both pops
// therefore end in Stretch.
TEST_F(LayerTest, PushAndPopViewportsNest) {
  QM_2D_Light layer;
  Prepare(layer, 32, 16, kPicPosFit);
  const QuadRect first = layer.Placement().Rect();
  layer.PushViewport(16, 16, kPicPosStretch);
  EXPECT_TRUE(layer.InViewportPass());
  EXPECT_EQ(layer.Placement().Rect().width, 16.0f);
  layer.PushViewport(8, 8, kPicPosStretch);
  layer.PopViewport();
  EXPECT_TRUE(layer.InViewportPass());
  EXPECT_EQ(layer.Placement().Rect().width, 16.0f);
  layer.PopViewport();
  EXPECT_FALSE(layer.InViewportPass());
  EXPECT_EQ(layer.Placement().Rect().width, first.width);
  // One saved mode: the inner push saved the mode the outer one set.
  EXPECT_EQ(context_.mode, kPicPosStretch);
  EXPECT_TRUE(PlacementStackList().empty());
  // Sets Fit again, since the nested pair left Stretch behind. A single push and pop then does
  // return to the mode before it.
  layer.SetPicPos(kPicPosFit);
  layer.PushViewport(16, 16, kPicPosStretch);
  layer.PopViewport();
  EXPECT_EQ(context_.mode, kPicPosFit);
  layer.PopViewport();  // unbalanced: ignored
  EXPECT_EQ(layer.Placement().Rect().width, first.width);
}

// A live object that records what the layer hands it.
class ProbeConstructor : public QM_ABObj_Constructor {
 public:
  // The probes are built directly with new, so the factory method has nothing to create.
  QM_ABObj* CreateObject() override { return nullptr; }
};

// Records the scene texture, render target and depth offset in force at the moment it is drawn.
// The samples flag decides whether the layer treats it as an object that reads the scene, and
// depth feeds the parallax offset.
class ProbeObj : public QM_ABObj {
 public:
  ProbeObj(bool samples, unsigned depth) : QM_ABObj(new ProbeConstructor()), samples_(samples) {
    owned->depth.value = depth;
  }
  void Render(QM_2D_Light* layer) override {
    ++renders;
    // SceneTexture returns a pointer to the layer's texture pointer, whose target changes during a
    // pass. The value is copied here to keep what this object was handed.
    scene = *layer->SceneTexture();
    IDirect3DSurface9* rt = nullptr;
    GetCurrentDevice()->GetRenderTarget(0, &rt);
    target = rt;
    // GetRenderTarget adds a reference, which is given back at once. The stored pointer is only
    // compared with others, never used to reach the surface.
    if (rt) rt->Release();
    const RenderContext* c = CurrentRenderContext();
    // Elements _41 to _43 are the translation row of a Direct3D matrix.
    offset = D3DXVECTOR3(c->depthOffset._41, c->depthOffset._42, c->depthOffset._43);
  }
  bool NeedsSceneTexture() override { return samples_; }
  void Update(float) override {}
  void Reserved6(int, unsigned int) override {}
  void UpdateScreenLayout() override {}

  int renders = 0;
  IDirect3DTexture9* scene = nullptr;
  IDirect3DSurface9* target = nullptr;
  D3DXVECTOR3 offset{0, 0, 0};

 private:
  bool samples_;
};

// Gives the top surface of a texture for pointer comparison, or null for a null texture. The
// reference is released before returning, so the result is valid only while the texture lives.
IDirect3DSurface9* Level0(IDirect3DTexture9* t) {
  IDirect3DSurface9* s = nullptr;
  if (t) t->GetSurfaceLevel(0, &s);
  if (s) s->Release();
  return s;
}

TEST_F(LayerTest, SceneTextureHandedToObjectsThatAskForIt) {
  QM_2D_Light layer;
  Prepare(layer, 32, 16, kPicPosStretch);
  IDirect3DSurface9* backBuffer = nullptr;
  // Taken before BeginOffscreen, which redirects drawing to another target, so the test can tell
  // later whether an object drew on the back buffer.
  dev_->GetRenderTarget(0, &backBuffer);
  backBuffer->Release();

  auto* a = new ProbeObj(true, 100);
  auto* b = new ProbeObj(false, 100);
  auto* c = new ProbeObj(true, 100);
  // The list takes over the objects. The raw pointers a, b and c stay usable as long as the list
  // exists.
  LiveObjectList objects{QM_SafePtr<QM_ABObj>(a), QM_SafePtr<QM_ABObj>(b), QM_SafePtr<QM_ABObj>(c)};

  layer.BeginOffscreen();
  ASSERT_TRUE(layer.OffscreenOpen());
  // Remembered now because Current() names a different target once the pass has switched.
  IDirect3DTexture9* first = layer.OffscreenTargets().Current();
  layer.RenderPicture(false);
  // The 2 matches the number of objects here that sample the scene, a and c. Drawing goes c, b, a,
  // and the pass ends at a, the last one that samples.
  layer.RenderObjects(objects, 2);

  IDirect3DTexture9* picture = layer.PictureQuad().texture;
  // C, drawn first, samples the target the picture was drawn into; B draws into the other one.
  EXPECT_EQ(c->scene, first);
  // B does not ask for the scene, so it is handed the plain picture even though the pass is open.
  EXPECT_EQ(b->scene, picture);
  EXPECT_NE(b->target, backBuffer);
  EXPECT_EQ(b->target, Level0(layer.OffscreenTargets().Current()));
  // A gets what the pass ends with and draws on the back buffer again.
  EXPECT_EQ(a->scene, layer.OffscreenTargets().Current());
  // The two targets alternate: an object cannot sample the texture it is drawing into, so c's
  // source and the target that b drew into have to differ.
  EXPECT_NE(a->scene, first);
  EXPECT_EQ(a->target, backBuffer);
  // With the last sampling object drawn, the pass is closed, the placement stack is empty and the
  // scene texture is the picture again.
  EXPECT_FALSE(layer.OffscreenOpen());
  EXPECT_TRUE(PlacementStackList().empty());
  EXPECT_EQ(*layer.SceneTexture(), picture);

  // The first target holds the picture (Stretch, mapped onto the whole target).
  const d3dtest::Image img = d3dtest::ReadTexture(first);
  EXPECT_COLOR_NEAR(img.At(8, 32), kBlue, 3);
  EXPECT_COLOR_NEAR(img.At(56, 32), kRed, 3);
}

// A slide opens the off-screen pass when an object samples the scene, so a plain object drawn
// before it (later in the list) is part of the scene that object is handed.
TEST_F(LayerTest, ASlidesSceneHoldsThePlainObjectsDrawnBeforeTheOneThatSamplesIt) {
  QM_SlideContainer slide;
  slide.scene = QM_SafePtr<QM_2D_Light>(new QM_2D_Light);
  Prepare(*slide.scene, 32, 16, kPicPosStretch);
  auto* sampler = new ProbeObj(true, 100);
  // The square is last in the list and so is drawn first, before the sampler receives its scene.
  slide.liveObjects = {QM_SafePtr<QM_ABObj>(sampler), QM_SafePtr<QM_ABObj>(new test_layer::SquareObj(dev_))};
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  slide.RenderContent(false);
  dev_->EndScene();
  ASSERT_EQ(sampler->renders, 1);
  ASSERT_NE(sampler->scene, slide.scene->PictureQuad().texture) << "the scene drawn so far, not the picture";
  const d3dtest::Image scene = d3dtest::ReadTexture(sampler->scene);
  // The mask drops alpha, so only the colour is compared. The point lies in the right half, which
  // would be red without the square; (8, 40) lies outside the square and still shows the picture.
  EXPECT_EQ(scene.At(48, 16) & 0xFFFFFF, 0x00FF00u) << "the square drawn before";
  EXPECT_COLOR_NEAR(scene.At(8, 40), kBlue, 3);
  EXPECT_FALSE(slide.scene->OffscreenOpen());
}

TEST_F(LayerTest, WithoutTargetsTheSceneIsThePicture) {
  QM_2D_Light layer;
  Prepare(layer, 32, 16, kPicPosStretch);
  // Releases the targets that Prepare created. The picture remains, so it can stand in for the
  // scene when BeginOffscreen finds nothing to draw into.
  layer.ReleaseDeviceObjects();
  auto* a = new ProbeObj(true, 100);
  LiveObjectList objects{QM_SafePtr<QM_ABObj>(a)};
  layer.BeginOffscreen();
  EXPECT_FALSE(layer.OffscreenOpen());
  layer.RenderPicture(false);
  layer.RenderObjects(objects, 1);
  EXPECT_EQ(a->renders, 1);
  EXPECT_EQ(a->scene, layer.PictureQuad().texture);
  EXPECT_TRUE(PlacementStackList().empty());
}

TEST_F(LayerTest, DepthOffsetPerObject) {
  QM_2D_Light layer;
  Prepare(layer, 32, 16, kPicPosStretch);
  struct Row {
    unsigned depth;
    float factor;
  };
  // The factors follow 100 / depth - 1: depth 50 gives 1, 200 gives -0.5, and 100 does not move at
  // all. Depth 0 behaves like 1, 100 / 1 - 1 = 99, which avoids a division by zero. With the
  // camera offset (10, 4), depth 200 is shifted by (-5, -2).
  const Row rows[] = {{100, 0.0f}, {50, 1.0f}, {200, -0.5f}, {0, 99.0f}};
  LiveObjectList objects;
  std::vector<ProbeObj*> probes;
  for (const Row& r : rows) {
    probes.push_back(new ProbeObj(false, r.depth));
    objects.emplace_back(probes.back());
  }
  context_.cameraOffset = D3DXVECTOR3(10, 4, 0);
  layer.RenderObjects(objects, 0);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE(rows[i].depth);
    EXPECT_NEAR(probes[i]->offset.x, 10 * rows[i].factor, 1e-4);
    EXPECT_NEAR(probes[i]->offset.y, 4 * rows[i].factor, 1e-4);
  }
  layer.RenderPicture(true);
  EXPECT_EQ(context_.depthOffset._41, 0.0f);
  // A disabled object is not drawn.
  probes[0]->enabled = 0;
  layer.RenderObjects(objects, 0);
  EXPECT_EQ(probes[0]->renders, 1);
  // The enabled object was drawn in both calls, the disabled one only in the first.
  EXPECT_EQ(probes[1]->renders, 2);
}

// Builds the bytes of a layer record as each version stored it. The versions are cumulative: 1 is
// only the class header, 2 adds the picture's path and 64-bit key, 3 adds the camera after them.
std::vector<BYTE> LayerRecord(int version) {
  QM_IOF_W w;
  WriteClassHeader(w, u"QM_2D_Light", version);
  if (version >= 2) {
    w.WriteWString(u"C:\\pictures\\sky.png");
    w.WriteQWord(77);
  }
  if (version >= 3) {
    QMM_Camera cam;
    cam.mode.value = kCameraPath;
    cam.zoom.value = 150;
    cam.path.InsertPoint(DX_SmartPnt(D3DXVECTOR3(3, 4, 0)), nullptr);
    cam.Save(w);
  }
  return w.TakeBytes();
}

TEST_F(LayerTest, RecordsOfEveryVersionThroughTheRegistry) {
  // The readers have to be registered first, because CreateLightFromArchive picks one by the class
  // header in the data.
  RegisterPictureLayerReaders();
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    std::vector<BYTE> bytes = LayerRecord(version);
    ResourceBuffer buf(bytes.data(), bytes.size());
    QM_IOF_R<ResourceBuffer> ar(&buf);
    std::unique_ptr<QM_2D_Light> layer(CreateLightFromArchive(ar));
    ASSERT_NE(layer, nullptr);
    // Nothing may be left over: a reader that stopped short would leave whatever follows the
    // record in an archive misaligned.
    EXPECT_EQ(buf.Remaining(), 0u);
    if (version == 1) {
      // A version 1 record carries no picture, so the layer keeps its default link.
      EXPECT_EQ(layer->picture.value.name, u"common_res.dll");
      EXPECT_EQ(layer->picture.value.key, 5);
    } else {
      EXPECT_EQ(layer->picture.value.name, u"C:\\pictures\\sky.png");
      EXPECT_EQ(layer->picture.value.key, 77);
    }
    if (version == 3) {
      EXPECT_EQ(layer->camera.mode.value, kCameraPath);
      // Zoom is stored in percent and scaled to a factor: 150 becomes 1.5.
      EXPECT_FLOAT_EQ(layer->camera.zoom.scaled, 1.5f);
      EXPECT_EQ(layer->camera.path.GetPointCount(), 1);
    } else {
      EXPECT_EQ(layer->camera.mode.value, kCameraNone);
    }
  }
  // Saved and read back.
  QM_2D_Light original;
  original.camera.mode.value = kCameraRandomPan;
  QM_IOF_W w;
  original.Save(w);
  std::vector<BYTE> bytes = w.TakeBytes();
  ResourceBuffer buf(bytes.data(), bytes.size());
  QM_IOF_R<ResourceBuffer> ar(&buf);
  std::unique_ptr<QM_2D_Light> back(CreateLightFromArchive(ar));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->camera.mode.value, kCameraRandomPan);
  EXPECT_EQ(buf.Remaining(), 0u);
}

TEST_F(LayerTest, PictureDrawnThroughTheCamera) {
  QM_2D_Light layer;
  layer.CreateDeviceObjects();
  SetPicture(layer, 64, 64);
  layer.camera.SetViewSize(64, 64);  // 51 x 51
  layer.camera.mode.value = kCameraPath;
  // A path with a single key point keeps the camera at (16, 32), which makes the drawn view
  // predictable.
  DX_SmartPnt* key = layer.camera.path.InsertPoint(DX_SmartPnt(D3DXVECTOR3(16, 32, 0)), nullptr);
  ASSERT_NE(key, nullptr);
  TexQuad full;
  full.SetFullScreen();
  layer.Layout(full);
  layer.SetPicPos(kPicPosStretch);
  layer.SetRenderStates();
  layer.SetCameraMotion(true);
  // A step of zero places the camera without moving it along the path. The context has to report
  // an active camera before the picture is drawn.
  layer.Update(0.0f);
  ASSERT_TRUE(context_.cameraActive);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
  layer.RenderPicture(true);
  // The view, 51 pixels wide, is centred on x = 16 and stretched over the 64 pixels of the
  // target: screen x maps to picture x = 16 + (x - 32) * 51 / 64.
  const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  // By that mapping x = 4 gives about -6.3, outside the picture, so the kept green shows. x = 30
  // gives about 14.4, in the blue half below 32, and x = 60 gives about 38.3, in the red half.
  EXPECT_COLOR_NEAR(img.At(4, 32), kGreen, 3);   // left of the picture
  EXPECT_COLOR_NEAR(img.At(30, 32), kBlue, 3);
  EXPECT_COLOR_NEAR(img.At(60, 32), kRed, 3);
}

TEST_F(LayerTest, PictureReadFromTheDocumentWhenTheLinkChanges) {
  const char* source = std::getenv("ORVALIS_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/tests/render/fixtures/picture_green.png", std::ios::binary);
  // The empty braces make a default iterator, which marks the end of the stream, so the whole file
  // is read.
  const std::vector<BYTE> png((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(png.empty());
  const FileLinkKey key(u"C:\\show\\green.png", 1700000000);
  render_test::Part part;
  LinkedFileData entry(0, u"");
  entry.file.bytes = png;
  entry.file.path = key.name;
  // The picture is filed under the same key that is later assigned to the layer; the lookup
  // depends on both name and number matching.
  part.images[key] = {entry};
  const std::vector<BYTE> bytes = render_test::WritePart(part, 4);
  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_R<ResourceBuffer> reader(&buffer);
  std::unique_ptr<QM_DocResManager> manager(LoadDocResManager(reader));
  ASSERT_NE(manager, nullptr);
  SetCurrentDocResManager(manager.get());
  {
    // The inner scope destroys the layer while the manager is still current.
    QM_2D_Light layer;
    Prepare(layer, 0, 0, kPicPosStretch);
    // A new link reloads the picture and sizes the key-point view after it.
    layer.picture.Assign(key);
    // Assigning the link does not reload anything by itself here; the notification that follows
    // does. A null source means that no control is left out.
    layer.picture.Notify(nullptr);
    EXPECT_EQ(layer.PictureWidth(), 2u);
    EXPECT_EQ(layer.camera.viewWidth.value, 1u);
    // The layer was laid out without a picture, so the placement is computed again for the
    // 2-pixel-wide image.
    layer.SetPicPos(kPicPosStretch);
    layer.RenderPicture(false);
    EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(32, 32), kGreen, 2);
  }
  SetCurrentDocResManager(nullptr);
}

TEST_F(LayerTest, CameraMotionSwitchAndReset) {
  QM_2D_Light layer;
  Prepare(layer, 32, 16, kPicPosFit);
  layer.camera.mode.value = kCameraRandomPan;
  // The return value is the previous state: false when motion is first switched on, true when it
  // is switched off below.
  EXPECT_FALSE(layer.SetCameraMotion(true));
  EXPECT_TRUE(layer.IsCameraMotionOn());
  // Switching on starts the camera at the centre of the 32 x 16 picture.
  EXPECT_EQ(layer.camera.fromPosition, D3DXVECTOR3(16, 8, 0));
  // The random-pan view is the picture divided by the zoom.
  EXPECT_EQ(context_.viewSize[0], 26.0f);
  EXPECT_TRUE(layer.SetCameraMotion(false));
  // With motion off the view is the full picture width again, not the zoomed 26.
  EXPECT_EQ(context_.viewSize[0], 32.0f);
}

}  // namespace
