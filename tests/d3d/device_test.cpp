// The device drawn headless on llvmpipe and read back: orientation, blending, culling, bump
// mapping, texture-coordinate generation, lighting, targets, validation and device loss.
#include <cmath>
#include <cstring>
#include <vector>

#include "d3d_fixture.h"
#include "d3dx9/d3dx9math.h"

namespace {

// D3DCOLOR values are ARGB with alpha in the top byte, so all four are opaque.
constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// Texture stage states take a DWORD, so a float state such as a bump matrix entry has to be passed
// as its bit pattern. A cast would convert the value instead: 0.25f would become 0, while copying
// the bytes gives 0x3E800000.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

TEST(D3DCreation, AdaptersCapsAndChecks) {
  // Set before Direct3DCreate9, so the interface and everything made from it start in headless
  // mode.
  d3dtest::SetHeadless(true);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // A version other than D3D_SDK_VERSION has to yield a null interface, not one that fails later.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  ASSERT_GE(d3d->GetAdapterCount(), 1u);
  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(caps.AdapterOrdinal, 0u);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8), D3D_OK);
  // Each depth format is paired with whether the adapter should accept it as a depth-stencil
  // surface. The refused ones matter as much as the accepted ones, because a caller probes formats
  // in turn and takes the first that succeeds.
  struct {
    D3DFORMAT f;
    bool ok;
  } depth[] = {{D3DFMT_D16, true}, {D3DFMT_D15S1, false}, {D3DFMT_D24X8, true},
               {D3DFMT_D24S8, true}, {D3DFMT_D24X4S4, false}, {D3DFMT_D32, false}};
  for (auto& c : depth) {
    HRESULT hr = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, c.f);
    EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.f;
  }
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
  // The software device type is refused with the same formats that have just passed for HAL, so
  // the device type alone makes the difference.
  EXPECT_TRUE(FAILED(d3d->CheckDeviceType(0, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE)));
  // Modes: width, then height ascending; the desktop mode is among them.
  UINT n = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  ASSERT_GT(n, 0u);
  // prev starts at 0 x 0, so the first mode passes the order check without a special case.
  D3DDISPLAYMODE desktop, prev{}, m;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  bool found = false;
  for (UINT i = 0; i < n; ++i) {
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
    // Equal sizes in a row are allowed, since two modes may differ in refresh rate alone. A
    // smaller height is accepted when the width has grown.
    EXPECT_TRUE(m.Width > prev.Width || (m.Width == prev.Width && m.Height >= prev.Height));
    found |= m.Width == desktop.Width && m.Height == desktop.Height;
    prev = m;
  }
  EXPECT_TRUE(found);
  // The adapter identifier is the same every time.
  D3DADAPTER_IDENTIFIER9 a, b;
  d3d->GetAdapterIdentifier(0, 0, &a);
  d3d->GetAdapterIdentifier(0, 0, &b);
  // Two separate calls fill two structures, so a GUID generated afresh on each call would fail
  // here; the next check rules out one that is constant but empty.
  EXPECT_EQ(a.DeviceIdentifier, b.DeviceIdentifier);
  EXPECT_NE(a.DeviceIdentifier, GUID_NULL);
  d3d->Release();
}

// Draws the same picture twice, first with screen-space vertices and then through the projection
// matrix, and expects the same orientation from both paths. An upside-down texture upload,
// viewport or readback would swap red and blue.
TEST_F(DeviceTest, PictureQuadTopRowIsRed) {
  // Texels are given row by row from the top, so the first two make the red row and the last two
  // the blue one.
  const DWORD texels[4] = {kRed, kRed, kBlue, kBlue};
  IDirect3DTexture9* t = MakeTexture(2, 2, texels);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev_->SetTexture(0, t);
  DrawScreenQuad(64, 64, kWhite);
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  ASSERT_EQ(img.width, 64u);
  // Rows 2 and 61 lie near the top and bottom edges, far from the colour change at row 32, so
  // small sampling differences cannot affect the result.
  EXPECT_COLOR_NEAR(img.At(32, 2), kRed, 2);
  EXPECT_COLOR_NEAR(img.At(32, 61), kBlue, 2);

  // The same through the transforms: an XYZ quad under the screen projection.
  struct V {
    float x, y, z, u, v;
  } q[4] = {{0, 0, 0, 0, 0}, {64, 0, 0, 1, 0}, {0, 64, 0, 0, 1}, {64, 64, 0, 1, 1}};
  D3DXMATRIX proj;
  // Bottom is 64 and top is 0, which turns the y axis downwards: vertex (0, 0) lands in the top
  // left corner and one unit is one pixel, as with the screen-space quad.
  D3DXMatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, -5000, 5000);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  // Lighting is on by default, and these vertices have neither normals nor colours. With it off
  // the missing diffuse colour counts as white, so modulating leaves the texel as it is.
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Wipes the first quad, so the colours read next can only come from the transformed one.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(32, 2), kRed, 2);
  EXPECT_COLOR_NEAR(img.At(32, 61), kBlue, 2);
  t->Release();
}

