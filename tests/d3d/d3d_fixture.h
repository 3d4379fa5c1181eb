// A headless 64 x 64 device for the drawing tests, and small vertex helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "d3d9/d3d9.h"
#include "testing/d3d_testing.h"

// Gives a test its own Direct3D 9 device with a 64 x 64 back buffer, created in SetUp and released
// in TearDown. A test makes textures from texels in memory, sets stage states, draws quads in
// pixel coordinates and compares the pixels read back. The back buffer is X8R8G8B8 and keeps no
// alpha, so a test that needs alpha draws through a ScopedTarget. States set on dev_ stay until
// the test changes them. Textures come with one reference, which the caller must release.
struct VertexRhwColorTex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
// The flags must match the struct's member order and size: 16 bytes of position, 4 of colour and 8
// of texture coordinates, a stride of 28.
constexpr DWORD kFvfRhwColorTex = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct VertexRhwColor {
  float x, y, z, rhw;
  D3DCOLOR color;
};
constexpr DWORD kFvfRhwColor = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The colour and alpha operation of a texture stage with their two arguments.
struct StageOps {
  DWORD color_op, color_arg1, color_arg2, alpha_op, alpha_arg1, alpha_arg2;
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3dtest::SetHeadless(true);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    pp_ = {};
    pp_.BackBufferWidth = 64;
    pp_.BackBufferHeight = 64;
    pp_.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp_.BackBufferCount = 1;
    pp_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp_.Windowed = TRUE;
    // depth_ is read here, so a derived fixture must set it before calling this SetUp. The format
    // below is ignored while the flag is FALSE.
    pp_.EnableAutoDepthStencil = depth_ ? TRUE : FALSE;
    pp_.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &pp_, &dev_),
              D3D_OK);
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT in SetUp failed, so either pointer may still be null.
    if (dev_) dev_->Release();
    if (d3d_) d3d_->Release();
  }

  // A texture whose texels are given as 0xAARRGGBB, top row first.
  IDirect3DTexture9* MakeTexture(UINT w, UINT h, const DWORD* texels, D3DFORMAT f = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev_->CreateTexture(w, h, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Rows are placed by Pitch, which may be larger than w x 4. One DWORD is written per texel, so
    // f must be a 32-bit format.
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = texels[y * w + x];
    t->UnlockRect(0);
    return t;
  }

  // A texture of any format from its bytes, `texel_bytes` per texel, top row first.
  IDirect3DTexture9* MakeRawTexture(UINT w, UINT h, D3DFORMAT f, const void* bytes, UINT texel_bytes) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev_->CreateTexture(w, h, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The source rows are packed without padding: with w = 3 and 2 bytes per texel, row 2 starts
    // at byte 12, while the destination row starts at 2 x Pitch.
    for (UINT y = 0; y < h; ++y)
      std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch,
                  static_cast<const std::uint8_t*>(bytes) + static_cast<size_t>(y) * w * texel_bytes,
                  static_cast<size_t>(w) * texel_bytes);
    t->UnlockRect(0);
    return t;
  }

  // Sets one stage's six states only; the other stages and the bound texture stay as they are.
  void SetStage(DWORD stage, const StageOps& o) {
    dev_->SetTextureStageState(stage, D3DTSS_COLOROP, o.color_op);
    dev_->SetTextureStageState(stage, D3DTSS_COLORARG1, o.color_arg1);
    dev_->SetTextureStageState(stage, D3DTSS_COLORARG2, o.color_arg2);
    dev_->SetTextureStageState(stage, D3DTSS_ALPHAOP, o.alpha_op);
    dev_->SetTextureStageState(stage, D3DTSS_ALPHAARG1, o.alpha_arg1);
    dev_->SetTextureStageState(stage, D3DTSS_ALPHAARG2, o.alpha_arg2);
  }

  // Draws into an A8R8G8B8 render target of its own (so that alpha can be read) while it lives;
  // the back buffer is the target again afterwards.
  class ScopedTarget {
   public:
    ScopedTarget(IDirect3DDevice9* dev, UINT w, UINT h) : dev_(dev) {
      EXPECT_EQ(dev_->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt_, nullptr), D3D_OK);
      // GetRenderTarget adds a reference to the surface, which the destructor gives back.
      dev_->GetRenderTarget(0, &back_);
      // Setting target 0 also resets the viewport to the whole of the new target; the destructor's
      // call does the same for the old one.
      dev_->SetRenderTarget(0, rt_);
    }
    ~ScopedTarget() {
      dev_->SetRenderTarget(0, back_);
      back_->Release();
      rt_->Release();
    }
    // A copy would restore the target and release both surfaces a second time.
    ScopedTarget(const ScopedTarget&) = delete;
    ScopedTarget& operator=(const ScopedTarget&) = delete;
    d3dtest::Image Read() const { return d3dtest::ReadSurface(rt_); }
    IDirect3DSurface9* surface() const { return rt_; }

   private:
    // Borrowed without a reference, so the device must outlive this object.
    IDirect3DDevice9* dev_;
    IDirect3DSurface9* rt_ = nullptr;
    IDirect3DSurface9* back_ = nullptr;
  };

  // A full-target pre-transformed quad as a strip: (0,0) (w,0) (0,h) (w,h), clockwise on screen.
  void DrawScreenQuad(float w, float h, D3DCOLOR color, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    // With rhw = 1 the positions are already pixels and no transform applies. Direct3D 9 has pixel
    // centres at integer coordinates, so hitting texel centres takes a half-texel shift: for a
    // width of 4, u runs from 0.125 to 1.125.
    VertexRhwColorTex q[4] = {{0, 0, 0, 1, color, u0, v0},
                              {w, 0, 0, 1, color, u1, v0},
                              {0, h, 0, 1, color, u0, v1},
                              {w, h, 0, 1, color, u1, v1}};
    dev_->SetFVF(kFvfRhwColorTex);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
  }

  static int R(DWORD c) { return (c >> 16) & 0xFF; }
  static int G(DWORD c) { return (c >> 8) & 0xFF; }
  static int B(DWORD c) { return c & 0xFF; }
  static int A(DWORD c) { return (c >> 24) & 0xFF; }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  bool depth_ = false;
};

