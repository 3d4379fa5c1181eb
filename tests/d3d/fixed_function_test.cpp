// The fixed-function behaviour the picture layers draw with (glass ball, lake, water rings),
// drawn headless and read back; every expected value is what Direct3D 9 gives, worked out by
// hand: the texture-stage cascade, bump environment mapping, camera-space texture coordinates,
// lights and material, the right-handed projection's depth range, pre-transformed pixel
// centres, samplers, render states, clears and targets, formats and pools through a reset.
#include <cmath>
#include <cstring>
#include <vector>

#include "d3d_fixture.h"
#include "d3dx9/d3dx9math.h"
#include "d3dx9/d3dx9tex.h"

namespace {

constexpr DWORD kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                kWhite = 0xFFFFFFFF;

DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// A 64 x 64 ramp: texel (x, y) has red 4x and green 4y, so a read pixel names the texel.
std::vector<DWORD> Ramp() {
  std::vector<DWORD> t(64 * 64);
  for (DWORD y = 0; y < 64; ++y)
    for (DWORD x = 0; x < 64; ++x) t[y * 64 + x] = 0xFF000000 | ((4 * x) << 16) | ((4 * y) << 8);
  return t;
}

struct VertexRhwColorTex2 {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u0, v0, u1, v1;
};
struct VertexRhwTex2 {
  float x, y, z, rhw;
  float u0, v0, u1, v1;
};
struct VertexXyzTex2 {
  float x, y, z;
  float u0, v0, u1, v1;
};

const StageOps kOff{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE,
                                D3DTA_CURRENT};

// ---------------------------------------------------------------------------------------------
// 1. Texture stages 0 and 1: the cascade.

TEST_F(DeviceTest, TextureStageCascade) {
  // Stage 0's texture: left texel 0x80C04020, right texel 0xFF10E010; stage 1's: 0xFF3060A0;
  // the vertex colour 0x402080FF. Set 0 reads the left texel, set 1 the right one.
  const DWORD left_right[2] = {0x80C04020, 0xFF10E010};
  const DWORD one = 0xFF3060A0;
  IDirect3DTexture9* t0 = MakeTexture(2, 1, left_right);
  IDirect3DTexture9* t1 = MakeTexture(1, 1, &one);
  const DWORD d = 0x402080FF;
  const StageOps tex{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT};
  const StageOps modulate{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                          D3DTA_CURRENT};
  const StageOps current{D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                         D3DTA_CURRENT};
  const StageOps diffuse{D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
                         D3DTA_CURRENT};
  const StageOps defaults{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                          D3DTA_CURRENT};
  struct Case {
    const char* what;
    StageOps s0;
    bool tex0;
    StageOps s1;
    bool tex1;
    StageOps s2;
    DWORD tci0;
    bool vertex_colour;
    DWORD expected;
  } cases[] = {
      // 0xC0 x 0x20 / 255 = 0x18, 0x40 x 0x80 / 255 = 0x20, 0x20 x 0xFF / 255 = 0x20.
      {"Direct3D's stage 0: texture times diffuse, texture alpha", defaults, true, kOff, true, kOff, 0, true,
       0x80182020},
      {"CURRENT on stage 0 is the diffuse colour", current, true, kOff, true, kOff, 0, true, d},
      {"DISABLE on stage 0 leaves the diffuse colour", kOff, true, tex, true, kOff, 0, true, d},
      {"stage 1 replaces the colour; its ALPHAOP DISABLE passes stage 0's alpha",
       tex, true, {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT},
       true, kOff, 0, true, 0x803060A0},
      {"stage 1 without a texture passes CURRENT through (SELECTARG1)", tex, true, tex, false, kOff, 0, true,
       0x80C04020},
      {"stage 1 without a texture passes CURRENT through (MODULATE)", tex, true, modulate, false, kOff, 0, true,
       0x80C04020},
      {"stage 0 without a texture passes the diffuse colour on", tex, false, kOff, true, kOff, 0, true, d},
      {"ALPHAOP DISABLE on a live stage 0 passes the diffuse alpha",
       {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT}, true, kOff,
       true, kOff, 0, true, 0x40C04020},
      // 0x30 x 0x20 / 255 = 6, 0x60 x 0x80 / 255 = 0x30, 0xA0 x 0xFF / 255 = 0xA0; 0xFF x 0x80 / 255.
      {"stage 1 modulates its texture with DIFFUSE, its alpha with CURRENT", tex, true,
       {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT}, true, kOff, 0,
       true, 0x800630A0},
      {"DISABLE on stage 1 cuts stage 2 off", tex, true, kOff, true, diffuse, 0, true, 0x80C04020},
      {"TEXCOORDINDEX 1 reads the second coordinate set", tex, true, kOff, true, kOff, 1, true, 0xFF10E010},
      {"a vertex without a colour is white", diffuse, true, kOff, true, kOff, 0, false, kWhite},
  };
  ScopedTarget target(dev_, 8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetStage(0, c.s0);
    SetStage(1, c.s1);
    SetStage(2, c.s2);
    dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.tci0);
    dev_->SetTexture(0, c.tex0 ? t0 : nullptr);
    dev_->SetTexture(1, c.tex1 ? t1 : nullptr);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (c.vertex_colour) {
      VertexRhwColorTex2 q[4] = {{0, 0, 0, 1, d, 0.25f, 0.5f, 0.75f, 0.5f},
                                 {8, 0, 0, 1, d, 0.25f, 0.5f, 0.75f, 0.5f},
                                 {0, 8, 0, 1, d, 0.25f, 0.5f, 0.75f, 0.5f},
                                 {8, 8, 0, 1, d, 0.25f, 0.5f, 0.75f, 0.5f}};
      dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
      ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    } else {
      VertexRhwTex2 q[4] = {{0, 0, 0, 1, 0.25f, 0.5f, 0.75f, 0.5f},
                            {8, 0, 0, 1, 0.25f, 0.5f, 0.75f, 0.5f},
                            {0, 8, 0, 1, 0.25f, 0.5f, 0.75f, 0.5f},
                            {8, 8, 0, 1, 0.25f, 0.5f, 0.75f, 0.5f}};
      dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
      ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    }
    EXPECT_ARGB_NEAR(target.Read().At(4, 4), c.expected, 1);
  }
  dev_->SetTexture(0, nullptr);
  dev_->SetTexture(1, nullptr);
  t0->Release();
  t1->Release();
}