// The sampler address modes decide what a fixed-function draw reads past the texture's edge:
// a row of four texels (red, green, blue, white) stretched over u = 0..4, point-filtered; the
// column at u = 1.3125 reads 0.3125 wrapped (green), 0.6875 mirrored (blue), the edge clamped
// (white).
TEST_F(DeviceTest, SamplerAddressModesDecideWhatIsReadPastTheEdge) {
  const DWORD row[4] = {kRed, kGreen, kBlue, kWhite};
  IDirect3DTexture9* t = MakeTexture(4, 1, row);
  dev_->SetTexture(0, t);
  const struct {
    DWORD mode;
    DWORD expected;
  } cases[] = {{D3DTADDRESS_WRAP, kGreen}, {D3DTADDRESS_MIRROR, kBlue}, {D3DTADDRESS_CLAMP, kWhite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawScreenQuad(64, 64, kWhite, 0, 0, 4, 1);
    const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
    // Column 21 has u = 21 / 64 * 4 = 1.3125. Wrapped, 0.3125 * 4 = 1.25 falls in texel 1 (green);
    // mirrored, 0.6875 * 4 = 2.75 falls in texel 2 (blue); clamped, the last texel (white) is
    // read.
    EXPECT_COLOR_NEAR(img.At(21, 32), c.expected, 2);
    EXPECT_COLOR_NEAR(img.At(2, 32), kRed, 2);  // inside the texture every mode reads it
  }
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  t->Release();
}

// No texture is set and stage 0 keeps its default MODULATE, so the vertex colour comes through
// unchanged only if the missing texture counts as white.
TEST_F(DeviceTest, NullTextureReadsWhiteAndModulatesDiffuse) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawScreenQuad(64, 64, 0xFF336699);
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(10, 10), 0xFF336699, 1);
}

TEST_F(DeviceTest, AlphaBlendingMixesWithTheTarget) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Colour and alpha both come from the vertex, so the blend factor is the 0x80 given to the quad,
  // whatever the texture stage would otherwise supply.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  DrawScreenQuad(64, 64, 0x80FF0000);
  // The source alpha is 128 / 255, about 0.502. Red becomes 255 * 0.502 = 128 (0x80), and the blue
  // target keeps 255 * 0.498 = 127 (0x7F).
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(20, 40), 0xFF80007F, 2);
  // State is sticky: a second draw blends again over the result.
  DrawScreenQuad(64, 64, 0x80FF0000);
  // Red is now 128 + 128 * 0.498, about 191 (0xBF), and blue 127 * 0.498, about 63 (0x3F). No
  // state is set between the draws, so a draw that reset the blending would show pure red.
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(20, 40), 0xFFBF003F, 2);
}

// Two quads: the left one clockwise on screen, the right one counter-clockwise.
void DrawWindingPair(IDirect3DDevice9* dev) {
  // Green covers x = 0..32 and red x = 32..64, and both go out in one call, so the cull mode alone
  // decides which half appears. With y pointing down, (0, 0), (32, 0), (0, 64) turns clockwise and
  // (32, 0), (32, 64), (64, 0) the other way.
  VertexRhwColor tris[12] = {
      {0, 0, 0, 1, kGreen},  {32, 0, 0, 1, kGreen},  {0, 64, 0, 1, kGreen},
      {32, 0, 0, 1, kGreen}, {32, 64, 0, 1, kGreen}, {0, 64, 0, 1, kGreen},
      {32, 0, 0, 1, kRed},   {32, 64, 0, 1, kRed},   {64, 0, 0, 1, kRed},
      {64, 0, 0, 1, kRed},   {32, 64, 0, 1, kRed},   {64, 64, 0, 1, kRed},
  };
  dev->SetFVF(kFvfRhwColor);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, tris, sizeof(VertexRhwColor));
}

