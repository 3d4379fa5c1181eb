// Drawing tests on a headless device: quad meshes of every size around the 16-bit index
// limit, screen and border quads, render-target pairs and copies, the grid mesh, textures of
// the resource manager from a module and from the document's bytes, effects, and the blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "../common/effect_quad.h"
#include "../d3d/d3d_fixture.h"
#include "d3dx9/d3dx9.h"
#include "engine/quad_mesh.h"
#include "model/render_device.h"
#include "model/render_target_pair.h"
#include "model/resource_manager.h"
#include "res/resources.h"
#include "shell/blur_surface.h"
#include "shell/grid_mesh.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"
#include "tests/render/doc_part.h"

namespace {

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

class RenderDeviceTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
  }
  void TearDown() override {
    SetCurrentDevice(nullptr);
    SetBackBufferSize(0, 0);
    DeviceTest::TearDown();
  }

  // Untextured, unlit drawing of diffuse colours in placement pixels (y downwards).
  void PixelTransforms() {
    D3DXMATRIX id, proj;
    D3DXMatrixIdentity(&id);
    D3DXMatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, -1, 1);
    dev_->SetTransform(D3DTS_WORLD, &id);
    dev_->SetTransform(D3DTS_VIEW, &id);
    dev_->SetTransform(D3DTS_PROJECTION, &proj);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetTexture(0, nullptr);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
};

