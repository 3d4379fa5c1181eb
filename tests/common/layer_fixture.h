// The headless set-up shared by the tests that draw live objects through the picture layer: a
// 64 x 64 device and render context, a dark grey picture stretched over the screen, an opaque
// object to draw behind, the library's effects, and the frame of a list of objects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9.h"
#include "model/ab_obj.h"
#include "model/render_device.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"
#include "tests/common/library_files.h"
#include "tests/common/stretched_picture.h"
#include "tests/d3d/d3d_fixture.h"

namespace test_layer {

using test_files::Library;
using test_files::ReadFile;

// An object drawn behind the others: an opaque green square over (40..56, 8..24).
class SquareCtor : public QM_ABObj_Constructor {
 public:
  QM_ABObj* CreateObject() override { return nullptr; }
};
class SquareObj : public QM_ABObj {
 public:
  explicit SquareObj(IDirect3DDevice9* dev) : QM_ABObj(new SquareCtor()), dev_(dev) {}
  void Render(QM_2D_Light*) override {
    dev_->SetTexture(0, nullptr);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const VertexRhwColor q[4] = {{40, 8, 0, 1, 0xFF00FF00u}, {56, 8, 0, 1, 0xFF00FF00u},
                                 {40, 24, 0, 1, 0xFF00FF00u}, {56, 24, 0, 1, 0xFF00FF00u}};
    dev_->SetFVF(kFvfRhwColor);
    dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0]));
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  }
  void Update(float) override {}
  void Reserved6(int, unsigned int) override {}
  void UpdateScreenLayout() override {}

 private:
  IDirect3DDevice9* dev_;
};

// The device current at 64 x 64 with no offscreen scaling, and the render context.
class LayerPixelTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
  }
  void TearDown() override {
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // An effect file of the library, compiled on the device.
  ID3DXEffect* LoadEffect(const std::string& name) {
    const std::vector<BYTE> bytes = ReadFile(Library("effects/" + name));
    ID3DXEffect* fx = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &fx,
                               nullptr),
              D3D_OK)
        << name;
    return fx;
  }
  // A 64 x 64 dark grey picture, stretched over the screen.
  void Prepare(QM_2D_Light& layer) {
    layer.CreateDeviceObjects();
    std::vector<DWORD> texels(64 * 64, 0xFF404040u);
    IDirect3DTexture9* t = MakeTexture(64, 64, texels.data());
    StretchPicture(layer, t, 64, 64);
    t->Release();
  }
  // The frame of the layer with the objects (front first), the scene passes as the layer's
  // owner counts them.
  d3dtest::Image Frame(QM_2D_Light& layer, const LiveObjectList& objects) {
    int scenes = 0;
    for (const auto& o : objects) scenes += o->NeedsSceneTexture() ? 1 : 0;
    dev_->BeginScene();
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    if (scenes > 0) layer.BeginOffscreen();
    layer.RenderPicture(false);
    layer.RenderObjects(objects, scenes);
    dev_->EndScene();
    return d3dtest::ReadBackBuffer(dev_);
  }

  RenderContext context_;
};

}  // namespace test_layer
