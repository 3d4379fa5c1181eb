// The D3DX helpers the picture layers use, proved through drawn pixels: the lake's copy of an
// A8R8G8B8 normal map into a V8U8 bump map (triangle filter), D3DXComputeNormalMap from the red
// channel with an amplitude and wrapping edges, and the glass ball's camera built from the
// vector and matrix helpers.
#include <cmath>
#include <vector>

#include "d3d_fixture.h"
#include "d3dx9/d3dx9math.h"
#include "d3dx9/d3dx9tex.h"

namespace {

IDirect3DSurface9* Level0(IDirect3DTexture9* t) {
  IDirect3DSurface9* s = nullptr;
  t->GetSurfaceLevel(0, &s);
  return s;
}

// A8R8G8B8 to V8U8: red becomes U and green V, each 2c - 1 (128 is zero), times 127; a
// reduction averages first. (Drawn as a bump map: fixed_function_test.)
TEST_F(DeviceTest, LoadSurfaceFromSurfaceMakesTheLakesSignedBumpMap) {
  struct Case {
    const char* what;
    std::vector<DWORD> source;  // 1 x 1, or 2 x 2 reduced to 1 x 1
    UINT side;
    std::int8_t u, v;
  } cases[] = {
      {"full red: U 127, V 0", {0xFFFF8000}, 1, 127, 0},
      {"no red: U -127", {0xFF008000}, 1, -127, 0},
      // 0xC0 / 255 x 2 - 1 = 0.5059 -> 64; 0x40 / 255 x 2 - 1 = -0.498 -> -63.
      {"0xC0, 0x40: 64, -63", {0xFFC04000}, 1, 64, -63},
      {"a 2 x 2 reduction averages", {0xFF008000, 0xFFFF8000, 0xFFFF8000, 0xFF008000}, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IDirect3DTexture9* src = MakeTexture(c.side, c.side, c.source.data());
    IDirect3DTexture9* dst = nullptr;
    ASSERT_EQ(dev_->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &dst, nullptr), D3D_OK);
    IDirect3DSurface9 *s = Level0(src), *d = Level0(dst);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(dst->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const std::int8_t*>(lr.pBits)[0], c.u);
    EXPECT_EQ(static_cast<const std::int8_t*>(lr.pBits)[1], c.v);
    dst->UnlockRect(0);
    s->Release();
    d->Release();
    src->Release();
    dst->Release();
  }

}

// D3DXComputeNormalMap (D3DX_CHANNEL_RED, flags 0): the height is the red channel, the slopes
// are central differences across wrapping edges times the amplitude, and the normal
// normalize(-dh/dx, -dh/dy, 1) is stored as n x 0.5 + 0.5. The map is drawn 1:1 and read.
TEST_F(DeviceTest, ComputeNormalMapFromTheRedChannelWrapping) {
  // Heights 0, 64, 128, 192 along one row (the row wraps onto itself: no slope in y).
  const DWORD heights[4] = {0xFF000000, 0xFF400000, 0xFF800000, 0xFFC00000};
  IDirect3DTexture9* src = MakeTexture(4, 1, heights);
  struct Case {
    const char* what;
    float amplitude;
    UINT x;
    int red, blue;
  } cases[] = {
      // x 0: (h1 - h3) / 2 = (64 - 192) / 255 / 2 = -0.251 -> n = (0.2434, 0, 0.9699).
      {"the left edge wraps to the right", 1, 0, 159, 251},
      // x 1: (h2 - h0) / 2 = 0.251 -> n.x = -0.2434.
      {"inside the row", 1, 1, 96, 251},
      // Amplitude 2 doubles the slope: n = (-0.5020, 0, 1) / 1.1189.
      {"the amplitude scales the slope", 2, 1, 70, 241},
  };
  ScopedTarget target(dev_, 4, 1);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IDirect3DTexture9* map = nullptr;
    ASSERT_EQ(D3DXCreateTexture(dev_, 4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &map), D3D_OK);
    ASSERT_EQ(D3DXComputeNormalMap(map, src, nullptr, 0, D3DX_CHANNEL_RED, c.amplitude), D3D_OK);
    dev_->SetTexture(0, map);
    DrawScreenQuad(4, 1, 0xFFFFFFFF, 0.125f, 0.5f, 1.125f, 1.5f);  // texel centres at pixel centres
    const DWORD got = target.Read().At(c.x, 0);
    EXPECT_NEAR(R(got), c.red, 1);
    EXPECT_NEAR(G(got), 128, 1);
    EXPECT_NEAR(B(got), c.blue, 1);
    dev_->SetTexture(0, nullptr);
    map->Release();
  }
  src->Release();
}