TEST_F(RenderDeviceTest, QuadMeshesAroundTheIndexLimit) {
  PixelTransforms();
  for (UINT n : {1u, 16383u, 16384u, 16385u}) {
    PCTSpriteArray mesh;
    mesh.CreateQuadBuffers(n);
    ASSERT_NE(mesh.vertexBuffer, nullptr) << n;
    ASSERT_NE(mesh.indexBuffer, nullptr) << n;
    EXPECT_EQ(mesh.vertexCount, 4 * n);
    EXPECT_EQ(mesh.triangleCount, 2 * n);
    EXPECT_EQ(mesh.QuadCapacity(), n);
    EXPECT_EQ(mesh.primitiveType, D3DPT_TRIANGLELIST);
    D3DINDEXBUFFER_DESC idesc{};
    mesh.indexBuffer->GetDesc(&idesc);
    EXPECT_EQ(idesc.Size, 6 * std::min(n, kQuadsPerIndexBlock) * 2u);
    // Every quad off-screen except the first (green, left half) and the last (red, right half).
    void* p = nullptr;
    ASSERT_EQ(mesh.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
    auto* quads = static_cast<PCTQuad*>(p);
    for (UINT i = 0; i < n; ++i) quads[i].Set(-10, -10, -5, -5, 0, 0xFF0000FFu);
    if (n > 1) quads[0].Set(0, 0, 32, 64, 0, 0xFF00FF00u);
    quads[n - 1].Set(32, 0, 64, 64, 0, 0xFFFF0000u);
    mesh.vertexBuffer->Unlock();
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(mesh.DrawQuads(0, n), n > kQuadsPerIndexBlock ? 2 : 1);
    const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
    SCOPED_TRACE(n);
    EXPECT_COLOR_NEAR(img.At(48, 32), 0xFFFF0000u, 2);
    if (n > 1) {
      EXPECT_COLOR_NEAR(img.At(16, 32), 0xFF00FF00u, 2);
    }
  }
}

TEST_F(RenderDeviceTest, QuadMeshIndicesCopiesAndRefusedCounts) {
  PCTSpriteArray mesh;
  mesh.CreateQuadBuffers(10);
  void* p = nullptr;
  ASSERT_EQ(mesh.indexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  const WORD* idx = static_cast<const WORD*>(p);
  const WORD quad1[6] = {4, 5, 6, 6, 5, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[6 + i], quad1[i]);
  EXPECT_EQ(idx[59], 39);
  mesh.indexBuffer->Unlock();
  {
    PCTSpriteArray copy(mesh);
    EXPECT_EQ(copy.vertexBuffer, mesh.vertexBuffer);
    EXPECT_EQ(copy.indexBuffer, mesh.indexBuffer);
  }
  // The first mesh still holds its buffers after the copy is gone.
  D3DVERTEXBUFFER_DESC desc{};
  EXPECT_EQ(mesh.vertexBuffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 40u * 24u);
  EXPECT_EQ(desc.FVF, 0x142u);
  // A count whose bytes do not fit in 32 bits is refused, not wrapped.
  mesh.CreateQuadBuffers(kMaxQuads + 1);
  EXPECT_EQ(mesh.vertexBuffer, nullptr);
  EXPECT_EQ(mesh.indexBuffer, nullptr);
  EXPECT_EQ(mesh.QuadCapacity(), 0u);
  EXPECT_EQ(mesh.DrawQuads(0, 1), 0);
}

TEST_F(RenderDeviceTest, ScreenQuadAlphaOrderKeepsColour) {
  TexturedQuad quad;
  TexQuad q;
  q.SetRect({0, 0, 64, 64});
  quad.SetScreenColor(q, 0xFF112233u);
  quad.SetScreenAlpha(0.0f, 0.25f, 0.5f, 1.0f);
  void* p = nullptr;
  ASSERT_EQ(quad.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  const auto* v = static_cast<const ScreenColorVertex*>(p);
  EXPECT_EQ(v[0].colour, 0x00112233u);  // left-bottom takes a1
  EXPECT_EQ(v[2].colour, 0x3F112233u);  // right-bottom a2
  EXPECT_EQ(v[1].colour, 0x7F112233u);  // left-top a3
  EXPECT_EQ(v[3].colour, 0xFF112233u);  // right-top a4
  EXPECT_EQ(v[1].rhw, 1.0f);
  quad.vertexBuffer->Unlock();
}

TEST_F(RenderDeviceTest, BordersCoverWhatLiesOutsideAFittedPicture) {
  RenderContext ctx;
  ctx.ResetBorders();
  // A 2:1 picture in the square target: bars above and below.
  ctx.SetMapping({0, 0, 64, 64}, {0, 0, 200, 100}, kPicPosFit);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  ctx.DrawBorders();
  const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(32, 4), 0xFF000000u, 2);
  EXPECT_COLOR_NEAR(img.At(32, 60), 0xFF000000u, 2);
  EXPECT_COLOR_NEAR(img.At(32, 32), 0xFFFFFFFFu, 2);
  EXPECT_COLOR_NEAR(img.At(2, 32), 0xFFFFFFFFu, 2);
  DWORD arg = 0;
  dev_->GetTextureStageState(0, D3DTSS_COLORARG1, &arg);
  EXPECT_EQ(arg, D3DTA_TEXTURE);
}

TEST_F(RenderDeviceTest, RenderTargetPairFlipBeginEnd) {
  RenderTargetPair bad;
  EXPECT_FALSE(bad.Create(0, 16));
  EXPECT_EQ(bad.Height(), 16);
  EXPECT_EQ(bad.Flip(), nullptr);  // no textures: nothing switches
  IDirect3DSurface9* before = nullptr;
  dev_->GetRenderTarget(0, &before);
  bad.Begin(&bad);
  bad.End();
  IDirect3DSurface9* after = nullptr;
  dev_->GetRenderTarget(0, &after);
  EXPECT_EQ(before, after);

  RenderTargetPair pair;
  ASSERT_TRUE(pair.Create(32, 16));
  EXPECT_EQ(pair.Width(), 32);
  pair.Begin(&pair);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  IDirect3DTexture9* drawn = pair.Flip();
  EXPECT_EQ(drawn, pair.Texture(0));
  EXPECT_EQ(pair.Index(), 1);
  EXPECT_EQ(pair.Current(), pair.Texture(1));
  pair.End();
  IDirect3DSurface9* restored = nullptr;
  dev_->GetRenderTarget(0, &restored);
  EXPECT_EQ(restored, before);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(drawn).At(5, 5), 0xFFFF0000u, 1);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(pair.Current()).At(5, 5), 0xFF000000u, 1);
  // The copy of a rendered surface into a managed texture.
  IDirect3DTexture9* copy = nullptr;
  CopySurfaceToTexture(drawn, &copy, 32, 16, D3DFMT_A8R8G8B8);
  ASSERT_NE(copy, nullptr);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(copy).At(10, 10), 0xFFFF0000u, 2);
  copy->Release();
  CopySurfaceToTexture(nullptr, &copy, 32, 16, D3DFMT_A8R8G8B8);
  EXPECT_EQ(copy, nullptr);
  for (IDirect3DSurface9* s : {before, after, restored}) s->Release();
}