// ---------------------------------------------------------------------------------------------
// 2. Bump environment mapping: stage 0's signed (du, dv) moves stage 1's final coordinates by
// (M00 du + M10 dv, M01 du + M11 dv), after its texture-coordinate generation and transform.

TEST_F(DeviceTest, BumpEnvironmentMapShiftsStageOnesFinalCoordinates) {
  std::vector<DWORD> ramp = Ramp();
  IDirect3DTexture9* scene = MakeTexture(64, 64, ramp.data());
  const std::uint8_t v8u8[2] = {64, 0xE0};  // du = 64 / 127, dv = -32 / 127
  const std::int16_t v16u16[2] = {20000, -10000};  // du = 20000 / 32767, dv = -10000 / 32767
  IDirect3DTexture9* bump8 = MakeRawTexture(1, 1, D3DFMT_V8U8, v8u8, 2);
  IDirect3DTexture9* bump16 = MakeRawTexture(1, 1, D3DFMT_V16U16, v16u16, 4);
  // The lake's way to its map: a normal map texel (0xC0, 0x5F) copied into V8U8 is (64, -32).
  const DWORD normal = 0xFFC05F00;
  IDirect3DTexture9* normal_map = MakeTexture(1, 1, &normal);
  IDirect3DTexture9* converted = nullptr;
  ASSERT_EQ(dev_->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &converted, nullptr), D3D_OK);
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  normal_map->GetSurfaceLevel(0, &from);
  converted->GetSurfaceLevel(0, &to);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
  from->Release();
  to->Release();
  normal_map->Release();
  struct Case {
    const char* what;
    IDirect3DTexture9* bump;
    float m00, m01, m10, m11;
    bool texgen;
    UINT tx, ty;  // the texel read at pixel (20, 30)
  } cases[] = {
      // Unshifted, pixel (20, 30) reads the centre of texel (20, 30), at (20.5, 30.5) texels.
      // 20.5 + 64 x 0.2 x 64/127 = 26.95; 30.5 + 64 x 0.25 x -32/127 = 26.47.
      {"V8U8, the glass ball's matrix", bump8, 0.2f, 0, 0, 0.25f, false, 26, 26},
      // 20.5 + 64 x 0.2 x 20000/32767 = 28.31; 30.5 + 64 x 0.25 x -10000/32767 = 25.62.
      {"V16U16", bump16, 0.2f, 0, 0, 0.25f, false, 28, 25},
      {"V8U8 converted from A8R8G8B8 by D3DXLoadSurfaceFromSurface", converted, 0.2f, 0, 0, 0.25f, false, 26, 26},
      // The lake's matrix turned a quarter: u += 0.04 dv (-0.65 texel), v -= 0.04 du (-1.29).
      {"off-diagonal terms", bump8, 0, -0.04f, 0.04f, 0, false, 19, 29},
      {"no bump texture shifts nothing", nullptr, 0.2f, 0, 0, 0.25f, false, 20, 30},
      // Camera-space position / 64 + (8.5, 0.5) texels: texel 28.5, then 6.45 to the right.
      {"after camera-space generation and the texture transform", bump8, 0.2f, 0, 0, 0.25f, true, 34, 26},
  };
  D3DXMATRIX proj, tm;
  D3DXMatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, -10, 10);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  D3DXMatrixScaling(&tm, 1.0f / 64, 1.0f / 64, 1);
  tm._41 = 8.5f / 64;
  tm._42 = 0.5f / 64;
  dev_->SetTransform(D3DTS_TEXTURE1, &tm);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetTexture(1, scene);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  SetStage(1, {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT});
  dev_->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev_->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  const float h = 0.5f / 64, e = 1 + h;  // half a texel on, so pixels read texel centres
  VertexXyzTex2 q[4] = {{0, 0, 1, 0.5f, 0.5f, h, h}, {64, 0, 1, 0.5f, 0.5f, e, h}, {0, 64, 1, 0.5f, 0.5f, h, e},
                        {64, 64, 1, 0.5f, 0.5f, e, e}};
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_->SetTexture(0, c.bump);
    dev_->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, Bits(c.m00));
    dev_->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, Bits(c.m01));
    dev_->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, Bits(c.m10));
    dev_->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, Bits(c.m11));
    dev_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, c.texgen ? D3DTSS_TCI_CAMERASPACEPOSITION | 1 : 1);
    dev_->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, c.texgen ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    const DWORD got = d3dtest::ReadBackBuffer(dev_).At(20, 30);
    EXPECT_EQ(R(got), static_cast<int>(4 * c.tx));
    EXPECT_EQ(G(got), static_cast<int>(4 * c.ty));
  }
  dev_->SetTexture(0, nullptr);
  dev_->SetTexture(1, nullptr);
  scene->Release();
  bump8->Release();
  bump16->Release();
  converted->Release();
}

