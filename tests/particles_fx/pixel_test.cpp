// Fountains drawn headless through the picture layer with the particle effect of the shared
// library: after a second of updates their particles stand where their flight puts them, over
// the grey picture, and nowhere else.
#include <gtest/gtest.h>

#include <vector>

#include "engine/particle_system_mech.h"
#include "tests/common/layer_fixture.h"
#include "tests/particles_fx/burst_fixture.h"

namespace {

class FountainPixels : public test_layer::LayerPixelTest {
 protected:
  void SetUp() override {
    LayerPixelTest::SetUp();
    crt::srand(11);
    particleFx_ = LoadEffect("particles.glfx");
  }
  void TearDown() override {
    platform::SafeRelease(particleFx_);
    LayerPixelTest::TearDown();
  }
  // The live object of the fountain with white 4 x 4 particles drawn 4 pixels wide.
  VKI_ParticleSystemMech* Live(VKI_FontainPtclSys& doc) {
    doc.appearance.size.value = 4;
    auto* live = static_cast<VKI_ParticleSystemMech*>(doc.CreateObject());
    ParticleAppearance& a = live->control->appearance;
    std::vector<DWORD> white(16, 0xFFFFFFFFu);
    FrameTextureSet set;
    set.imageWidth = set.imageHeight = 4;
    set.textures.push_back(MakeTexture(4, 4, white.data()));
    a.textureSets.push_back(set);
    platform::ComAssign(a.effect, particleFx_);
    return live;
  }

  ID3DXEffect* particleFx_ = nullptr;
};

TEST_F(FountainPixels, ParticlesStandAlongTheirFlight) {
  struct Point {
    int x, y;
  };
  struct Case {
    const char* what;
    D3DXVECTOR3 from;
    unsigned angle, gravity, travel;
    std::vector<Point> lit, dark;
  };
  // 100 px/s, 100 particles a second. Straight up from (32, 60) for 40 pixels; to the right
  // from (8, 16) falling at 100 px/s^2 for 60 pixels: (8 + 100 t, 16 + 50 t^2).
  const Case cases[] = {
      {"up", {32, 60, 0}, 90, 0, 40, {{32, 56}, {32, 40}, {32, 26}}, {{32, 12}, {20, 40}, {44, 40}, {5, 5}}},
      {"arc", {8, 16, 0}, 0, 20, 60, {{28, 18}, {48, 24}}, {{48, 16}, {28, 30}, {48, 40}, {60, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VKI_FontainPtclSys doc;
    doc.emitter.point.value = c.from;
    doc.direction.Set(c.angle);
    doc.speedValue.Set(25u);
    doc.gravity.Set(c.gravity);
    doc.travelLength.Set(c.travel);
    doc.counter.rate.Set(500u);
    VKI_ParticleSystemMech* live = Live(doc);
    for (int i = 1; i <= 20; ++i) live->Update(0.05f * static_cast<float>(i));
    QM_2D_Light layer;
    Prepare(layer);
    LiveObjectList objects{QM_SafePtr<QM_ABObj>(live)};
    const d3dtest::Image img = Frame(layer, objects);
    ASSERT_EQ(img.width, 64u);
    for (const Point& p : c.lit) {
      const DWORD px = img.At(p.x, p.y);
      EXPECT_GE(R(px), 0xE0) << p.x << "," << p.y;
      EXPECT_GE(B(px), 0xE0) << p.x << "," << p.y;
    }
    for (const Point& p : c.dark) {
      EXPECT_NEAR(R(img.At(p.x, p.y)), 0x40, 3) << p.x << "," << p.y;
    }
  }
}

}  // namespace