TEST_F(RenderDeviceTest, GridIndicesAndCorners) {
  GridIndices rec;
  BuildGridIndices(rec, 3, 2);
  ASSERT_NE(rec.indexBuffer, nullptr);
  EXPECT_EQ(rec.triangleCount, 4u);
  void* p = nullptr;
  ASSERT_EQ(rec.indexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  const WORD expected[12] = {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<const WORD*>(p)[i], expected[i]);
  rec.indexBuffer->Unlock();
  rec.indexBuffer->Release();
  // Degenerate and oversized grids make nothing.
  GridIndices none;
  EXPECT_EQ(BuildGridIndices(none, 1, 5).indexBuffer, nullptr);
  EXPECT_EQ(BuildGridIndices(none, 300, 300).indexBuffer, nullptr);

  GridMesh grid;
  grid.Build(2, 1);
  grid.SetCorners({0, 0, 0, 0, 0}, {20, 0, 0, 1, 0}, {0, 10, 0, 0, 1}, {40, 10, 0, 1, 1});
  ASSERT_EQ(grid.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  const auto* v = static_cast<const XyzTexVertex*>(p);
  EXPECT_FLOAT_EQ(v[1].x, 10.0f);  // row 0, middle column
  EXPECT_FLOAT_EQ(v[4].x, 20.0f);  // row 1, middle column
  EXPECT_FLOAT_EQ(v[4].v, 1.0f);
  EXPECT_FLOAT_EQ(v[5].x, 40.0f);
  grid.vertexBuffer->Unlock();
  GridMesh copy(grid);
  EXPECT_EQ(copy.indexBuffer, grid.indexBuffer);
  GridMesh empty;
  empty.Build(0, 4);
  empty.SetCorners({}, {}, {}, {});  // no buffers, nothing written
  EXPECT_EQ(empty.vertexBuffer, nullptr);
}

// Modules are opened once per process and a missing one is remembered: the search path is set
// before any test looks for one.
class ModulePathEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { res::SetModuleSearchPath({RENDER_TEST_BUILT}); }
};
[[maybe_unused]] ::testing::Environment* const kModulePath =
    ::testing::AddGlobalTestEnvironment(new ModulePathEnvironment);

// The module of the tests is common_res.dll in the build folder; absent_res.dll is nowhere.
class ManagerDeviceTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    saved_ = res::ModuleSearchPath();
    res::SetModuleSearchPath({RENDER_TEST_BUILT});
  }
  void TearDown() override {
    res::SetModuleSearchPath(saved_);
    RenderDeviceTest::TearDown();
  }
  static LinkedFileData Carried(DWORD id, const vki_string& module, const char* file) {
    LinkedFileData e(id, module);
    e.file.bytes = ReadFile(std::string(RENDER_TEST_FIXTURES) + "/" + file);
    return e;
  }
  std::vector<std::string> saved_;
};

