/*
 * Runs the drawing calls of a QM_2D_Light layer against a 64 x 64 target and judges them by the
 * pixels read back, the number of draws issued and the device states left behind. The fixture sets
 * the device, sizes and context first, then builds the layer and clears the target to green, so a
 * test starts with picture units equal to pixels. A typical test fills a small mesh, notes the
 * draw count, makes one call and samples points well inside the shapes. Device state carries over
 * from call to call within a test, and some tests depend on that carry-over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/stretched_picture.h"
#include "../d3d/d3d_fixture.h"
#include "d3dx9/d3dx9.h"
#include "engine/picture_particle_layer.h"
#include "engine/quad_mesh.h"
#include "model/render_device.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"

namespace {

// Green shares no channel with the red and blue used by the shapes, so what remains of the
// background can be read straight from the green byte.
constexpr DWORD kGreen = 0xFF00FF00u;
// Alpha 0x80 is 128/255, about 0.502. Blended over kGreen it gives red 0x80 and green 255 x 0.498,
// or 0x7F, which is the 0xFF807F00 expected in several tests.
constexpr DWORD kHalfRed = 0x80FF0000u;

// A layer laid out so that picture pixels are target pixels (a 64 x 64 picture, Stretch).
class DrawOpsTest : public DeviceTest {
 protected:
  // The order matters: the base class goes first because dev_ is used straight after it, and the
  // current device, sizes and context are in place before the layer creates its device objects.
  // Binding no texture and clearing come last, so nothing done while building the layer shows in
  // the starting state.
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
    layer_ = std::make_unique<QM_2D_Light>();
    layer_->CreateDeviceObjects();
    test_layer::StretchPicture(*layer_, nullptr, 64, 64);
    // With no texture bound, a fixed-function stage reads opaque white, so modulating by the
    // texture leaves the vertex colour as it was.
    dev_->SetTexture(0, nullptr);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
  }
  // Undoes SetUp in reverse: the layer is destroyed while the device and context it was built with
  // are still current.
  void TearDown() override {
    layer_.reset();
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // Each call reads the back buffer again, so it shows the drawing done so far; tests that sample
  // several points of one result keep a single image instead.
  DWORD Pixel(UINT x, UINT y) { return d3dtest::ReadBackBuffer(dev_).At(x, y); }
  DWORD RS(D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    dev_->GetRenderState(s, &v);
    return v;
  }
  DWORD TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE s) {
    DWORD v = 0;
    dev_->GetTextureStageState(stage, s, &v);
    return v;
  }
  // Adds skipped draws to the executed ones, so the figure counts the draws the layer asked for.
  // Tests compare two readings, since earlier drawing is included.
  std::uint64_t Draws() { return d3dtest::DrawCount(dev_) + d3dtest::SkippedDrawCount(dev_); }

  // Quads side by side, each a quarter of the target wide.
  void FillQuads(PCTSpriteArray& mesh, const std::vector<D3DCOLOR>& colours) {
    mesh.CreateQuadBuffers(static_cast<UINT>(colours.size()));
    void* p = nullptr;
    // ASSERT_EQ leaves the function with a plain return, which is why this helper returns void.
    ASSERT_EQ(mesh.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
    auto* quads = static_cast<PCTQuad*>(p);
    // Quad i covers x from 16i to 16(i + 1) at full height, so quad 2 is 32 to 48 and its centre
    // is sampled at x = 40. Four colours fill the target.
    for (std::size_t i = 0; i < colours.size(); ++i) quads[i].Set(16.0f * i, 0, 16.0f * (i + 1), 64, 0, colours[i]);
    mesh.vertexBuffer->Unlock();
  }

  void ScreenColourQuad(TexturedQuad& quad, D3DCOLOR colour) {
    TexQuad q;
    q.SetFullScreen();
    quad.SetScreenColor(q, colour);
  }

  RenderContext context_;
  std::unique_ptr<QM_2D_Light> layer_;
};

// The range is given as first quad and count: 1 and 2 draw quads 1 and 2 in a single call. A null
// effect pointer selects the fixed-function route, which leaves blending on and both stage
// operations at modulate; a later test builds on that leftover state.
TEST_F(DrawOpsTest, QuadRangeFixedFunctionDrawsTheRangeBlendedAndLeavesModulate) {
  PCTSpriteArray mesh;
  FillQuads(mesh, {0xFFFF0000u, kHalfRed, 0xFF0000FFu, 0xFFFF0000u});
  const std::uint64_t before = Draws();
  layer_->DrawQuadRange(ViewOfIndexedMesh(mesh), nullptr, 1, 2);
  EXPECT_EQ(Draws() - before, 1u);
  const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(8, 32), kGreen, 2);        // quad 0 not in the range
  EXPECT_COLOR_NEAR(img.At(24, 32), 0xFF807F00u, 3);  // half red over green
  EXPECT_COLOR_NEAR(img.At(40, 32), 0xFF0000FFu, 2);
  EXPECT_COLOR_NEAR(img.At(56, 32), kGreen, 2);       // quad 3 past the range
  EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(TSS(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
  EXPECT_EQ(TSS(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE));
}

// The range straddles the block boundary: quad n - 2 is the last one of the first index block and
// quad n - 1 the first of the next. Two quads therefore cost two draws.
TEST_F(DrawOpsTest, QuadRangesPastOneIndexBlockAreDrawnBlockByBlock) {
  PCTSpriteArray mesh;
  const UINT n = kQuadIndexBlock + 1;
  mesh.CreateQuadBuffers(n);
  ASSERT_NE(mesh.indexBuffer, nullptr);
  void* p = nullptr;
  ASSERT_EQ(mesh.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  auto* quads = static_cast<PCTQuad*>(p);
  // The filler quads lie outside the target, so a wrong vertex offset would show as a missing half
  // rather than as a stray colour.
  for (UINT i = 0; i < n; ++i) quads[i].Set(-10, -10, -5, -5, 0, 0xFF0000FFu);
  quads[n - 2].Set(0, 0, 32, 64, 0, 0xFFFF0000u);
  quads[n - 1].Set(32, 0, 64, 64, 0, 0xFF0000FFu);
  mesh.vertexBuffer->Unlock();
  const std::uint64_t before = Draws();
  layer_->DrawQuadRange(ViewOfIndexedMesh(mesh), nullptr, n - 2, 2);
  EXPECT_EQ(Draws() - before, 2u);
  const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(16, 32), 0xFFFF0000u, 2);
  EXPECT_COLOR_NEAR(img.At(48, 32), 0xFF0000FFu, 2);
}

TEST_F(DrawOpsTest, ScenePassThroughRepaintsThePictureFromTheScene) {
  const DWORD texels[2] = {0x400000FFu, 0x40FF0000u};
  IDirect3DTexture9* scene = MakeTexture(2, 1, texels);
  // Point sampling keeps the two texels apart: x below 32 shows the first and x from 32 the
  // second, with no mixed colours between.
  dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Blending is turned on beforehand to show that the call suspends it and then puts it back. Were
  // it left on, texel alpha 0x40 would let about three quarters of the green through.
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  IDirect3DTexture9** holder = layer_->SceneTexture();
  platform::ComAssign(*holder, scene);
  layer_->DrawScenePassThrough();
  // Unblended, whatever the texels' alpha: the scene as it stands.
  EXPECT_COLOR_NEAR(Pixel(8, 32), 0xFF0000FFu, 2);
  EXPECT_COLOR_NEAR(Pixel(56, 32), 0xFFFF0000u, 2);
  EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 1u);
  // The layer's slot and the test each hold a reference to the texture, and each is given back
  // separately.
  platform::SafeRelease(*holder);
  scene->Release();
}

// Installing comes before the lookup. The services object is checked against the layer itself: it
// returns the same scene texture, and its push and pop switch the layer's viewport pass on and
// off. A null layer yields null services.
TEST_F(DrawOpsTest, ParticleSystemsSeeTheLayerThroughItsServices) {
  InstallPictureParticleLayer();
  ParticleLayer* services = PictureParticleLayer(layer_.get());
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(PictureParticleLayer(nullptr), nullptr);
  const DWORD white = 0xFFFFFFFFu;
  IDirect3DTexture9* scene = MakeTexture(1, 1, &white);
  platform::ComAssign(*layer_->SceneTexture(), scene);
  EXPECT_EQ(services->SceneTexture(), scene);
  services->PushViewport(16, 16, kPicPosStretch);
  EXPECT_TRUE(layer_->InViewportPass());
  services->PopViewport();
  EXPECT_FALSE(layer_->InViewportPass());
  platform::SafeRelease(*layer_->SceneTexture());
  scene->Release();
}

// The same quad is drawn twice with different leftover stage state. At first its alpha counts
// once; after a fixed-function quad range it is multiplied by itself, 0.502 x 0.502 or about 0.25,
// giving red 0x40 and green 0xBF. Full red squared is still full red, so the change comes from
// alpha alone.
TEST_F(DrawOpsTest, ColourQuadBlendsAndLeakedModulateSquaresItsAlpha) {
  TexturedQuad fade;
  ScreenColourQuad(fade, kHalfRed);
  layer_->DrawColorQuad(&fade);
  EXPECT_COLOR_NEAR(Pixel(32, 32), 0xFF807F00u, 3);
  EXPECT_EQ(TSS(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
  EXPECT_EQ(TSS(0, D3DTSS_ALPHAARG1), static_cast<DWORD>(D3DTA_TEXTURE));
  EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 1u);

  // After a fixed-function quad range the stage modulates: the alpha is squared.
  PCTSpriteArray mesh;
  // This quad is fully transparent because it is drawn for the stage state it leaves, not for its
  // picture.
  FillQuads(mesh, {0x00000000u});
  layer_->DrawQuadRange(ViewOfIndexedMesh(mesh), nullptr, 0, 1);
  // Wipes the first fade; otherwise the second would blend over 0xFF807F00 instead of plain green.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
  layer_->DrawColorQuad(&fade);
  EXPECT_COLOR_NEAR(Pixel(32, 32), 0xFF40BF00u, 4);

  const std::uint64_t before = Draws();
  // A null quad is accepted and issues no draw.
  layer_->DrawColorQuad(nullptr);
  EXPECT_EQ(Draws(), before);
}

// The left texel has alpha 0x80 and so mixes to green 0x7F and blue 0x80, while the opaque right
// one replaces the background. Afterwards the alpha operation is select, so this call does not
// leave the modulate state that squares the alpha of a colour quad.
TEST_F(DrawOpsTest, TexturedQuadModulatesAlphaThenSelects) {
  const DWORD texels[2] = {0x800000FFu, 0xFFFF0000u};
  IDirect3DTexture9* t = MakeTexture(2, 1, texels);
  dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  TexturedQuad quad;
  TexQuad q;
  q.SetFullScreen();
  quad.SetScreenTextured(t, q);
  // The test drops its own reference before drawing, so from here the texture lives on the
  // reference held by the quad.
  t->Release();
  layer_->DrawTexturedQuad(quad);
  EXPECT_COLOR_NEAR(Pixel(8, 32), 0xFF007F80u, 3);  // half blue over green
  EXPECT_COLOR_NEAR(Pixel(56, 32), 0xFFFF0000u, 2);
  EXPECT_EQ(TSS(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
  EXPECT_EQ(RS(D3DRS_ZENABLE), 0u);
}

// A source with one sprite and no frame texture, whose extra texture and blend setting a test can
// choose freely.
class FakeSprites : public SpriteArraySource {
 public:
  IndexedMeshView SpriteGeometry() const override { return ViewOfIndexedMesh(mesh); }
  IDirect3DTexture9* FrameTexture() const override { return nullptr; }
  IDirect3DTexture9* ExtraTexture() const override { return extra; }
  int BlendSetting() const override { return blend; }
  UINT SpriteCount() const override {
    // Counts the queries, which lets the blend table tell one pass from two without looking at the
    // device.
    ++asked;
    return 1;
  }
  PCTSpriteArray mesh;
  IDirect3DTexture9* extra = nullptr;
  int blend = 0;
  mutable int asked = 0;
};

// Each row draws one half-red quad over green. Without an extra texture there is one pass, and
// settings 1 and 2 both add: red 0x80 with green untouched. With one, the first pass blends to
// 0x80, 0x7F, 0 and a second puts white on top at alpha 0x80. Adding gives 0xFF, 0xFF, 0x80;
// blending halves what was there and adds 0x80, giving 0xBF, 0xBF, 0x80.
TEST_F(DrawOpsTest, SpriteArrayBlendTable) {
  const DWORD white = 0xFFFFFFFFu;
  IDirect3DTexture9* extraTexture = MakeTexture(1, 1, &white);
  struct Row {
    bool extra;
    int blend;
    DWORD expected;
    int asked;
  };
  const Row rows[] = {
      {false, 0, 0xFF807F00u, 1},  // blended
      {false, 1, 0xFF80FF00u, 1},  // additive
      {false, 2, 0xFF80FF00u, 1},
      {true, 1, 0xFFFFFF80u, 2},   // blended, then the extra texture added
      {true, 2, 0xFFBFBF80u, 2},   // blended twice
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.extra << "/" << r.blend);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
    FakeSprites sprites;
    sprites.mesh.CreateQuadBuffers(1);
    void* p = nullptr;
    ASSERT_EQ(sprites.mesh.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
    static_cast<PCTQuad*>(p)->Set(0, 0, 64, 64, 0, kHalfRed);
    sprites.mesh.vertexBuffer->Unlock();
    sprites.extra = r.extra ? extraTexture : nullptr;
    sprites.blend = r.blend;
    layer_->DrawSpriteArray(sprites);
    EXPECT_COLOR_NEAR(Pixel(32, 32), r.expected, 4);
    EXPECT_EQ(sprites.asked, r.asked);
    EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 0u);
    // The additive rows need another destination factor, so this checks that the usual one is back
    // for the next draw.
    EXPECT_EQ(RS(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(RS(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  }
  extraTexture->Release();
}

// Position, normal and texture coordinates in the memory order kFvfInstanced has to describe:
// eight floats, 32 bytes a vertex. Reordering the fields would make the device misread the buffer.
struct NormalTexVertex {
  float x, y, z, nx, ny, nz, u, v;
};

// One quad (clockwise on screen) of 16 x 64 pixels at the origin.
void FillInstanced(IDirect3DDevice9* dev, InstancedMesh& mesh) {
  ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(NormalTexVertex), D3DUSAGE_WRITEONLY, kFvfInstanced, D3DPOOL_MANAGED,
                                    &mesh.vertexBuffer, nullptr),
            D3D_OK);
  void* p = nullptr;
  mesh.vertexBuffer->Lock(0, 0, &p, 0);
  auto* v = static_cast<NormalTexVertex*>(p);
  v[0] = {0, 64, 0, 0, 0, -1, 0, 1};
  v[1] = {0, 0, 0, 0, 0, -1, 0, 0};
  v[2] = {16, 64, 0, 0, 0, -1, 1, 1};
  v[3] = {16, 0, 0, 0, 0, -1, 1, 0};
  mesh.vertexBuffer->Unlock();
  ASSERT_EQ(dev->CreateIndexBuffer(6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                   &mesh.indexBuffer, nullptr),
            D3D_OK);
  mesh.indexBuffer->Lock(0, 0, &p, 0);
  // Both triangles run clockwise on screen, bottom left, top left, bottom right and then bottom
  // right, top left, top right. The culling tests rely on the two halves facing the same way.
  const WORD idx[6] = {0, 1, 2, 2, 1, 3};
  std::copy(idx, idx + 6, static_cast<WORD*>(p));
  mesh.indexBuffer->Unlock();
  mesh.vertexCount = 4;
  mesh.triangleCount = 2;
}

// Both frames use the same clockwise quad, one at x 0 to 16 and one at 32 to 48. With flag 1 the
// quad survives the first pass and with flag 0 it is culled. A transparent mesh gets a second pass
// with the culling reversed, so both quads appear and the draws rise from two to four.
TEST_F(DrawOpsTest, MeshInstancesCullByFrameFlagAndTransparentDrawsBothSides) {
  QM_Frame front, back;
  D3DXMatrixTranslation(&front.world, 0, 0, 0);
  D3DXMatrixTranslation(&back.world, 32, 0, 0);
  front.flag = 1;
  back.flag = 0;
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
    InstancedMesh mesh;
    FillInstanced(dev_, mesh);
    mesh.transparent = transparent;
    mesh.instances = {&front, &back};
    const std::uint64_t before = Draws();
    layer_->DrawMeshInstances(mesh);
    EXPECT_EQ(Draws() - before, transparent ? 4u : 2u);
    const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
    EXPECT_COLOR_NEAR(img.At(8, 32), 0xFFFFFFFFu, 2);                           // front faces kept
    EXPECT_COLOR_NEAR(img.At(40, 32), transparent ? 0xFFFFFFFFu : kGreen, 2);  // back faces only in the second pass
    EXPECT_COLOR_NEAR(img.At(24, 32), kGreen, 2);
    EXPECT_EQ(RS(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 0u);
  }
}

// Here the frames come from the child list: a mesh without children draws nothing, and two
// children cost two draws each. Frame a keeps its initial matrix and lands at x 0 to 16, b at 48
// to 64.
TEST_F(DrawOpsTest, TwoSidedInstancesAreTheChildren) {
  InstancedMesh mesh;
  FillInstanced(dev_, mesh);
  std::uint64_t before = Draws();
  layer_->DrawMeshInstancesTwoSided(mesh);
  EXPECT_EQ(Draws(), before);
  QM_Frame a, b;
  D3DXMatrixTranslation(&b.world, 48, 0, 0);
  mesh.AddChild(&a);
  mesh.AddChild(&b);
  before = Draws();
  layer_->DrawMeshInstancesTwoSided(mesh);
  EXPECT_EQ(Draws() - before, 4u);
  const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(8, 32), 0xFFFFFFFFu, 2);
  EXPECT_COLOR_NEAR(img.At(56, 32), 0xFFFFFFFFu, 2);
  EXPECT_COLOR_NEAR(img.At(32, 32), kGreen, 2);
  EXPECT_EQ(RS(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(TSS(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
  EXPECT_EQ(TSS(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
  // The frames are declared after the mesh and are destroyed before it, so the list is emptied
  // while its pointers are still valid.
  mesh.children.clear();
}

class GridProbe : public LayerGridObject {
 public:
  void PrepareGrid(int a) override { prepared = a; }
  // The starting -1 differs from the 7 passed in, so a missing call would be noticed.
  int prepared = -1;
};

TEST_F(DrawOpsTest, GridMeshPreparesBindsAndDraws) {
  const DWORD texels[2] = {0xFF0000FFu, 0xFFFF0000u};
  IDirect3DTexture9* t = MakeTexture(2, 1, texels);
  dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  GridProbe grid;
  grid.texture = t;
  grid.grid.Build(2, 2);
  // Each corner is x, y, z, u, v. As u goes from 0 to 1 over 64 pixels, the left half shows the
  // blue texel and the right half the red one.
  grid.grid.SetCorners({0, 0, 0, 0, 0}, {64, 0, 0, 1, 0}, {0, 64, 0, 0, 1}, {64, 64, 0, 1, 1});
  layer_->DrawGridMesh(grid, 7, 9);
  EXPECT_EQ(grid.prepared, 7);
  const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(8, 32), 0xFF0000FFu, 2);
  EXPECT_COLOR_NEAR(img.At(56, 32), 0xFFFF0000u, 2);
  EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(RS(D3DRS_ZENABLE), 0u);
  EXPECT_EQ(TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_DISABLE));
  DWORD v = 0;
  dev_->GetSamplerState(0, D3DSAMP_ADDRESSV, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_MIRROR));
  t->Release();
}

// Returns an effect the caller must release, or null if creation failed, so callers assert on the
// result before using it. The compiler's messages appear in the failure text.
ID3DXEffect* MakeEffect(IDirect3DDevice9* dev, const std::string& text) {
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXCreateEffect(dev, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr, &fx,
                                &errors);
  EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  if (errors) errors->Release();
  return fx;
}

// Two additive passes of a quarter red each.
const char kTwoPasses[] =
    "GLFX1\n"
    "technique T\n"
    "  pass A\n"
    "    state blend on\n"
    "    state srcblend one\n"
    "    state destblend one\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(0.25, 0.0, 0.0, 1.0); }\n"
    "    end\n"
    "  pass B\n"
    "    state blend on\n"
    "    state srcblend one\n"
    "    state destblend one\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(0.25, 0.0, 0.0, 1.0); }\n"
    "    end\n";

// Both passes add 0.25 red, so black becomes 0.5, or 0x80, when both have run; a single pass would
// leave 0x40. The draw count confirms the same from the other side: one mesh, two draws.
TEST_F(DrawOpsTest, EffectDrawsRunEveryPassAndRestoreTheState) {
  ID3DXEffect* fx = MakeEffect(dev_, kTwoPasses);
  ASSERT_NE(fx, nullptr);
  // Additive passes keep what is already there, so the target has to be black for the sum to be
  // readable.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  std::uint64_t before = Draws();
  layer_->DrawPrimitivesWithEffect(layer_->PictureQuad(), &fx);
  EXPECT_EQ(Draws() - before, 2u);
  EXPECT_COLOR_NEAR(Pixel(32, 32), 0xFF800000u, 3);
  EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 0u);

  // Indexed meshes: the picture-sized quad mesh through the effect, once per pass.
  PCTSpriteArray mesh;
  FillQuads(mesh, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  before = Draws();
  // Quad 2 alone covers x 32 to 48, so x = 40 receives both passes and x = 8 stays black.
  layer_->DrawQuadRange(ViewOfIndexedMesh(mesh), &fx, 2, 1);
  EXPECT_EQ(Draws() - before, 2u);
  EXPECT_COLOR_NEAR(Pixel(40, 32), 0xFF800000u, 3);
  EXPECT_COLOR_NEAR(Pixel(8, 32), 0xFF000000u, 2);
  EXPECT_EQ(TSS(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));  // no fixed-function state

  before = Draws();
  layer_->DrawColorMeshWithEffect(ViewOfIndexedMesh(mesh), &fx);
  EXPECT_EQ(Draws() - before, 2u);

  // The blur's entry point draws the picture quad the same way.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  static_cast<BlurLayer&>(*layer_).DrawPictureQuadWithEffect(fx);
  EXPECT_COLOR_NEAR(Pixel(32, 32), 0xFF800000u, 3);

  // A missing effect draws nothing.
  ID3DXEffect* none = nullptr;
  before = Draws();
  layer_->DrawPrimitivesWithEffect(layer_->PictureQuad(), &none);
  layer_->DrawMeshWithEffect(ViewOfIndexedMesh(mesh), &none);
  EXPECT_EQ(Draws(), before);
  fx->Release();
}

TEST_F(DrawOpsTest, DiffuseMeshUsesItsColour) {
  TexturedQuad mesh;
  mesh.SetRectColor({0.0f, 0.0f, 64.0f, 64.0f}, 0xFF0000FFu);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // DrawDiffuseMesh takes a mesh and no matrices, so the test loads the transforms itself. With an
  // identity world matrix the 64 x 64 rectangle covers the target.
  dev_->SetTransform(D3DTS_VIEW, &context_.view);
  dev_->SetTransform(D3DTS_PROJECTION, &context_.projection);
  dev_->SetTransform(D3DTS_WORLD, &identity);
  DrawDiffuseMesh(mesh);
  EXPECT_COLOR_NEAR(Pixel(32, 32), 0xFF0000FFu, 2);
  // The colour argument is back at texture afterwards, although the draw took its colour from the
  // vertices; blending stays on.
  EXPECT_EQ(TSS(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
  EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 1u);
}

}  // namespace