// Checks winding and orientation together, in the back buffer, in a texture target and in that
// texture drawn to the back buffer. An implementation that flips y for one kind of target must
// flip the winding with it, or the wrong half is culled there.
TEST_F(DeviceTest, DefaultCullingDropsCounterClockwiseInBackBufferAndTarget) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawWindingPair(dev_);
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(16, 32), kGreen, 1);
  EXPECT_COLOR_NEAR(img.At(48, 32), 0xFF000000, 1);

  // The same into a render-target texture, then drawn with it: the texture keeps the
  // orientation (left green, top row first) and the culling.
  IDirect3DTexture9* rt = nullptr;
  // Render targets have to live in the default pool.
  ASSERT_EQ(dev_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  IDirect3DSurface9 *rts = nullptr, *back = nullptr;
  rt->GetSurfaceLevel(0, &rts);
  // GetRenderTarget adds a reference to the surface. It is kept to put the back buffer back later
  // and released at the end of the test.
  dev_->GetRenderTarget(0, &back);
  dev_->SetRenderTarget(0, rts);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawWindingPair(dev_);
  // A marker on the top rows shows the orientation.
  VertexRhwColor bar[4] = {{0, 0, 0, 1, kBlue}, {64, 0, 0, 1, kBlue}, {0, 8, 0, 1, kBlue}, {64, 8, 0, 1, kBlue}};
  // The vertex format is still the one DrawWindingPair set. The strip starts clockwise, so the
  // default culling keeps it.
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, bar, sizeof(VertexRhwColor));
  d3dtest::Image rimg = d3dtest::ReadTexture(rt);
  EXPECT_COLOR_NEAR(rimg.At(16, 32), kGreen, 1);
  EXPECT_COLOR_NEAR(rimg.At(48, 32), 0xFF000000, 1);
  // The point lies in the right half, where the red quad was culled, so blue can only come from
  // the bar. In a flipped target the bar would be at rows 56 to 63 instead.
  EXPECT_COLOR_NEAR(rimg.At(40, 2), kBlue, 1);

  // The texture has to stop being the render target before it is sampled; drawing from the current
  // target gives transparent black, as a later test checks.
  dev_->SetRenderTarget(0, back);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev_->SetTexture(0, rt);
  DrawScreenQuad(64, 64, kWhite);
  img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(16, 32), kGreen, 1);
  EXPECT_COLOR_NEAR(img.At(40, 2), kBlue, 1);
  EXPECT_COLOR_NEAR(img.At(48, 32), 0xFF000000, 1);

  // CW culls the other one; NONE keeps both.
  dev_->SetTexture(0, nullptr);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawWindingPair(dev_);
  img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(16, 32), 0xFF000000, 1);
  EXPECT_COLOR_NEAR(img.At(48, 32), kRed, 1);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // There is no clear before this draw. The left half was black after the CW pass, so green there
  // shows that NONE draws the quad CW had dropped.
  DrawWindingPair(dev_);
  img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(16, 32), kGreen, 1);
  rts->Release();
  back->Release();
  rt->Release();
}

// The bump stage reads (du, dv) from its texture, multiplies it by the 2 x 2 bump matrix and adds
// the result to the coordinates of stage 1. The ramp in stage 1 turns the shift into a number: red
// divided by 4 is the texel that was read.
TEST_F(DeviceTest, BumpEnvMapShiftsTheNextStage) {
  // Stage 0: a constant V8U8 texel (64, 0); stage 1: red ramp, texel x has red 4x.
  IDirect3DTexture9* bump = nullptr;
  ASSERT_EQ(dev_->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  bump->LockRect(0, &lr, nullptr, 0);
  // The first byte of a V8U8 texel is U and the second is V, both signed, so du = 64 / 127 and dv
  // = 0.
  static_cast<std::uint8_t*>(lr.pBits)[0] = 64;
  static_cast<std::uint8_t*>(lr.pBits)[1] = 0;
  bump->UnlockRect(0);
  std::vector<DWORD> ramp(64);
  for (DWORD x = 0; x < 64; ++x) ramp[x] = 0xFF000000 | ((x * 4) << 16);
  IDirect3DTexture9* scene = MakeTexture(64, 1, ramp.data());
  dev_->SetTexture(0, bump);
  dev_->SetTexture(1, scene);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  // With the matrix at 0.25 on its diagonal, du shifts u by 0.25 * 64 / 127 = 0.126, which is 8.06
  // texels of the 64-texel ramp.
  dev_->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, Bits(0.25f));
  dev_->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, Bits(0.0f));
  dev_->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, Bits(0.0f));
  dev_->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, Bits(0.25f));
  // Stage 1 passes on its texel alone, so the output of stage 0 is not mixed into the measured
  // red.
  dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  // Near the right edge the shifted u goes past 1. Clamping holds it on the last texel, where
  // wrapping would jump back to the dark start of the ramp.
  dev_->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  struct V {
    // Set 0 addresses the bump texel. Set 1 runs from 0 to 1 over 64 pixels, so without a shift
    // pixel x reads texel x of the ramp.
    float x, y, z, rhw, u0, v0, u1, v1;
  } q[4] = {{0, 0, 0, 1, 0, 0, 0, 0.5f}, {64, 0, 0, 1, 1, 0, 1, 0.5f}, {0, 64, 0, 1, 0, 1, 0, 0.5f},
            {64, 64, 0, 1, 1, 1, 1, 0.5f}};
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  // u = 10 / 64 + 0.25 * 64 / 127 (pixel centres at integer coordinates): texel 18.06.
  EXPECT_EQ(R(img.At(10, 20)), 18 * 4);
  // The same shift at another column, 30 + 8.06, reads texel 38: the offset is constant across the
  // quad because the bump texture has one texel.
  EXPECT_EQ(R(img.At(30, 40)), 38 * 4);
  // An unsigned bump texture (a picture) is read with 128 as zero: (192, 128) gives the same
  // offset as the signed (64, 0).
  const DWORD unorm = 0xFFC08000;  // r = 192 (du), g = 128 (dv = 0)
  IDirect3DTexture9* ubump = MakeTexture(1, 1, &unorm);
  dev_->SetTexture(0, ubump);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  EXPECT_EQ(R(d3dtest::ReadBackBuffer(dev_).At(10, 20)), 18 * 4);
  dev_->SetTexture(0, bump);
  ubump->Release();
  // Without the bump stage the ramp is unshifted.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  EXPECT_EQ(R(d3dtest::ReadBackBuffer(dev_).At(10, 20)), 10 * 4);
  bump->Release();
  scene->Release();
}