TEST_F(ManagerDeviceTest, PicturesFromTheModuleFirstThenTheDocument) {
  QM_DocResManager m;
  // The module holds picture 78 (red): it wins over the green bytes the record carries.
  TextureInfo fromModule = m.Cache().GetTexture(Carried(78, u"common_res.dll", "picture_green.png"));
  ASSERT_NE(fromModule.texture, nullptr);
  EXPECT_EQ(fromModule.width, 4u);
  EXPECT_EQ(fromModule.height, 2u);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(fromModule.texture).At(1, 1), 0xFFFF0000u, 1);
  // The module lacks picture 77: the carried bytes.
  TextureInfo fallback = m.Cache().GetTexture(Carried(77, u"common_res.dll", "picture_green.png"));
  ASSERT_NE(fallback.texture, nullptr);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(fallback.texture).At(0, 0), 0xFF00FF00u, 1);
  // Without the module: the carried bytes, cached by module name and id.
  TextureInfo absent = m.Cache().GetTexture(Carried(78, u"absent_res.dll", "picture_green.png"));
  ASSERT_NE(absent.texture, nullptr);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(absent.texture).At(0, 0), 0xFF00FF00u, 1);
  EXPECT_EQ(m.Cache().GetTexture(Carried(78, u"absent_res.dll", "picture_green.png")).texture, absent.texture);
  // Undecodable bytes without the module: 800 x 600 and no texture.
  LinkedFileData junk(79, u"absent_res.dll");
  junk.file.bytes = {1, 2, 3};
  TextureInfo failed = m.Cache().GetTexture(junk);
  EXPECT_EQ(failed.texture, nullptr);
  EXPECT_EQ(failed.width, 800u);
  EXPECT_EQ(failed.height, 600u);
  // A picture that is not a power of two is stretched over a power-of-two texture.
  TextureInfo blue = ResourceCache::LoadTextureFromMemory(Carried(0, u"", "picture_blue.png").file.Data(),
                                                          Carried(0, u"", "picture_blue.png").file.Size());
  ASSERT_NE(blue.texture, nullptr);
  D3DSURFACE_DESC desc{};
  blue.texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 8u);
  EXPECT_EQ(blue.width, 3u);
  EXPECT_NEAR(blue.aspect, 5.0f / 3.0f, 1e-6f);
}

TEST_F(ManagerDeviceTest, FrameTexturesKeepTheUsedFraction) {
  QM_DocResManager m;
  const FileLinkKey key(u"C:\\show\\blue.png", 7);
  FrameBuffer f;
  const std::vector<BYTE> bytes = ReadFile(std::string(RENDER_TEST_FIXTURES) + "/picture_blue.png");
  f.Allocate(static_cast<DWORD>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), f.block->begin());
  f.value = 0.25f;
  m.frameBuffers[key] = {f, f};
  FrameTextureSet* set = m.GetFrameTextures(QM_FileLink3::ConstructFromKey(key));
  ASSERT_EQ(set->textures.size(), 2u);
  EXPECT_EQ(set->surfaceWidth, 4u);
  EXPECT_EQ(set->surfaceHeight, 8u);
  EXPECT_FLOAT_EQ(set->uScale, 0.75f);
  EXPECT_FLOAT_EQ(set->vScale, 0.625f);
  EXPECT_EQ(set->floats, (std::vector<float>{0.25f, 0.25f}));
  // Unscaled: the picture top-left, transparent black beside it.
  const d3dtest::Image img = d3dtest::ReadTexture(set->textures[0]);
  EXPECT_COLOR_NEAR(img.At(0, 0), 0xFF0000FFu, 1);
  EXPECT_EQ(img.At(3, 7) >> 24, 0u);
}

std::vector<BYTE> BlurEffectBytes() {
  return ReadFile(std::string(ORVALIS_SOURCE) + "/res/common_res/effects/blur.glfx");
}