// ---------------------------------------------------------------------------------------------
// 3. Stage 1 generates its coordinates from the camera-space position (vertex x World x View),
// then D3DTS_TEXTURE1 with COUNT2: u = x _11 + y _21 + z _31 + _41, v = x _12 + y _22 + z _32
// + _42, no divide.

TEST_F(DeviceTest, CameraSpacePositionThroughTextureOneWithCountTwo) {
  std::vector<DWORD> ramp = Ramp();
  IDirect3DTexture9* scene = MakeTexture(64, 64, ramp.data());
  // Model (0..128)^2 at z 0; world = scaling 0.5 then translation (10, 6, 50); view moves by
  // (-2, -1, 0): camera space x 8..72, y 5..69, z 50, which the projection lays over the target,
  // so pixel (21, 10) has camera-space position (29, 15, 50).
  D3DXMATRIX scale, move, world, view, proj;
  D3DXMatrixScaling(&scale, 0.5f, 0.5f, 1);
  D3DXMatrixTranslation(&move, 10, 6, 50);
  D3DXMatrixMultiply(&world, &scale, &move);
  D3DXMatrixTranslation(&view, -2, -1, 0);
  D3DXMatrixOrthoOffCenterLH(&proj, 8, 72, 69, 5, 0, 100);
  D3DXMATRIX glass{};  // the glass ball's form: _12, _21, _31, _32 zero
  glass._11 = 1.0f / 128;
  glass._22 = 1.0f / 64;
  glass._42 = -4.5f / 64;
  glass._33 = glass._44 = 1;
  D3DXMATRIX with_z = glass;
  with_z._31 = 1.0f / 640;  // 50 / 640 = 5 texels more in u
  D3DXMATRIX with_w = glass;
  with_w._14 = 3;
  with_w._44 = 7;  // the fourth output is not a divisor under COUNT2
  struct Case {
    const char* what;
    DWORD tci;
    DWORD ttff;
    const D3DXMATRIX* tex;
    UINT tx, ty;
  } cases[] = {
      // u = 29 / 128 = 14.5 texels, v = 15 / 64 - 4.5 / 64 = 10.5 texels.
      {"the glass ball's transform", D3DTSS_TCI_CAMERASPACEPOSITION | 1, D3DTTFF_COUNT2, &glass, 14, 10},
      {"the z row counts", D3DTSS_TCI_CAMERASPACEPOSITION | 1, D3DTTFF_COUNT2, &with_z, 19, 10},
      {"no projected divide", D3DTSS_TCI_CAMERASPACEPOSITION | 1, D3DTTFF_COUNT2, &with_w, 14, 10},
      // The lake's reset: the vertex's set 1 (0.3, 0.7) untransformed.
      {"TEXCOORDINDEX 1 with the transform off", 1, D3DTTFF_DISABLE, &glass, 19, 44},
  };
  dev_->SetTransform(D3DTS_WORLD, &world);
  dev_->SetTransform(D3DTS_VIEW, &view);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  SetStage(0, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT});
  SetStage(1, {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT});
  dev_->SetTexture(1, scene);
  VertexXyzTex2 q[4] = {{0, 0, 0, 0, 0, 0.3f, 0.7f}, {128, 0, 0, 0, 0, 0.3f, 0.7f}, {0, 128, 0, 0, 0, 0.3f, 0.7f},
                        {128, 128, 0, 0, 0, 0.3f, 0.7f}};
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_->SetTransform(D3DTS_TEXTURE1, c.tex);
    dev_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, c.tci);
    dev_->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, c.ttff);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    const DWORD got = d3dtest::ReadBackBuffer(dev_).At(21, 10);
    EXPECT_EQ(R(got), static_cast<int>(4 * c.tx));
    EXPECT_EQ(G(got), static_cast<int>(4 * c.ty));
  }
  dev_->SetTexture(1, nullptr);
  scene->Release();
}

// ---------------------------------------------------------------------------------------------
// 4. A directional light, the material, and the defaults the water rings rely on. Every case
// draws the camera-space square (+-1, +-1, 10) facing the eye, so that all four vertices light
// alike and the centre pixel is the vertex value.