// The vertices carry no texture coordinates. The stage generates them from the position in camera
// space, and the texture matrix scales them to 0..1. World and view are left at identity, so the
// camera-space position equals the vertex position.
TEST_F(DeviceTest, CameraSpacePositionWithTextureTransform) {
  const DWORD texels[4] = {kRed, kGreen, kBlue, kWhite};
  IDirect3DTexture9* t = MakeTexture(2, 2, texels);
  D3DXMATRIX proj, tm;
  D3DXMatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, -5000, 5000);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetTexture(0, t);
  dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 0);
  // COUNT2 passes two components on to the sampler, so the rows and columns of the matrix that
  // serve z and w can stay zero.
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  std::memset(&tm, 0, sizeof(tm));
  // Scaling by 1 / 64 maps the 64-unit quad to one texture repeat: pixel (16, 16) gets (0.25,
  // 0.25), the red texel, and (48, 16) gets (0.75, 0.25), the green one.
  tm._11 = 1.0f / 64;
  tm._22 = 1.0f / 64;
  dev_->SetTransform(D3DTS_TEXTURE0, &tm);
  D3DXVECTOR3 q[4] = {{0, 0, 5}, {64, 0, 5}, {0, 64, 5}, {64, 64, 5}};
  dev_->SetFVF(D3DFVF_XYZ);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(D3DXVECTOR3)), D3D_OK);
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(16, 16), kRed, 1);
  EXPECT_COLOR_NEAR(img.At(48, 16), kGreen, 1);
  EXPECT_COLOR_NEAR(img.At(16, 48), kBlue, 1);
  // The fourth row translates: u + 0.5 moves the left half onto the right texels.
  tm._41 = 0.5f;
  dev_->SetTransform(D3DTS_TEXTURE0, &tm);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(D3DXVECTOR3)), D3D_OK);
  img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(16, 16), kGreen, 1);
  EXPECT_COLOR_NEAR(img.At(16, 48), kWhite, 1);
  t->Release();
}

// Lights a quad that fills the screen and faces the eye. The four corners are equally far from the
// view axis, so they get the same specular value and its interpolation is flat; one pixel is
// enough to compare with the formula.
TEST_F(DeviceTest, LitVertexShowsSpecularHighlight) {
  struct V {
    float x, y, z, nx, ny, nz;
    D3DCOLOR c;
  } q[4] = {{-1, -1, 10, 0, 0, -1, 0xFF400000}, {1, -1, 10, 0, 0, -1, 0xFF400000},
            {-1, 1, 10, 0, 0, -1, 0xFF400000}, {1, 1, 10, 0, 0, -1, 0xFF400000}};
  D3DXMATRIX proj;
  D3DXMatrixOrthoOffCenterLH(&proj, -1, 1, -1, 1, 0, 100);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  // This projection has y pointing up, which makes the strip counter-clockwise on screen, and the
  // default culling would drop it.
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Specular = {1, 1, 1, 0};
  light.Direction = {0, 0, 1};
  dev_->SetLight(0, &light);
  dev_->LightEnable(0, TRUE);
  D3DMATERIAL9 mat{};
  // The material's diffuse colour is black, but by default the diffuse source is the vertex
  // colour. The dark red read below therefore also shows that the vertex colour replaces the
  // material.
  mat.Diffuse = {0, 0, 0, 1};
  mat.Specular = {0.9f, 0.9f, 0.9f, 0};
  mat.Power = 40;
  dev_->SetMaterial(&mat);
  dev_->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  // Without specular: the vertex colour, lit head-on.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  // The normal points straight against the light, so N.L is 1 and the white light returns the
  // vertex colour unscaled.
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(32, 32), 0xFF400000, 2);
  // With it: (N.H)^40 at the corners, H between the light and the eye direction.
  dev_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
  // For a corner at (1, 1, 10) the distance to the eye is sqrt(102). vx is the size of the x and y
  // parts of the unit vector to the eye, and vz that of its z part.
  float vx = 1 / std::sqrt(102.0f), vz = 10 / std::sqrt(102.0f);
  // Adding the unit vector towards the light, which lies along z, to the eye vector gives H before
  // scaling. The normal lies along z too, so N.H is the z part of the normalised H, about 0.9975.
  float hz = (vz + 1) / std::sqrt(2 * vx * vx + (vz + 1) * (vz + 1));
  // 0.9975 to the power 40 is about 0.906; times the material's 0.9 and 255 this gives 208.
  int spec = static_cast<int>(std::lround(0.9f * std::pow(hz, 40.0f) * 255));
  DWORD got = d3dtest::ReadBackBuffer(dev_).At(1, 1);
  // Green has no diffuse share, so it shows the specular term by itself. Red adds the vertex
  // colour's 64 to 208 and saturates at 255.
  EXPECT_NEAR(G(got), spec, 6);
  EXPECT_NEAR(R(got), std::min(255, 64 + spec), 6);
}