TEST_F(ManagerDeviceTest, EffectsFromTheModuleFirstThenTheDocument) {
  QM_DocResManager m;
  // Absent module: the bytes the document carries make the effect.
  const FileLinkKey carried(u"absent_res.dll", 202);
  LinkedFileData rec(202, u"absent_res.dll");
  rec.file.bytes = BlurEffectBytes();
  m.Tables().rawEntries[carried] = {rec};
  ID3DXEffect* fx = m.GetEffect(QM_FileLink3::ConstructFromKey(carried));
  ASSERT_NE(fx, nullptr);
  ID3DXEffect* again = m.GetEffect(QM_FileLink3::ConstructFromKey(carried));
  EXPECT_EQ(again, fx);
  again->Release();
  fx->Release();
  // Present module holding RT_RCDATA 90: its bytes replace the carried ones (they are no
  // effect, so creation fails and is tried again next time).
  const FileLinkKey key(u"common_res.dll", 90);
  LinkedFileData doc(90, u"common_res.dll");
  doc.file.bytes = BlurEffectBytes();
  m.Tables().rawEntries[key] = {doc};
  EXPECT_EQ(m.GetEffect(QM_FileLink3::ConstructFromKey(key)), nullptr);
  EXPECT_EQ(m.Tables().rawEntries[key].back().file.bytes,
            ReadFile(std::string(RENDER_TEST_FIXTURES) + "/effect90.bin"));
}

// A layer that draws the whole target with the effect's passes.
class TestLayer : public BlurLayer {
 public:
  explicit TestLayer(IDirect3DDevice9* dev) : dev_(dev) {}
  void PushViewport(int w, int h, int) override {
    ++depth;
    w_ = static_cast<float>(w);
    h_ = static_cast<float>(h);
    test_draw::ApplyPixelView(dev_, w, h);
  }
  void PopViewport() override { --depth; }
  void DrawPictureQuadWithEffect(ID3DXEffect* effect) override {
    ++passes;
    test_draw::DrawQuadWithEffectPasses(dev_, effect, w_, h_);
  }
  int depth = 0;
  int passes = 0;

 private:
  IDirect3DDevice9* dev_;
  float w_ = 0, h_ = 0;
};

TEST_F(ManagerDeviceTest, BlurSpreadsACapturedSpot) {
  QM_DocResManager m;
  SetCurrentDocResManager(&m);
  ID3DXEffect* fx = nullptr;
  const std::vector<BYTE> bytes = BlurEffectBytes();
  ASSERT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &fx,
                             nullptr),
            D3D_OK);
  {
    VKI_BlurSurface blur;
    EXPECT_TRUE(blur.Registered());
    blur.SetEffect(fx);
    TestLayer layer(dev_);
    // Never sized: no capture, no pass, balanced viewports.
    EXPECT_FALSE(blur.BeginCapture(layer));
    EXPECT_EQ(blur.BlurAndRestore(layer, 0), nullptr);
    EXPECT_EQ(layer.depth, 0);

    blur.SetSourceSize(64, 64);
    blur.reduction.Set(50);  // the hook sizes the targets
    EXPECT_EQ(blur.targetWidth, 32);
    ASSERT_NE(blur.target[0], nullptr);
    ASSERT_TRUE(blur.BeginCapture(layer));
    EXPECT_EQ(layer.depth, 1);
    // A white 2 x 2 spot in the middle of the capture.
    PixelTransforms();
    D3DXMATRIX proj;
    D3DXMatrixOrthoOffCenterLH(&proj, 0, 32, 32, 0, -1, 1);
    dev_->SetTransform(D3DTS_PROJECTION, &proj);
    PCTQuad spot;
    spot.Set(15, 15, 17, 17, 0, 0xFFFFFFFFu);
    const WORD idx[6] = {0, 1, 2, 2, 1, 3};
    dev_->SetFVF(DX_V::PCT::FVF);
    dev_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, spot.v, sizeof(DX_V::PCT));
    IDirect3DTexture9* out = blur.BlurAndRestore(layer, 2);
    EXPECT_EQ(layer.passes, 6);
    EXPECT_EQ(layer.depth, 0);
    EXPECT_EQ(out, blur.target[0]);
    const d3dtest::Image img = d3dtest::ReadTexture(out);
    // The spot's four white texels are spread out: no texel keeps full white, the light
    // reaches three texels away, and the total is about kept.
    int peak = 0;
    long total = 0;
    for (UINT y = 0; y < img.height; ++y) {
      for (UINT x = 0; x < img.width; ++x) {
        peak = std::max(peak, DeviceTest::R(img.At(x, y)));
        total += DeviceTest::R(img.At(x, y));
      }
    }
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 128);
    // (8-bit rounding over six passes adds a little.)
    EXPECT_GT(total, 4 * 255 * 7 / 10);
    EXPECT_LT(total, 4 * 255 * 16 / 10);
    EXPECT_GT(DeviceTest::R(img.At(19, 16)) + DeviceTest::R(img.At(12, 16)), 0);
    const int far = DeviceTest::R(img.At(16, 2));
    EXPECT_EQ(far, 0);
    // Device loss drops the targets; the reset makes them again at the same size.
    m.ReleaseAllDeviceObjects();
    EXPECT_EQ(blur.target[0], nullptr);
    m.RestoreAllDeviceObjects();
    EXPECT_NE(blur.target[0], nullptr);
    // Reductions above 80 are limited to 80.
    blur.SetSourceSize(1024, 768);
    blur.reduction.Set(95);
    EXPECT_EQ(blur.targetWidth, 204);
    EXPECT_EQ(blur.targetHeight, 153);
  }
  EXPECT_TRUE(m.LosableObjects().empty());
  fx->Release();
  SetCurrentDocResManager(nullptr);
}