struct LitVertex {
  float x, y, z, nx, ny, nz;
  D3DCOLOR c;
};

// The specular term of a vertex at camera-space (1, 1, 10) with N = L = (0, 0, -1) under the
// local viewer: H = normalize(normalize(-P) + L), times material specular and (N.H)^power.
float HeadOnSpecular(float specular, float power) {
  const float len = std::sqrt(102.0f);
  const float vx = -1 / len, vy = -1 / len, vz = -10 / len;
  const float hz = vz - 1;
  const float ndoth = -hz / std::sqrt(vx * vx + vy * vy + hz * hz);
  return specular * std::pow(ndoth, power);
}

TEST_F(DeviceTest, DirectionalLightMaterialAndTheDefaultsTheWaterRingsUse) {
  const DWORD water = 0xFF204060;
  IDirect3DTexture9* tex = MakeTexture(1, 1, &water);
  D3DXMATRIX identity, turn, squash;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixRotationY(&turn, -D3DX_PI / 2);  // world +x becomes camera +z
  D3DXMatrixScaling(&squash, 1, 1, 0.5f);    // a non-uniform world
  const int spec = static_cast<int>(std::lround(255 * HeadOnSpecular(0.5f, 40)));  // 116
  struct Case {
    const char* what;
    const D3DXMATRIX* world;
    const D3DXMATRIX* view;
    D3DXVECTOR3 model_normal;
    D3DXVECTOR3 light_dir;  // in world space
    float light_diffuse;
    D3DRENDERSTATETYPE state;  // one render state changed from the default, and its value
    DWORD value;
    D3DCOLOR vertex;
    bool textured_with_specular;  // the water ring's stages and specular
    DWORD ambient;
    DWORD expected;
  } cases[] = {
      {"the vertex colour replaces the material diffuse (COLORVERTEX, COLOR1)", &identity, &identity, {0, 0, -1},
       {0, 0, 1}, 1, D3DRS_FOGENABLE, FALSE, 0xFF4080C0, false, 0, 0xFF4080C0},
      {"COLORVERTEX off takes the material", &identity, &identity, {0, 0, -1}, {0, 0, 1}, 1, D3DRS_COLORVERTEX, FALSE,
       0xFF4080C0, false, 0, 0xFFFF0000},
      {"DIFFUSEMATERIALSOURCE MATERIAL takes the material", &identity, &identity, {0, 0, -1}, {0, 0, 1}, 1,
       D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, 0xFF4080C0, false, 0, 0xFFFF0000},
      // The light (1, 0, 0) in world space, set before the view: camera +z at the draw.
      {"the light turns with the view current at the draw", &identity, &turn, {-1, 0, 0}, {1, 0, 0}, 1,
       D3DRS_FOGENABLE, FALSE, 0xFF4080C0, false, 0, 0xFF4080C0},
      // The normal x inverse transpose of the world has length 2: N.L = 2, 2 x 0.25 = 0.5.
      {"NORMALIZENORMALS off: a squashed world lengthens the normal", &squash, &identity, {0, 0, -1}, {0, 0, 1},
       0.25f, D3DRS_FOGENABLE, FALSE, kWhite, false, 0, 0xFF808080},
      {"NORMALIZENORMALS on", &squash, &identity, {0, 0, -1}, {0, 0, 1}, 0.25f, D3DRS_NORMALIZENORMALS, TRUE, kWhite,
       false, 0, 0xFF404040},
      // The ring: RGB 0 and a table alpha in the vertex; texture + specular, the texture's alpha.
      {"specular added after the stages, the material's (no vertex specular)", &identity, &identity, {0, 0, -1},
       {0, 0, 1}, 1, D3DRS_FOGENABLE, FALSE, 0x80000000, true, 0,
       0xFF000000u | static_cast<DWORD>(((0x20 + spec) << 16) | ((0x40 + spec) << 8) | (0x60 + spec))},
      // Global ambient 0x404040 times the material ambient (1, 0.5, 0); the light is behind.
      {"AMBIENT times the material ambient", &identity, &identity, {0, 0, -1}, {0, 0, -1}, 1, D3DRS_FOGENABLE, FALSE,
       kBlack, false, 0xFF404040, 0xFF402000},
  };
  D3DXMATRIX proj;
  D3DXMatrixOrthoOffCenterLH(&proj, -1, 1, -1, 1, 0, 100);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ScopedTarget target(dev_, 8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_->SetTransform(D3DTS_VIEW, &identity);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {c.light_diffuse, c.light_diffuse, c.light_diffuse, 1};
    light.Specular = {1, 1, 1, 0};
    light.Direction = c.light_dir;
    dev_->SetLight(0, &light);
    dev_->LightEnable(0, TRUE);
    dev_->SetTransform(D3DTS_WORLD, c.world);
    dev_->SetTransform(D3DTS_VIEW, c.view);  // after the light
    D3DMATERIAL9 mat{};
    mat.Diffuse = {1, 0, 0, 1};
    mat.Ambient = {1, 0.5f, 0, 1};
    mat.Specular = {0.5f, 0.5f, 0.5f, 0};
    mat.Power = 40;
    dev_->SetMaterial(&mat);
    dev_->SetRenderState(D3DRS_AMBIENT, c.ambient);
    dev_->SetRenderState(c.state, c.value);
    dev_->SetRenderState(D3DRS_SPECULARENABLE, c.textured_with_specular);
    if (c.textured_with_specular) {
      dev_->SetTexture(0, tex);
      SetStage(0, {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT});
    } else {
      dev_->SetTexture(0, nullptr);
      SetStage(0, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT});
    }
    // The camera-space square, brought back to model space.
    D3DXMATRIX wv, inv;
    D3DXMatrixMultiply(&wv, c.world, c.view);
    D3DXMatrixInverse(&inv, nullptr, &wv);
    LitVertex q[4];
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
      D3DXVECTOR3 cam(corners[i][0], corners[i][1], 10), model;
      D3DXVec3TransformCoord(&model, &cam, &inv);
      q[i] = {model.x, model.y, model.z, c.model_normal.x, c.model_normal.y, c.model_normal.z, c.vertex};
    }
    dev_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    EXPECT_ARGB_NEAR(target.Read().At(4, 4), c.expected, 2);
    // Back to the defaults for the next case.
    dev_->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    dev_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    dev_->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
  }
  // Pre-transformed vertices are never lit: the vertex colour as it is.
  dev_->SetTexture(0, nullptr);
  SetStage(0, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT});
  dev_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  DrawScreenQuad(8, 8, 0xFF4080C0);
  EXPECT_ARGB_NEAR(target.Read().At(4, 4), 0xFF4080C0u, 1);
  DWORD local = 0, normalize = 1;
  dev_->GetRenderState(D3DRS_LOCALVIEWER, &local);
  dev_->GetRenderState(D3DRS_NORMALIZENORMALS, &normalize);
  EXPECT_EQ(local, static_cast<DWORD>(TRUE));
  EXPECT_EQ(normalize, static_cast<DWORD>(FALSE));
  tex->Release();
}