TEST_F(DeviceTest, SetRenderTargetResetsTheViewport) {
  // A small viewport away from the origin, so that a position or size left over from before the
  // target change would be noticed.
  D3DVIEWPORT9 vp{8, 8, 16, 16, 0, 1};
  ASSERT_EQ(dev_->SetViewport(&vp), D3D_OK);
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev_->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  ASSERT_EQ(dev_->SetRenderTarget(0, rt), D3D_OK);
  D3DVIEWPORT9 got;
  dev_->GetViewport(&got);
  EXPECT_EQ(got.X, 0u);
  EXPECT_EQ(got.Y, 0u);
  EXPECT_EQ(got.Width, 32u);
  EXPECT_EQ(got.Height, 16u);
  // A viewport beyond the target is refused; Clear covers the viewport only.
  D3DVIEWPORT9 big{0, 0, 64, 64, 0, 1};
  // 64 x 64 exceeds the 32 x 16 target in both directions; the limit is the current target, not
  // the back buffer.
  EXPECT_EQ(dev_->SetViewport(&big), D3DERR_INVALIDCALL);
  D3DVIEWPORT9 left{0, 0, 16, 16, 0, 1};
  // This clear runs while the viewport still covers the whole target, so it blackens all of it.
  // The red clear after the viewport is narrowed must then stop at x = 16.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev_->SetViewport(&left);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  d3dtest::Image img = d3dtest::ReadSurface(rt);
  EXPECT_COLOR_NEAR(img.At(4, 4), kRed, 0);
  EXPECT_COLOR_NEAR(img.At(20, 4), 0xFF000000, 0);
  // The surface is still set as render target. The device holds its own reference to it, so this
  // gives up the test's one alone.
  rt->Release();
}

TEST_F(DeviceTest, DepthOnlyClearWithoutDepthSurfaceDoesNothing) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
  IDirect3DSurface9* ds = nullptr;
  EXPECT_EQ(dev_->GetDepthStencilSurface(&ds), D3DERR_NOTFOUND);
  // A colour is passed along although the target flag is missing. The call has to succeed and
  // leave the green in place, even with no depth surface to clear.
  EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, kRed, 1.0f, 0), D3D_OK);
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(5, 5), kGreen, 0);
}

// A draw whose vertices or indices would run past the bound buffers must fail and be counted as
// skipped, not reach the renderer. The buffers are exactly full, with 4 vertices and 6 indices, so
// an error of one in a range check shows.
TEST_F(DeviceTest, DrawsThatDoNotFitTheirBuffersAreSkipped) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev_->CreateVertexBuffer(4 * sizeof(VertexRhwColor), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  VertexRhwColor q[4] = {{0, 0, 0, 1, kRed}, {64, 0, 0, 1, kRed}, {0, 64, 0, 1, kRed}, {64, 64, 0, 1, kRed}};
  std::memcpy(p, q, sizeof(q));
  vb->Unlock();
  IDirect3DIndexBuffer9* ib = nullptr;
  // 12 bytes hold six 16-bit indices, which is two triangles.
  ASSERT_EQ(dev_->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  const WORD idx[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(p, idx, sizeof(idx));
  ib->Unlock();
  dev_->SetFVF(kFvfRhwColor);
  dev_->SetStreamSource(0, vb, 0, sizeof(VertexRhwColor));
  dev_->SetIndices(ib);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // A strip of n triangles needs n + 2 vertices and a list 3n. Starting a one-triangle list at
  // vertex 2 ends at 5 of 4, and starting two indexed triangles at index 3 ends at 9 of 6. The
  // base is added to each index: with 1 the highest becomes 4, with -1 the lowest becomes -1, both
  // outside 0..3.
  struct Case {
    const char* what;
    bool indexed;
    D3DPRIMITIVETYPE type;
    INT base;
    UINT start;
    UINT count;
    bool ok;
  } cases[] = {
      {"strip of 2", false, D3DPT_TRIANGLESTRIP, 0, 0, 2, true},
      {"strip of 3 needs 5 vertices", false, D3DPT_TRIANGLESTRIP, 0, 0, 3, false},
      {"start beyond", false, D3DPT_TRIANGLELIST, 0, 2, 1, false},
      {"huge count", false, D3DPT_TRIANGLELIST, 0, 0, 0x7FFFFFFF, false},
      {"indexed quad", true, D3DPT_TRIANGLELIST, 0, 0, 2, true},
      {"indices beyond the index buffer", true, D3DPT_TRIANGLELIST, 0, 3, 2, false},
      {"base vertex past the vertices", true, D3DPT_TRIANGLELIST, 1, 0, 2, false},
      {"negative base vertex", true, D3DPT_TRIANGLELIST, -1, 0, 2, false},
  };
  for (const Case& c : cases) {
    // The counters run on over the device's life, so each case is judged by the difference from
    // the values taken here.
    std::uint64_t drawn = d3dtest::DrawCount(dev_), skipped = d3dtest::SkippedDrawCount(dev_);
    HRESULT hr = c.indexed ? dev_->DrawIndexedPrimitive(c.type, c.base, 0, 4, c.start, c.count)
                           : dev_->DrawPrimitive(c.type, c.start, c.count);
    // The result code and both counters have to agree: a good draw adds one to the drawn count and
    // a refused one adds one to the skipped count.
    EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.what;
    EXPECT_EQ(d3dtest::DrawCount(dev_) - drawn, c.ok ? 1u : 0u) << c.what;
    EXPECT_EQ(d3dtest::SkippedDrawCount(dev_) - skipped, c.ok ? 0u : 1u) << c.what;
  }
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(40, 40), kRed, 0);
  // The indexed user-pointer form checks its indices against the vertex range.
  const WORD bad[3] = {0, 1, 9};
  EXPECT_EQ(dev_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, bad, D3DFMT_INDEX16, q, sizeof(q[0])),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(dev_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, q, sizeof(q[0])), D3D_OK);
  vb->Release();
  ib->Release();
}

