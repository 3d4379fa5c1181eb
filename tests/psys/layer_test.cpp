// Particle systems drawn by the picture layer: the glow through the layer's viewports and
// picture quad, and the screen-blended glow over the scene the layer hands over, which keeps
// the objects drawn behind the system (any glow mode from 2 up asks for the scene).
#include <gtest/gtest.h>

#include <vector>

#include "engine/picture_particle_layer.h"
#include "tests/common/layer_fixture.h"
#include "tests/psys/psys_fixture.h"

namespace {

using psys_test::StubSystem;
using test_layer::SquareObj;

class ParticleLayerTest : public test_layer::LayerPixelTest {
 protected:
  void SetUp() override {
    LayerPixelTest::SetUp();
    InstallPictureParticleLayer();
    particleFx_ = LoadEffect("particles.glfx");
    blurFx_ = LoadEffect("blur.glfx");
  }
  void TearDown() override {
    platform::SafeRelease(particleFx_);
    platform::SafeRelease(blurFx_);
    SetParticleLayerQuery(nullptr);
    LayerPixelTest::TearDown();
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