// ---------------------------------------------------------------------------------------------
// 5. The right-handed orthographic projection of the water rings, OrthoOffCenterRH(near -1,
// far 2000): camera z from 1 down to -2000 maps to depth 0..1 and is drawn; in front of it or
// beyond it is clipped; the depth test orders what is drawn.

TEST_F(DepthDeviceTest, RightHandedOrthoKeepsDirect3DsDepthRange) {
  D3DXMATRIX proj;
  D3DXMatrixOrthoOffCenterRH(&proj, 0, 64, 64, 0, -1, 2000);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  SetStage(0, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT});
  const float kNone = 1e9f;
  struct Case {
    const char* what;
    float first, second;  // camera z of a red quad, then of a green one (kNone: not drawn)
    DWORD expected;
  } cases[] = {
      {"the water surface at z -120 (depth 121 / 2001)", -120, kNone, kRed},
      {"near the far plane", -1999, kNone, kRed},
      {"just behind the near plane", 0.9f, kNone, kRed},
      {"in front of the near plane", 1.5f, kNone, kBlack},
      {"beyond the far plane", -2001, kNone, kBlack},
      {"a farther quad drawn later fails LESSEQUAL", -120, -1000, kRed},
      {"a nearer quad drawn later wins", -1000, -120, kGreen},
  };
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    for (const auto& [z, colour] : {std::pair{c.first, kRed}, std::pair{c.second, kGreen}}) {
      if (z == kNone) continue;
      struct V {
        float x, y, z;
        D3DCOLOR c;
      } q[4] = {{0, 0, z, colour}, {64, 0, z, colour}, {0, 64, z, colour}, {64, 64, z, colour}};
      ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    }
    EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(32, 32), c.expected, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// 6. Pixel centres at integer coordinates: a pre-transformed quad over (0, 0)-(64, 64) with
// uv 0..1 puts u = x / 64, a texel edge, at pixel x, so linear filtering reads the mean of
// texels x - 1 and x; half a pixel up and left it copies 1:1; the transformed quad does the same.