// Covers handing over a frame and then one full cycle of loss, waiting and reset. The order of the
// calls matters, because TestCooperativeLevel moves the simulated loss forward.
TEST_F(DeviceTest, PresentHandsOnTheFrameAndLossIsReported) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
  ASSERT_EQ(dev_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  d3dtest::Image frame = d3dtest::LastPresentedFrame(dev_);
  ASSERT_EQ(frame.width, 64u);
  ASSERT_EQ(frame.height, 64u);
  EXPECT_COLOR_NEAR(frame.At(63, 63), 0xFF102030, 0);

  // Taken as a baseline, so that default-pool objects that already exist do not affect the count.
  int before = d3dtest::LiveDefaultPoolObjects();
  IDirect3DTexture9* rt = nullptr;
  dev_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr);
  EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), before + 1);
  rt->Release();
  EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), before);

  // The 2 is how many times TestCooperativeLevel reports DEVICELOST before it changes to
  // DEVICENOTRESET. The Present in between fails too but does not use up one of them.
  d3dtest::ForceDeviceLost(dev_, 2);
  EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Asked again, the device stays in the not-reset state; only Reset brings it back.
  EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Changed away from the default while the device is lost, so the check after Reset can tell a
  // restored default from a state that was kept.
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Works on a copy, so the fixture's own parameters keep their values.
  D3DPRESENT_PARAMETERS pp = pp_;
  pp.BackBufferWidth = 32;
  ASSERT_EQ(dev_->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev_->TestCooperativeLevel(), D3D_OK);
  // Reset brings the state back to the defaults and the back buffer to the new size.
  DWORD cull = 0;
  dev_->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC d;
  bb->GetDesc(&d);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Height, 64u);
  bb->Release();
}

// Pins the state a new device starts in. Other tests lean on these values without setting them,
// such as CCW culling, lighting switched on and MODULATE in stage 0.
TEST_F(DeviceTest, DefaultStateIsDirect3Ds) {
  struct {
    D3DRENDERSTATETYPE s;
    DWORD v;
  } rs[] = {{D3DRS_ZENABLE, D3DZB_FALSE},           {D3DRS_CULLMODE, D3DCULL_CCW},
            {D3DRS_LIGHTING, TRUE},                 {D3DRS_SRCBLEND, D3DBLEND_ONE},
            {D3DRS_DESTBLEND, D3DBLEND_ZERO},       {D3DRS_ALPHABLENDENABLE, FALSE},
            {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},        {D3DRS_COLORVERTEX, TRUE},
            {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_LOCALVIEWER, TRUE}};
  for (auto& c : rs) {
    // Starts from a value that matches no expected state, so a getter that leaves its output
    // untouched fails the comparison.
    DWORD v = 0xDEAD;
    dev_->GetRenderState(c.s, &v);
    EXPECT_EQ(v, c.v) << c.s;
  }
  DWORD v = 0;
  dev_->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
  dev_->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_DISABLE));
  // Each stage defaults to the coordinate set with its own number, so stage 1 reads set 1.
  dev_->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 1u);
  dev_->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_POINT));
  dev_->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_WRAP));
}

// A device created with an automatic depth buffer starts with the depth test on, unlike the plain
// one, whose ZENABLE default is FALSE.
TEST_F(DepthDeviceTest, AutoDepthStartsClearedAndTestsLessEqual) {
  DWORD z = 0;
  dev_->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, static_cast<DWORD>(D3DZB_TRUE));
  // Clears the colour alone. The first quad can then pass only if the depth buffer already held
  // the far value when the device was made.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // z = 0 passes against the initial 1.0; a farther quad afterwards does not.
  VertexRhwColor nearq[4] = {{0, 0, 0.2f, 1, kRed}, {64, 0, 0.2f, 1, kRed}, {0, 64, 0.2f, 1, kRed}, {64, 64, 0.2f, 1, kRed}};
  VertexRhwColor farq[4] = {{0, 0, 0.5f, 1, kBlue}, {64, 0, 0.5f, 1, kBlue}, {0, 64, 0.5f, 1, kBlue}, {64, 64, 0.5f, 1, kBlue}};
  dev_->SetFVF(kFvfRhwColor);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nearq, sizeof(VertexRhwColor));
  // The red quad left 0.2 in the depth buffer, and 0.5 is not less than or equal to that, so blue
  // is rejected.
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, farq, sizeof(VertexRhwColor));
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(30, 30), kRed, 0);
  dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  // The same far quad now covers the red, which shows that the depth test was what held it back.
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, farq, sizeof(VertexRhwColor));
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(30, 30), kBlue, 0);
}

