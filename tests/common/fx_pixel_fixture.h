// The headless set-up shared by the effect pixel tests: a 64 x 64 device, a picture layer whose
// picture is laid out pixel for pixel on the target (coloured squares with gradients), a mask
// over the left half, the library's effect files, and frame comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "d3dx9/d3dx9.h"
#include "model/render_device.h"
#include "model/resource_cache.h"
#include "model/resource_manager.h"
#include "shaderfx/fx_constructor.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"
#include "tests/common/library_files.h"
#include "tests/common/stretched_picture.h"
#include "tests/d3d/d3d_fixture.h"

namespace test_fx {

constexpr DWORD kBlack = 0xFF000000u;

using test_files::Library;
using test_files::ReadFile;

inline int Channel(DWORD p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// Sum of channel differences over columns x0..x1 of two 64 x 64 frames.
inline long Difference(const d3dtest::Image& a, const d3dtest::Image& b, UINT x0, UINT x1) {
  long sum = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = x0; x < x1; ++x)
      for (int s : {0, 8, 16}) sum += std::abs(Channel(a.At(x, y), s) - Channel(b.At(x, y), s));
  return sum;
}

// The picture's red squares alternate between `bright` and 0x20 every 4 pixels; green grows by
// `step` a column, blue by `step` a row.
class FxPixelFixture : public DeviceTest {
 protected:
  explicit FxPixelFixture(DWORD bright = 0xC0, DWORD step = 3) : bright_(bright), step_(step) {}

  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
    SetCurrentDocResManager(&manager_);
    layer_ = std::make_unique<QM_2D_Light>();
    layer_->CreateDeviceObjects();
    std::vector<DWORD> texels(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const DWORD r = ((x / 4 + y / 4) % 2) ? bright_ : 0x20;
        const DWORD g = static_cast<DWORD>(x) * step_;
        const DWORD b = static_cast<DWORD>(y) * step_;
        texels[y * 64 + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    picture_ = MakeTexture(64, 64, texels.data());
    test_layer::StretchPicture(*layer_, picture_, 64, 64);
    platform::ComAssign(*layer_->SceneTexture(), picture_);
    std::vector<DWORD> maskTexels(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) maskTexels[y * 64 + x] = x < 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    mask_ = MakeTexture(64, 64, maskTexels.data());
  }
  void TearDown() override {
    if (layer_) platform::SafeRelease(*layer_->SceneTexture());
    layer_.reset();
    platform::SafeRelease(picture_);
    platform::SafeRelease(mask_);
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // An effect file of the library, compiled on the device.
  ID3DXEffect* Effect(const std::string& file) {
    const std::vector<BYTE> bytes = ReadFile(Library("effects/" + file));
    EXPECT_FALSE(bytes.empty()) << file;
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &fx,
                               &errors),
              D3D_OK)
        << file << ": " << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    platform::SafeRelease(errors);
    return fx;
  }
  // The effect file given to an effect object, with the left-half mask.
  bool Attach(QM_FX_Constructor& fx, const std::string& file) {
    ID3DXEffect* e = Effect(file);
    if (e == nullptr) return false;
    platform::SafeRelease(fx.effect);
    fx.effect = e;
    fx.SetMask(mask_);
    return true;
  }
  // The plain picture as the layer draws it, over a black target.
  void DrawPicture() {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    layer_->DrawScenePassThrough();
  }
  d3dtest::Image Frame() { return d3dtest::ReadBackBuffer(dev_); }
  // The picture, then the effect over it.
  d3dtest::Image Drawn(QM_FX_Constructor& fx) {
    DrawPicture();
    fx.Render(layer_.get());
    return Frame();
  }
  d3dtest::Image Picture() {
    DrawPicture();
    return Frame();
  }

  DWORD bright_;
  DWORD step_;
  RenderContext context_;
  QM_DocResManager manager_;
  std::unique_ptr<QM_2D_Light> layer_;
  IDirect3DTexture9* picture_ = nullptr;
  IDirect3DTexture9* mask_ = nullptr;
};

}  // namespace test_fx