TEST_F(ManagerDeviceTest, DocumentPartDecodedLookedUpAndWrittenBack) {
  const std::string dir = std::string(RENDER_TEST_FIXTURES) + "/";
  auto carried = [&](DWORD id, const vki_string& module, const char* file, const vki_string& path) {
    LinkedFileData e(id, module);
    e.file.bytes = ReadFile(dir + file);
    e.file.path = path;
    return e;
  };
  const FileLinkKey slide(u"C:\\show\\slide.png", 1700000000);
  const FileLinkKey picture(u"absent_res.dll", 5);
  const FileLinkKey effect(u"absent_res.dll", 202);
  const FileLinkKey mesh(u"absent_res.dll", 40);
  const FileLinkKey frames(u"C:\\show\\spark.png", 12);
  const GUID mask = {0xA1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  render_test::Part p;
  p.images[slide] = {carried(0, u"", "picture_green.png", slide.name)};
  p.images[picture] = {carried(5, u"absent_res.dll", "picture_blue.png", u"")};
  // Two records of one image, 4 x 2 then 3 x 5, and the same two the other way round.
  const FileLinkKey twoWide(u"C:\\show\\two_wide.png", 21), twoTall(u"C:\\show\\two_tall.png", 22);
  p.images[twoTall] = {carried(0, u"", "picture78.png", twoTall.name), carried(0, u"", "picture_blue.png", twoTall.name)};
  p.images[twoWide] = {carried(0, u"", "picture_blue.png", twoWide.name), carried(0, u"", "picture78.png", twoWide.name)};
  p.floats[twoTall] = {0.5f, 0.5f};
  p.floats[twoWide] = {0.5f, 0.5f};
  LinkedFileData fx(202, u"absent_res.dll");
  fx.file.bytes = BlurEffectBytes();
  p.files[effect] = {fx};
  p.files[mesh] = {carried(40, u"absent_res.dll", "square.x", u"")};
  p.snapshots.push_back({mask, ReadFile(dir + "picture78.png")});
  p.frames[frames] = {{ReadFile(dir + "picture_blue.png"), 0.1f}, {ReadFile(dir + "picture_green.png"), 0.2f}};
  const std::vector<BYTE> bytes = render_test::WritePart(p, 4);

  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_Reader reader(&buffer);
  std::unique_ptr<QM_DocResManager> m(LoadDocResManager(reader));
  SetCurrentDocResManager(m.get());
  // Pictures decoded while the document was read.
  TextureSet* slideSet = m->GetTextures(QM_FileLink3::ConstructFromKey(slide));
  ASSERT_EQ(slideSet->textures.size(), 1u);
  ASSERT_NE(slideSet->textures[0], nullptr);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(slideSet->textures[0]).At(0, 0), 0xFF00FF00u, 1);
  TextureInfo info = MakeTextureInfo(*m->GetTextures(QM_FileLink3::ConstructFromKey(picture)));
  ASSERT_NE(info.texture, nullptr);
  EXPECT_EQ(info.width, 3u);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(info.texture).At(1, 1), 0xFF0000FFu, 1);
  // A set of several records has the size and aspect of the last one.
  struct SizeRow {
    FileLinkKey key;
    UINT width, height;
  };
  for (const SizeRow& r : {SizeRow{twoTall, 3, 5}, SizeRow{twoWide, 4, 2}}) {
    SCOPED_TRACE(r.width);
    const TextureSet* two = m->GetTextures(QM_FileLink3::ConstructFromKey(r.key));
    ASSERT_EQ(two->textures.size(), 2u);
    EXPECT_EQ(two->width, r.width);
    EXPECT_EQ(two->height, r.height);
    EXPECT_FLOAT_EQ(two->aspect, static_cast<float>(r.height) / static_cast<float>(r.width));
  }
  // The effect from the document's bytes; the mesh compacted, with its bounding sphere.
  ID3DXEffect* e = m->GetEffect(QM_FileLink3::ConstructFromKey(effect));
  EXPECT_NE(e, nullptr);
  if (e) e->Release();
  MeshResource* square = m->GetMesh(QM_FileLink3::ConstructFromKey(mesh), 32);
  ASSERT_TRUE(square->Loaded());
  EXPECT_EQ(square->vertexCount, 4u);
  EXPECT_EQ(square->faceCount, 2u);
  EXPECT_NEAR(square->centre.x, 1.0f, 1e-5f);
  EXPECT_NEAR(square->centre.y, 1.0f, 1e-5f);
  EXPECT_NEAR(square->radius, std::sqrt(2.0f), 1e-4f);
  // The mask snapshot becomes a texture, and the render target of its key starts from it.
  ResourceKey key;
  key.guid = mask;
  IDirect3DTexture9* snapshot = m->Tables().GetSnapshotTexture(key);
  ASSERT_NE(snapshot, nullptr);
  RenderTargetPair* pair = m->GetRenderTarget(key);
  ASSERT_NE(pair->Current(), nullptr);
  EXPECT_EQ(pair->Width(), 512);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(pair->Current()).At(100, 100), 0xFFFF0000u, 2);
  // Device loss and reset: the pair's textures go and come back from the snapshot.
  m->ReleaseAllDeviceObjects();
  EXPECT_EQ(pair->Current(), nullptr);
  m->RestoreAllDeviceObjects();
  ASSERT_NE(pair->Current(), nullptr);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(pair->Current()).At(300, 300), 0xFFFF0000u, 2);
  // Frames from the document's table 5.
  FrameTextureSet* set = m->GetFrameTextures(QM_FileLink3::ConstructFromKey(frames));
  ASSERT_EQ(set->textures.size(), 2u);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(set->textures[1]).At(0, 0), 0xFF00FF00u, 1);
  // Written back unchanged.
  QM_IOF_W w;
  m->Save(w);
  EXPECT_EQ(w.Bytes(), bytes);
  SetCurrentDocResManager(nullptr);
}