// The glass ball's camera: world scaling 0.5, LookAtLH from (0, 0, -2001) to the origin,
// PerspectiveFovLH(pi/4, 1, 1, 3000). D3DXVec3TransformCoord puts a world point at
// x = 0.5 x cot(pi/8) / (0.5 z + 2001) (y alike), z = 3000 / 2999 x (1 - 1 / (0.5 z + 2001));
// a small square drawn there covers the pixel the numbers name.
TEST_F(DeviceTest, VectorAndMatrixHelpersPlaceTheGlassBallsCamera) {
  D3DXMATRIX world, view, proj, wv, wvp;
  D3DXMatrixScaling(&world, 0.5f, 0.5f, 0.5f);
  const D3DXVECTOR3 eye(0, 0, -2001), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 1.0f, 1.0f, 3000.0f);
  D3DXMatrixMultiply(&wv, &world, &view);
  D3DXMatrixMultiply(&wvp, &wv, &proj);
  const float cot = 2.41421356f;  // 1 / tan(pi / 8)
  struct Case {
    const char* what;
    D3DXVECTOR3 p;
    float x, y, z;  // expected clip-space position after the divide
  } cases[] = {
      {"the centre", {0, 0, 0}, 0, 0, 3000.0f / 2999 * (1 - 1.0f / 2001)},
      {"to the right", {800, 0, 0}, 400 * cot / 2001, 0, 3000.0f / 2999 * (1 - 1.0f / 2001)},
      {"down and nearer", {0, -400, -1000}, 0, -200 * cot / 1501, 3000.0f / 2999 * (1 - 1.0f / 1501)},
  };
  dev_->SetTransform(D3DTS_WORLD, &world);
  dev_->SetTransform(D3DTS_VIEW, &view);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &c.p, &wvp);
    EXPECT_NEAR(out.x, c.x, 1e-5f);
    EXPECT_NEAR(out.y, c.y, 1e-5f);
    EXPECT_NEAR(out.z, c.z, 1e-5f);
    // A square of +-40 world units round the point: about +-0.8 pixels at this distance.
    struct V {
      float x, y, z;
      D3DCOLOR c;
    } q[4] = {{c.p.x - 40, c.p.y + 40, c.p.z, 0xFFFF0000}, {c.p.x + 40, c.p.y + 40, c.p.z, 0xFFFF0000},
              {c.p.x - 40, c.p.y - 40, c.p.z, 0xFFFF0000}, {c.p.x + 40, c.p.y - 40, c.p.z, 0xFFFF0000}};
    dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    // Pixel centres are at integer coordinates: pixel = (ndc + 1) / 2 x 64, rounded.
    const UINT px = static_cast<UINT>(std::lround((c.x + 1) * 32));
    const UINT py = static_cast<UINT>(std::lround((1 - c.y) * 32));
    EXPECT_EQ(d3dtest::ReadBackBuffer(dev_).At(px, py), 0xFFFF0000u) << px << ", " << py;
  }
  // The water ring's light direction, normalised by the helper.
  D3DXVECTOR3 dir(0.5f, 1, -1), n;
  D3DXVec3Normalize(&n, &dir);
  EXPECT_NEAR(n.x, 1.0f / 3, 1e-6f);
  EXPECT_NEAR(n.y, 2.0f / 3, 1e-6f);
  EXPECT_NEAR(n.z, -2.0f / 3, 1e-6f);
}

}  // namespace