TEST_F(DeviceTest, PixelCentresOfPreTransformedAndTransformedQuads) {
  std::vector<DWORD> ramp = Ramp();
  IDirect3DTexture9* src = MakeTexture(64, 64, ramp.data());
  struct Case {
    const char* what;
    DWORD filter;
    bool transformed;
    float offset;  // of the quad's corners, in pixels
    UINT px, py;
    int red, green;
  } cases[] = {
      {"linear: half of each neighbour", D3DTEXF_LINEAR, false, 0, 20, 30, 78, 118},
      {"linear at the clamped corner", D3DTEXF_LINEAR, false, 0, 0, 0, 0, 0},
      {"linear through the screen projection", D3DTEXF_LINEAR, true, 0, 20, 30, 78, 118},
      // Moved up and left by half a pixel, each pixel centre is a texel centre: a 1:1 copy.
      {"linear, half a pixel off: 1:1", D3DTEXF_LINEAR, false, -0.5f, 20, 30, 80, 120},
      {"point, half a pixel off: 1:1", D3DTEXF_POINT, false, -0.5f, 20, 30, 80, 120},
      {"linear through the projection, half a pixel off", D3DTEXF_LINEAR, true, -0.5f, 20, 30, 80, 120},
  };
  D3DXMATRIX proj;
  D3DXMatrixOrthoOffCenterLH(&proj, 0, 64, 64, 0, -10, 10);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetTexture(0, src);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // Into a target of the same size, as the glass ball's scroll quads copy.
  ScopedTarget target(dev_, 64, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const float a = c.offset, b = 64 + c.offset;
    if (c.transformed) {
      struct V {
        float x, y, z, u, v;
      } q[4] = {{a, a, 0, 0, 0}, {b, a, 0, 1, 0}, {a, b, 0, 0, 1}, {b, b, 0, 1, 1}};
      dev_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
      ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    } else {
      VertexRhwColorTex q[4] = {{a, a, 0, 1, kWhite, 0, 0}, {b, a, 0, 1, kWhite, 1, 0}, {a, b, 0, 1, kWhite, 0, 1},
                                {b, b, 0, 1, kWhite, 1, 1}};
      dev_->SetFVF(kFvfRhwColorTex);
      ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    }
    const DWORD got = target.Read().At(c.px, c.py);
    EXPECT_NEAR(R(got), c.red, 1);
    EXPECT_NEAR(G(got), c.green, 1);
  }
  dev_->SetTexture(0, nullptr);
  src->Release();
}

// ---------------------------------------------------------------------------------------------
// 7. Samplers: each stage reads past its texture's edge by its own address mode, and a texture
// made with a full mip chain of which only level 0 was written reads level 0 at every distance.

TEST_F(DeviceTest, EachSamplerKeepsItsOwnAddressModeAndMipFilter) {
  const DWORD row[4] = {kRed, kGreen, kBlue, kWhite};
  IDirect3DTexture9* t = MakeTexture(4, 1, row);
  // Pixel 21 of 64 over u = 0..4 reads u = 1.3125: wrapped 0.3125 (green), mirrored 0.6875
  // (blue), clamped the edge (white).
  struct Case {
    const char* what;
    DWORD stage;
    DWORD mode, other_mode;  // this stage's sampler and the other stage's
    DWORD expected;
  } cases[] = {
      {"stage 0 wraps while stage 1 clamps", 0, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, kGreen},
      {"stage 0 mirrors", 0, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, kBlue},
      {"stage 0 clamps while stage 1 wraps", 0, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, kWhite},
      {"stage 1 clamps while stage 0 wraps", 1, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, kWhite},
      {"stage 1 mirrors", 1, D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP, kBlue},
      {"stage 1 wraps while stage 0 mirrors", 1, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, kGreen},
  };
  const StageOps tex{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT};
  dev_->SetTexture(0, t);
  dev_->SetTexture(1, t);
  VertexRhwTex2 q[4] = {{0, 0, 0, 1, 0, 0, 0, 0}, {64, 0, 0, 1, 4, 0, 4, 0}, {0, 64, 0, 1, 0, 1, 0, 1},
                        {64, 64, 0, 1, 4, 1, 4, 1}};
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetStage(0, tex);
    SetStage(1, c.stage == 1 ? tex : kOff);
    for (DWORD s : {0u, 1u}) {
      const DWORD mode = s == c.stage ? c.mode : c.other_mode;
      dev_->SetSamplerState(s, D3DSAMP_ADDRESSU, mode);
      dev_->SetSamplerState(s, D3DSAMP_ADDRESSV, mode);
    }
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(21, 32), c.expected, 2);
  }
  SetStage(1, kOff);
  dev_->SetTexture(1, nullptr);

  // A gradient "with all mip levels" of which only level 0 is written, drawn at a sixteenth.
  IDirect3DTexture9* chain = nullptr;
  ASSERT_EQ(dev_->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &chain, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(chain->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < 32; ++y)
    for (UINT x = 0; x < 32; ++x) reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = kRed;
  chain->UnlockRect(0);
  dev_->SetTexture(0, chain);
  dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  for (DWORD mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    SCOPED_TRACE(mip);
    dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawScreenQuad(2, 2, kWhite);
    EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(1, 1), kRed, 1);
  }
  dev_->SetTexture(0, nullptr);
  chain->Release();
  t->Release();
}

// ---------------------------------------------------------------------------------------------
// 8. Render states of the layers: blending with SRCALPHA over INVSRCALPHA or ONE, dithering
// and clip planes (no change), culling of a clockwise quad.