TEST_F(RenderDeviceTest, SplashQuadIsACentredSquareOfTheProgramsPicture) {
  TexturedQuad splash;
  SetupSplashQuad(splash);
  ASSERT_NE(splash.texture, nullptr);
  // The 3 x 5 picture unscaled in a 4 x 8 texture: transparent black beside it.
  const d3dtest::Image img = d3dtest::ReadTexture(splash.texture);
  EXPECT_EQ(img.width, 4u);
  EXPECT_COLOR_NEAR(img.At(0, 0), 0xFF0000FFu, 1);
  EXPECT_EQ(img.At(3, 7) >> 24, 0u);
  ASSERT_NE(splash.vertexBuffer, nullptr);
  void* p = nullptr;
  ASSERT_EQ(splash.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  const auto* v = static_cast<const ScreenTexVertex*>(p);
  const float L = 64.0f * 2.0f / 3.0f;
  EXPECT_FLOAT_EQ(v[1].x, (64.0f - L) * 0.5f);
  EXPECT_FLOAT_EQ(v[1].y, (64.0f - L) * 0.5f);
  EXPECT_FLOAT_EQ(v[2].x, (64.0f - L) * 0.5f + L);
  EXPECT_FLOAT_EQ(v[0].v, 1.0f);
  EXPECT_EQ(v[3].colour, 0xFFFFFFFFu);
  splash.vertexBuffer->Unlock();
  splash.SetScreenTexAlpha(0.5f);
  ASSERT_EQ(splash.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  EXPECT_EQ(static_cast<const ScreenTexVertex*>(p)[2].colour, 0x7FFFFFFFu);
  splash.vertexBuffer->Unlock();
  // The picture quad of the unused resource 0 is untextured.
  TexturedQuad none;
  TexQuad q;
  none.SetScreenDdsTexture(0, q);
  EXPECT_EQ(none.texture, nullptr);
  EXPECT_NE(none.vertexBuffer, nullptr);
}

TEST_F(RenderDeviceTest, ProgramPicturesThroughTheCache) {
  QM_DocResManager m;
  IDirect3DTexture9* builtin = m.Cache().GetBuiltinTexture(2);
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin->GetLevelCount(), 3u);  // 4 x 2, 2 x 1, 1 x 1
  IDirect3DTexture9* again = m.Cache().GetBuiltinTexture(2);
  EXPECT_EQ(again, builtin);
  again->Release();
  builtin->Release();
  // A picture link with an empty module name and id 5: the program's own "DDS" 5.
  TextureSet* set = m.GetTextures(QM_FileLink3::ConstructResource(5, u""));
  ASSERT_EQ(set->textures.size(), 1u);
  ASSERT_NE(set->textures[0], nullptr);
  EXPECT_EQ(set->width, 3u);
  EXPECT_EQ(set->height, 5u);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(set->textures[0]).At(2, 2), 0xFF0000FFu, 1);
}

TEST_F(ManagerDeviceTest, MeshesOfOneIdShareTheirCacheEntry) {
  QM_DocResManager m;
  MeshResource first = m.Cache().GetMesh(LinkedFileData(40, u"common_res.dll"), 32);
  ASSERT_TRUE(first.Loaded());
  EXPECT_EQ(first.vertexCount, 4u);
  // Another module, the same id: the cached mesh (its buffers shared).
  MeshResource second = m.Cache().GetMesh(LinkedFileData(40, u"absent_res.dll"), 32);
  EXPECT_EQ(second.vertexBuffer, first.vertexBuffer);
  EXPECT_EQ(second.indexBuffer, first.indexBuffer);
  // Bytes that are no mesh: unloaded, no crash.
  MeshResource junk;
  const char bytes[] = "xof 0303txt 0032 Mesh { 99999999; }";
  LoadMeshFromMemory(bytes, sizeof(bytes), 32, junk);
  EXPECT_FALSE(junk.Loaded());
}

}  // namespace
