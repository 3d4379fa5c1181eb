// Particle systems drawn by the picture layer: the glow through the layer's viewports and
// picture quad, and the screen-blended glow over the scene the layer hands over, which keeps
// the objects drawn behind the system (any glow mode from 2 up asks for the scene).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../d3d/d3d_fixture.h"
#include "d3dx9/d3dx9.h"
#include "engine/picture_particle_layer.h"
#include "model/render_device.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "tests/psys/psys_fixture.h"

namespace {

using psys_test::StubSystem;

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// An object drawn behind the particles: an opaque green square over (40..56, 8..24).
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

class ParticleLayerTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
    InstallPictureParticleLayer();
    const char* src = std::getenv("ORVALIS_SOURCE_DIR");
    const std::string effects = std::string(src ? src : ".") + "/res/common_res/effects/";
    particleFx_ = MakeEffect(effects + "particles.glfx");
    blurFx_ = MakeEffect(effects + "blur.glfx");
  }
  void TearDown() override {
    platform::SafeRelease(particleFx_);
    platform::SafeRelease(blurFx_);
    SetParticleLayerQuery(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }
  ID3DXEffect* MakeEffect(const std::string& path) {
    const std::vector<BYTE> bytes = ReadFile(path);
    ID3DXEffect* fx = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &fx,
                               nullptr),
              D3D_OK)
        << path;
    return fx;
  }
  // A 64 x 64 dark grey picture, stretched over the screen.
  void Prepare(QM_2D_Light& layer) {
    layer.CreateDeviceObjects();
    std::vector<DWORD> texels(64 * 64, 0xFF404040u);
    IDirect3DTexture9* t = MakeTexture(64, 64, texels.data());
    layer.PictureQuad().info.Assign(t, 64, 64);
    layer.PictureQuad().SetTexture(layer.PictureQuad().info);
    t->Release();
    TexQuad full;
    full.SetFullScreen();
    layer.Layout(full);
    layer.SetPicPos(kPicPosStretch);
    layer.SetRenderStates();
  }
  // A red particle (transparency 50 %) 12 pixels wide at (16, 32) with the glow mode.
  VKI_ParticleSystemMech* MakeSystem(int glowMode) {
    StubSystem doc;
    doc.preRun = 0;
    doc.appearance.glowMode.value = glowMode;
    doc.appearance.colour.value = 0x000000FF;
    doc.appearance.colour.transparency.Set(50);
    auto* live = static_cast<VKI_ParticleSystemMech*>(doc.CreateObject());
    ParticleAppearance& a = live->control->appearance;
    std::vector<DWORD> white(16, 0xFFFFFFFFu);
    FrameTextureSet set;
    set.imageWidth = set.imageHeight = 4;
    set.textures.push_back(MakeTexture(4, 4, white.data()));
    a.textureSets.push_back(set);
    platform::ComAssign(a.effect, particleFx_);
    a.glowBlur.SetEffect(blurFx_);
    a.glowBlur.SetSourceSize(64, 64);
    a.glowBlur.Resize();
    StubSystem& s = *static_cast<StubSystem*>(live->control);
    s.particles.Spawn(D3DXVECTOR3(16, 32, 0));
    a.WriteQuads(s.particles, live, 12, 0);
    return live;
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
  ID3DXEffect* particleFx_ = nullptr;
  ID3DXEffect* blurFx_ = nullptr;
};

TEST_F(ParticleLayerTest, GlowModeTable) {
  for (int mode : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(mode);
    QM_2D_Light layer;
    Prepare(layer);
    VKI_ParticleSystemMech* particles = MakeSystem(mode);
    LiveObjectList objects{QM_SafePtr<QM_ABObj>(particles), QM_SafePtr<QM_ABObj>(new SquareObj(dev_))};
    const d3dtest::Image img = Frame(layer, objects);
    ASSERT_EQ(img.width, 64u);
    // The picture and the object behind the particles stay, whatever the glow mode.
    EXPECT_NEAR(G(img.At(60, 60)), 0x40, 3);
    EXPECT_NEAR(B(img.At(60, 60)), 0x40, 3);
    EXPECT_EQ(img.At(48, 16) & 0xFFFFFF, 0x00FF00u);
    // The particle: half red over the grey picture (brightened by its glow underneath).
    const int centreRed = R(img.At(16, 32));
    if (mode == 0) {
      EXPECT_NEAR(centreRed, 0x40 / 2 + 127, 3);
    } else {
      EXPECT_GE(centreRed, 0x40 / 2 + 127 - 3);
    }
    // The glow brightens the red around the quad; without it the picture shows.
    const int nearRed = R(img.At(24, 32));
    if (mode == 0) {
      EXPECT_NEAR(nearRed, 0x40, 3);
    } else {
      EXPECT_GT(nearRed, 0x40 + 6);
    }
  }
}

}  // namespace