TEST_F(DeviceTest, RenderStatesOfThePictureLayers) {
  struct Case {
    const char* what;
    BOOL blend;
    DWORD dest_blend;
    DWORD cull;
    D3DRENDERSTATETYPE extra;  // one more state and its value
    DWORD extra_value;
    DWORD expected;  // 0x80FF0000 drawn over blue
  } cases[] = {
      {"blending off", FALSE, D3DBLEND_INVSRCALPHA, D3DCULL_CCW, D3DRS_FOGENABLE, FALSE, kRed},
      // 0xFF x 0x80 / 255 = 0x80; 0xFF x (1 - 0x80 / 255) = 0x7F.
      {"SRCALPHA, INVSRCALPHA", TRUE, D3DBLEND_INVSRCALPHA, D3DCULL_CCW, D3DRS_FOGENABLE, FALSE, 0xFF80007F},
      {"SRCALPHA, ONE", TRUE, D3DBLEND_ONE, D3DCULL_CCW, D3DRS_FOGENABLE, FALSE, 0xFF8000FF},
      {"dithering changes nothing", TRUE, D3DBLEND_INVSRCALPHA, D3DCULL_CCW, D3DRS_DITHERENABLE, TRUE, 0xFF80007F},
      {"no clip planes", FALSE, D3DBLEND_INVSRCALPHA, D3DCULL_CCW, D3DRS_CLIPPLANEENABLE, 0, kRed},
      {"CULLMODE NONE keeps the clockwise quad", FALSE, D3DBLEND_INVSRCALPHA, D3DCULL_NONE, D3DRS_FOGENABLE, FALSE,
       kRed},
      {"CULLMODE CW culls it", FALSE, D3DBLEND_INVSRCALPHA, D3DCULL_CW, D3DRS_FOGENABLE, FALSE, kBlue},
  };
  SetStage(0, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT});
  dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
    dev_->SetRenderState(D3DRS_DESTBLEND, c.dest_blend);
    dev_->SetRenderState(D3DRS_CULLMODE, c.cull);
    dev_->SetRenderState(c.extra, c.extra_value);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
    DrawScreenQuad(64, 64, 0x80FF0000);
    EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(20, 40), c.expected, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// 9. Clears of the target only, the depth only or both; a target drawn without a depth
// surface, or with one smaller than itself; BeginScene does not nest.

TEST_F(DepthDeviceTest, ClearsAndTargetsWithoutDepth) {
  SetStage(0, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT});
  struct Case {
    const char* what;
    DWORD flags;
    DWORD expected;  // after blue at depth 0.2, the clear (green, 1.0), a red quad at depth 0.5
  } cases[] = {
      {"target only: the depth 0.2 stays and hides the quad", D3DCLEAR_TARGET, kGreen},
      {"depth only: the colour stays, the quad is drawn", D3DCLEAR_ZBUFFER, kRed},
      {"both", D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kRed},
  };
  VertexRhwColor quad[4] = {{0, 0, 0.5f, 1, kRed}, {64, 0, 0.5f, 1, kRed}, {0, 64, 0.5f, 1, kRed},
                            {64, 64, 0.5f, 1, kRed}};
  dev_->SetFVF(kFvfRhwColor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 0.2f, 0), D3D_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, c.flags, kGreen, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
    EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(32, 32), c.expected, 0);
  }
  // A render-target texture with no depth surface: the depth test is off whatever ZENABLE says,
  // a depth clear does nothing, the later quad covers the earlier one.
  IDirect3DSurface9 *depth = nullptr, *back = nullptr;
  dev_->GetDepthStencilSurface(&depth);
  dev_->GetRenderTarget(0, &back);
  {
    ScopedTarget target(dev_, 16, 16);
    ASSERT_EQ(dev_->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, kGreen, 0.0f, 0), D3D_OK);
    EXPECT_COLOR_NEAR(target.Read().At(8, 8), kBlue, 0);
    VertexRhwColor nearq[4] = {{0, 0, 0.1f, 1, kRed}, {16, 0, 0.1f, 1, kRed}, {0, 16, 0.1f, 1, kRed},
                               {16, 16, 0.1f, 1, kRed}};
    VertexRhwColor farq[4] = {{0, 0, 0.9f, 1, kGreen}, {16, 0, 0.9f, 1, kGreen}, {0, 16, 0.9f, 1, kGreen},
                              {16, 16, 0.9f, 1, kGreen}};
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nearq, sizeof(nearq[0])), D3D_OK);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, farq, sizeof(farq[0])), D3D_OK);
    EXPECT_COLOR_NEAR(target.Read().At(8, 8), kGreen, 0);
    dev_->SetDepthStencilSurface(depth);
  }
  // A target larger than the depth surface still bound is drawn whole, as without depth.
  {
    ScopedTarget large(dev_, 128, 128);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 0.0f, 0);
    VertexRhwColor q[4] = {{0, 0, 0.5f, 1, kRed}, {128, 0, 0.5f, 1, kRed}, {0, 128, 0.5f, 1, kRed},
                           {128, 128, 0.5f, 1, kRed}};
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    EXPECT_COLOR_NEAR(large.Read().At(32, 32), kRed, 0);
    EXPECT_COLOR_NEAR(large.Read().At(100, 100), kRed, 0);
  }
  // Scenes do not nest: the inner BeginScene is refused, the outer one ends once.
  EXPECT_EQ(dev_->BeginScene(), D3D_OK);
  EXPECT_EQ(dev_->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev_->EndScene(), D3D_OK);
  EXPECT_EQ(dev_->EndScene(), D3DERR_INVALIDCALL);
  depth->Release();
  back->Release();
}

// ---------------------------------------------------------------------------------------------
// 10. Formats with CPU access in Direct3D's byte order, and buffers through a reset: default-pool
// and dynamic ones are lost (released and made again), managed ones keep their contents.