// The same device with an automatic D24S8 depth surface.
class DepthDeviceTest : public DeviceTest {
 protected:
  void SetUp() override {
    depth_ = true;
    DeviceTest::SetUp();
  }
};

// Compares red, green and blue and ignores alpha. The arguments are evaluated once, into locals.
// EXPECT_ARGB_NEAR names its own locals differently because it passes them in here, where a shared
// name would initialise a variable from itself. Both macros use protected members of DeviceTest,
// so they work only inside its tests.
#define EXPECT_COLOR_NEAR(actual, expected, tol)                                     \
  do {                                                                               \
    DWORD a_ = (actual), e_ = (expected);                                            \
    EXPECT_NEAR(DeviceTest::R(a_), DeviceTest::R(e_), tol) << std::hex << a_ << " vs " << e_; \
    EXPECT_NEAR(DeviceTest::G(a_), DeviceTest::G(e_), tol) << std::hex << a_ << " vs " << e_; \
    EXPECT_NEAR(DeviceTest::B(a_), DeviceTest::B(e_), tol) << std::hex << a_ << " vs " << e_; \
  } while (0)

// Colour and alpha within a tolerance.
#define EXPECT_ARGB_NEAR(actual, expected, tol)                                                 \
  do {                                                                                          \
    DWORD aa_ = (actual), ee_ = (expected);                                                     \
    EXPECT_COLOR_NEAR(aa_, ee_, tol);                                                           \
    EXPECT_NEAR(DeviceTest::A(aa_), DeviceTest::A(ee_), tol) << std::hex << aa_ << " vs " << ee_; \
  } while (0)