TEST_F(DeviceTest, LockedTextureFormatsReadBack) {
  // Bytes are in memory order, blue first, so {0x30, 0x20, 0x10, 0x80} is the colour 0x80102030.
  // X8R8G8B8 ignores its fourth byte and reads as opaque, and A8 supplies alpha with black colour.
  struct {
    D3DFORMAT f;
    std::vector<std::uint8_t> texel;
    DWORD expect;
  } cases[] = {
      {D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0x80}, 0x80102030},
      {D3DFMT_X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, 0xFF102030},
      {D3DFMT_A8, {0x40}, 0x40000000},
  };
  for (auto& c : cases) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev_->CreateTexture(1, 1, 1, 0, c.f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    std::memcpy(lr.pBits, c.texel.data(), c.texel.size());
    t->UnlockRect(0);
    // Drawn with SELECTARG1(TEXTURE) for colour and alpha into an A8R8G8B8 target.
    IDirect3DSurface9* rt = nullptr;
    dev_->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr);
    IDirect3DSurface9* back = nullptr;
    // The old target is fetched and put back in every round, so each format starts from the same
    // state and the surface of the round can be released.
    dev_->GetRenderTarget(0, &back);
    dev_->SetRenderTarget(0, rt);
    dev_->SetTexture(0, t);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DrawScreenQuad(4, 4, kWhite);
    DWORD got = d3dtest::ReadSurface(rt).At(1, 1);
    SCOPED_TRACE(c.f);
    EXPECT_COLOR_NEAR(got, c.expect, 1);
    EXPECT_NEAR(A(got), A(c.expect), 1) << c.f;
    // Locking again reads back what was written.
    t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
    // Compares the bytes of the one texel, so drawing with the texture, or any conversion made for
    // it, must not have altered the stored data.
    EXPECT_EQ(std::memcmp(lr.pBits, c.texel.data(), c.texel.size()), 0) << c.f;
    t->UnlockRect(0);
    dev_->SetRenderTarget(0, back);
    dev_->SetTexture(0, nullptr);
    back->Release();
    rt->Release();
    t->Release();
  }
}

// A render target cannot be read through its own lock here, so its content is copied to a
// system-memory surface of the same size and format, which can.
TEST_F(DeviceTest, RenderTargetDataCopiesToSystemMemory) {
  IDirect3DSurface9 *rt = nullptr, *sys = nullptr;
  dev_->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr);
  dev_->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
  IDirect3DSurface9* back = nullptr;
  dev_->GetRenderTarget(0, &back);
  dev_->SetRenderTarget(0, rt);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80406080, 1.0f, 0);
  ASSERT_EQ(dev_->GetRenderTargetData(rt, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // With 8 pixels to a row and no padding, element 9 is column 1 of row 1, so the copy must have
  // gone past the first row. The alpha of 0x80 has to survive as well.
  EXPECT_EQ(static_cast<DWORD*>(lr.pBits)[9], 0x80406080u);
  sys->UnlockRect();
  dev_->SetRenderTarget(0, back);
  back->Release();
  rt->Release();
  sys->Release();
}

}  // namespace

namespace {

// Repeats the loss cycle with a target still bound, so that a reference the device fails to drop
// would show as a growing count.
TEST_F(DepthDeviceTest, RepeatedLossAndResetLeaveNothingBehind) {
  int base = d3dtest::LiveDefaultPoolObjects();
  for (int round = 0; round < 5; ++round) {
    // What a unit does: targets made on restore, released on loss, the device reset between.
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* s = nullptr;
    rt->GetSurfaceLevel(0, &s);
    dev_->SetRenderTarget(0, s);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    // The texture and the surface of its level count as one object.
    EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), base + 1);
    d3dtest::ForceDeviceLost(dev_, 1);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Both references go before Reset, since Direct3D 9 refuses to reset while the application
    // still holds default-pool resources. The device may still refer to the target it was given;
    // the count is checked after Reset, when that has to be gone too.
    s->Release();
    rt->Release();
    D3DPRESENT_PARAMETERS pp = pp_;
    ASSERT_EQ(dev_->Reset(&pp), D3D_OK);
    EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), base);
    // The reset device draws into its new back buffer.
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    EXPECT_EQ(d3dtest::ReadBackBuffer(dev_).At(3, 3), 0xFF0000FFu);
  }
}