TEST_F(DeviceTest, FormatsInDirect3DsByteOrder) {
  struct Case {
    const char* what;
    D3DFORMAT format;
    std::vector<std::uint8_t> texel;  // the bytes written by LockRect
    DWORD drawn;                      // SELECTARG1(TEXTURE) into an A8R8G8B8 target
    bool check_drawn;
  } cases[] = {
      {"A8R8G8B8 is B, G, R, A", D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0x80}, 0x80102030, true},
      {"A8 is alpha over black", D3DFMT_A8, {0x40}, 0x40000000, true},
      {"V8U8 is U, V signed", D3DFMT_V8U8, {0x40, 0xE0}, 0, false},
      {"V16U16 is U, V, 16 bits each, signed", D3DFMT_V16U16, {0x20, 0x4E, 0xF0, 0xD8}, 0, false},
  };
  ScopedTarget target(dev_, 4, 4);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UINT n = static_cast<UINT>(c.texel.size());
    IDirect3DTexture9* t = MakeRawTexture(1, 1, c.format, c.texel.data(), n);
    ASSERT_NE(t, nullptr);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(lr.pBits, c.texel.data(), n), 0);
    t->UnlockRect(0);
    if (c.check_drawn) {
      dev_->SetTexture(0, t);
      DrawScreenQuad(4, 4, kWhite);
      EXPECT_ARGB_NEAR(target.Read().At(1, 1), c.drawn, 1);
      dev_->SetTexture(0, nullptr);
    }
    t->Release();
  }
  // A drawn target copied to a managed texture reads B, G, R, A from its bytes (the matrix-code
  // layer's luminance read).
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80406080, 1.0f, 0);
  IDirect3DTexture9* copy = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &copy, nullptr), D3D_OK);
  IDirect3DSurface9* level = nullptr;
  copy->GetSurfaceLevel(0, &level);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(level, nullptr, nullptr, target.surface(), nullptr, nullptr,
                                       D3DX_FILTER_TRIANGLE, 0),
            D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(copy->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* b = static_cast<const std::uint8_t*>(lr.pBits);
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[1], 0x60);
  EXPECT_EQ(b[2], 0x40);
  EXPECT_EQ(b[3], 0x80);
  copy->UnlockRect(0);
  level->Release();
  copy->Release();
}

TEST_F(DeviceTest, DefaultAndDynamicBuffersAreLostManagedOnesKept) {
  struct Case {
    const char* what;
    D3DPOOL pool;
    DWORD usage;
    int counted;  // as a default-pool object
  } cases[] = {
      {"managed", D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY, 0},
      {"default pool", D3DPOOL_DEFAULT, D3DUSAGE_WRITEONLY, 1},
      {"dynamic", D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 1},
  };
  const VertexRhwColor quad[4] = {{0, 0, 0, 1, kRed}, {64, 0, 0, 1, kRed}, {0, 64, 0, 1, kRed}, {64, 64, 0, 1, kRed}};
  const WORD indices[6] = {0, 1, 2, 2, 1, 3};
  auto make = [&](D3DPOOL pool, DWORD usage, IDirect3DVertexBuffer9** vb, IDirect3DIndexBuffer9** ib) {
    ASSERT_EQ(dev_->CreateVertexBuffer(sizeof(quad), usage, kFvfRhwColor, pool, vb, nullptr), D3D_OK);
    ASSERT_EQ(dev_->CreateIndexBuffer(sizeof(indices), usage, D3DFMT_INDEX16, pool, ib, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ((*vb)->Lock(0, 0, &p, 0), D3D_OK);  // lock flags 0, as the layers lock
    std::memcpy(p, quad, sizeof(quad));
    (*vb)->Unlock();
    ASSERT_EQ((*ib)->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, indices, sizeof(indices));
    (*ib)->Unlock();
  };
  auto draw = [&](IDirect3DVertexBuffer9* vb, IDirect3DIndexBuffer9* ib) {
    SetStage(0, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT});
    dev_->SetFVF(kFvfRhwColor);
    dev_->SetStreamSource(0, vb, 0, sizeof(VertexRhwColor));
    dev_->SetIndices(ib);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(40, 40), kRed, 0);
    dev_->SetStreamSource(0, nullptr, 0, 0);
    dev_->SetIndices(nullptr);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int base = d3dtest::LiveDefaultPoolObjects();
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    make(c.pool, c.usage, &vb, &ib);
    EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), base + 2 * c.counted);
    draw(vb, ib);
    // Lost: the default-pool buffers go before the reset, the managed ones stay.
    d3dtest::ForceDeviceLost(dev_, 1);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    if (c.counted) {
      vb->Release();
      ib->Release();
      EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), base);
    }
    D3DPRESENT_PARAMETERS pp = pp_;
    ASSERT_EQ(dev_->Reset(&pp), D3D_OK);
    if (c.counted) make(c.pool, c.usage, &vb, &ib);
    draw(vb, ib);
    vb->Release();
    ib->Release();
    EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), base);
  }
}

}  // namespace