// The budget is 4096 texels. A 128 x 64 texture needs 8192 and is refused, while 64 x 64 needs
// exactly 4096 and fits, so the limit itself is allowed.
TEST_F(DeviceTest, TexelBudgetRefusesLargeTextures) {
  d3dtest::SetTexelBudget(64 * 64);
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(dev_->CreateTexture(128, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  // A failed creation must leave the caller's pointer null.
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(dev_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
            D3D_OK);
  t->Release();
  // The budget is set without naming a device, so it is put back before other tests create their
  // textures.
  d3dtest::SetTexelBudget(0);
}

}  // namespace

namespace {

// Interleaves calls on two live devices. State or targets shared between them would show as the
// wrong cull mode, clear colour or size in one of the images.
TEST_F(DeviceTest, TwoDevicesKeepTheirOwnTargetsAndState) {
  D3DPRESENT_PARAMETERS pp = pp_;
  pp.BackBufferWidth = 32;
  pp.BackBufferHeight = 16;
  IDirect3DDevice9* other = nullptr;
  ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &other), D3D_OK);
  // Changed on the second device alone; the first must still cull, both in its picture and in the
  // state read back at the end.
  other->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  other->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
  DrawWindingPair(dev_);
  DrawWindingPair(other);
  d3dtest::Image a = d3dtest::ReadBackBuffer(dev_);
  d3dtest::Image b = d3dtest::ReadBackBuffer(other);
  ASSERT_EQ(b.width, 32u);
  EXPECT_COLOR_NEAR(a.At(48, 32), kRed, 0);  // culled here: the clear colour
  EXPECT_COLOR_NEAR(b.At(8, 8), kGreen, 0);  // the left quad covers the small target
  DWORD cull = 0;
  dev_->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
  other->Release();
}

TEST_F(DeviceTest, SamplingTheTargetBeingDrawnReadsTransparentBlack) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  IDirect3DSurface9 *s = nullptr, *back = nullptr;
  rt->GetSurfaceLevel(0, &s);
  dev_->GetRenderTarget(0, &back);
  dev_->SetRenderTarget(0, s);
  // White, so that the zero expected below cannot be left over from the clear.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kWhite, 1.0f, 0);
  // The texture is now source and target of the same draw. Modulating transparent black with the
  // white vertex colour leaves 0 in all four channels, alpha included.
  dev_->SetTexture(0, rt);
  DrawScreenQuad(16, 16, kWhite);
  EXPECT_EQ(d3dtest::ReadSurface(s).At(5, 5), 0x00000000u);
  dev_->SetTexture(0, nullptr);
  dev_->SetRenderTarget(0, back);
  back->Release();
  s->Release();
  rt->Release();
}

}  // namespace

namespace {

// Draws a 4 x 4 texture into a 2 x 2 square, so that mip level 1 is sampled.
DWORD SampleLevelOne(IDirect3DDevice9* dev, IDirect3DTexture9* t) {
  dev->SetTexture(0, t);
  // The default mip filter is NONE, which would read level 0 at any size.
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Four texels over two pixels make two texels per pixel, and log2(2) = 1 selects level 1.
  VertexRhwColorTex q[4] = {{0, 0, 0, 1, kWhite, 0, 0}, {2, 0, 0, 1, kWhite, 1, 0}, {0, 2, 0, 1, kWhite, 0, 1},
                            {2, 2, 0, 1, kWhite, 1, 1}};
  dev->SetFVF(kFvfRhwColorTex);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0]));
  return d3dtest::ReadBackBuffer(dev).At(0, 0);
}

// Writes one colour to every texel of a level. It stores whole DWORDs, so it suits formats of 32
// bits per texel.
void FillLevel(IDirect3DTexture9* t, UINT level, DWORD colour) {
  D3DSURFACE_DESC d;
  t->GetLevelDesc(level, &d);
  D3DLOCKED_RECT lr;
  t->LockRect(level, &lr, nullptr, 0);
  // Rows are stepped by Pitch, counted in bytes, because a row in memory may be longer than its
  // width times four.
  for (UINT y = 0; y < d.Height; ++y)
    for (UINT x = 0; x < d.Width; ++x) reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = colour;
  t->UnlockRect(level);
}

TEST_F(DeviceTest, MipLevelsNeverWrittenFollowLevelZeroAndWrittenOnesStay) {
  IDirect3DTexture9* t = nullptr;
  // A level count of 0 asks for the full chain: 4 x 4, 2 x 2 and 1 x 1, hence three levels.
  ASSERT_EQ(dev_->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 3u);
  FillLevel(t, 0, kRed);
  // Level 1 has not been written, so red there must have been derived from level 0.
  EXPECT_COLOR_NEAR(SampleLevelOne(dev_, t), kRed, 1);
  FillLevel(t, 1, kGreen);
  EXPECT_COLOR_NEAR(SampleLevelOne(dev_, t), kGreen, 1);
  // Level 0 written again: level 1 keeps what was written into it, level 2 follows level 0.
  FillLevel(t, 0, kBlue);
  EXPECT_COLOR_NEAR(SampleLevelOne(dev_, t), kGreen, 1);
  dev_->SetTexture(0, nullptr);
  t->Release();
}

}  // namespace
