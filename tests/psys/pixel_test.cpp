// A particle batch drawn headless with the particle effect: each blend technique, the glow
// composed under the particles and the screen-blended glow that redraws the scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../common/effect_quad.h"
#include "../d3d/d3d_fixture.h"
#include "d3dx9/d3dx9.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "shell/render_context.h"
#include "tests/psys/psys_fixture.h"

namespace {

using psys_test::StubSystem;

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// The picture layer's services for the glow on a 64 x 64 back buffer: pushed viewports over
// the blur's targets, the picture quad over the whole current target, and a scene texture.
class TestLayer final : public ParticleLayer {
 public:
  TestLayer(IDirect3DDevice9* dev, IDirect3DTexture9* scene) : dev_(dev), scene_(scene) { Apply(64, 64); }
  void PushViewport(int w, int h, int) override {
    sizes_.push_back({w, h});
    Apply(w, h);
  }
  void PopViewport() override {
    if (!sizes_.empty()) sizes_.pop_back();
    if (sizes_.empty()) {
      Apply(64, 64);
    } else {
      Apply(sizes_.back().first, sizes_.back().second);
    }
  }
  void DrawPictureQuadWithEffect(ID3DXEffect* effect) override {
    test_draw::DrawQuadWithEffectPasses(dev_, effect, w_, h_);
  }
  IDirect3DTexture9* SceneTexture() override { return scene_; }

 private:
  void Apply(int w, int h) {
    w_ = static_cast<float>(w);
    h_ = static_cast<float>(h);
    test_draw::ApplyPixelView(dev_, w, h);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  }
  IDirect3DDevice9* dev_;
  IDirect3DTexture9* scene_;
  std::vector<std::pair<int, int>> sizes_;
  float w_ = 64, h_ = 64;
};

class ParticlePixels : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetCurrentDocResManager(&manager_);
    context_ = std::make_unique<RenderContext>();
    context_->pictureSize[0] = 64;
    context_->pictureSize[1] = 64;
    context_->SetMapping(QuadRect{0, 0, 64, 64}, QuadRect{0, 0, 64, 64}, kPicPosStretch);
    SetCurrentRenderContext(context_.get());
    const char* src = std::getenv("ORVALIS_SOURCE_DIR");
    const std::string effects = std::string(src ? src : ".") + "/res/common_res/effects/";
    particleFx_ = MakeEffect(effects + "particles.glfx");
    blurFx_ = MakeEffect(effects + "blur.glfx");
  }
  void TearDown() override {
    live_.reset();
    platform::SafeRelease(particleFx_);
    platform::SafeRelease(blurFx_);
    SetCurrentRenderContext(nullptr);
    context_.reset();
    SetCurrentDocResManager(nullptr);
    SetCurrentDevice(nullptr);
    SetBackBufferSize(0, 0);
    DeviceTest::TearDown();
  }
  ID3DXEffect* MakeEffect(const std::string& path) {
    const std::vector<BYTE> bytes = ReadFile(path);
    EXPECT_FALSE(bytes.empty()) << path;
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr, &fx,
                               &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    platform::SafeRelease(errors);
    return fx;
  }

  // One red particle at transparency 50 % centred at (16, 32), 16 pixels wide, on a white
  // 4 x 4 image; drawn over a dark blue clear.
  d3dtest::Image Draw(int glowMode, int blendMode, IDirect3DTexture9* scene = nullptr) {
    StubSystem doc;
    doc.preRun = 0;
    doc.appearance.glowMode.value = glowMode;
    doc.appearance.blendMode.value = blendMode;
    doc.appearance.colour.value = 0x000000FF;
    doc.appearance.colour.transparency.Set(50);
    live_.reset(static_cast<VKI_ParticleSystemMech*>(doc.CreateObject()));
    ParticleAppearance& a = live_->control->appearance;
    EXPECT_EQ(a.glowBlur.targetWidth, 32);  // the picture size, reduced by half
    std::vector<DWORD> white(16, 0xFFFFFFFFu);
    IDirect3DTexture9* image = MakeTexture(4, 4, white.data());
    FrameTextureSet set;
    set.imageWidth = set.imageHeight = 4;
    set.textures.push_back(image);  // the set holds the reference; the copy takes its own
    a.textureSets.push_back(set);
    platform::ComAssign(a.effect, particleFx_);
    a.glowBlur.SetEffect(blurFx_);

    StubSystem& s = *static_cast<StubSystem*>(live_->control);
    s.particles.Spawn(D3DXVECTOR3(16, 32, 0));
    a.WriteQuads(s.particles, live_.get(), 16, 0);

    TestLayer layer(dev_, scene);
    dev_->BeginScene();
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1.0f, 0);
    a.Render(live_.get(), 0, &layer);
    dev_->EndScene();
    return d3dtest::ReadBackBuffer(dev_);
  }

  QM_DocResManager manager_;
  std::unique_ptr<RenderContext> context_;
  ID3DXEffect* particleFx_ = nullptr;
  ID3DXEffect* blurFx_ = nullptr;
  std::unique_ptr<VKI_ParticleSystemMech> live_;
};

TEST_F(ParticlePixels, EachBlendTechnique) {
  struct Case {
    int blendMode;
    int red, blue;  // at the particle's centre
  };
  const Case cases[] = {{0, 127, 32}, {1, 127, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blendMode);
    const d3dtest::Image img = Draw(0, c.blendMode);
    ASSERT_EQ(img.width, 64u);
    const DWORD centre = img.At(16, 32);
    EXPECT_NEAR(R(centre), c.red, 3);
    EXPECT_NEAR(G(centre), 0, 2);
    EXPECT_NEAR(B(centre), c.blue, 3);
    EXPECT_NEAR(R(img.At(10, 26)), c.red, 3);  // inside, near the corner
    // Outside the quad the scene is untouched.
    for (const auto& [x, y] : {std::pair{5, 32}, std::pair{27, 32}, std::pair{16, 21}, std::pair{50, 50}}) {
      EXPECT_EQ(img.At(x, y) & 0xFFFFFF, 0x000040u) << x << "," << y;
    }
  }
}

TEST_F(ParticlePixels, TheGlowLiesUnderTheParticles) {
  const d3dtest::Image plain = Draw(0, 0);
  const d3dtest::Image glow = Draw(1, 0);
  // The sharp particle stays on top.
  EXPECT_GE(R(glow.At(16, 32)), R(plain.At(16, 32)) - 2);
  // The yellow-tinted glow of a red capture brightens red around the quad, fading with distance.
  EXPECT_GT(R(glow.At(26, 32)), 8);
  EXPECT_EQ(G(glow.At(26, 32)), 0);
  EXPECT_GT(R(glow.At(26, 32)), R(glow.At(30, 32)));
  EXPECT_LE(R(glow.At(56, 56)), 1);
  EXPECT_EQ(B(glow.At(56, 56)), 64);
}

TEST_F(ParticlePixels, TheScreenGlowRedrawsTheWholeScene) {
  std::vector<DWORD> green(16, 0xFF00C000u);
  IDirect3DTexture9* scene = MakeTexture(4, 4, green.data());
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    const d3dtest::Image img = Draw(mode, 0, scene);
    EXPECT_TRUE(live_->NeedsSceneTexture());
    // Far from the particle the scene texture shows, opaque; the dark blue clear is gone.
    const DWORD far = img.At(56, 56);
    EXPECT_NEAR(G(far), 0xC0, 3);
    EXPECT_NEAR(B(far), 0, 2);
    // Near the particle the glow screens the scene; the particle is drawn on top.
    EXPECT_GT(R(img.At(26, 32)), 8);
    EXPECT_GT(R(img.At(16, 32)), 120);
  }
  scene->Release();
}

}  // namespace

namespace {

// The sprite pictures of the shared library: opaque-white centres fading to transparent edges.
TEST_F(ParticlePixels, SpritePicturesDecode) {
  const char* src = std::getenv("ORVALIS_SOURCE_DIR");
  for (const char* name : {"soft_disc.png", "spark.png"}) {
    SCOPED_TRACE(name);
    const std::vector<BYTE> bytes = ReadFile(std::string(src ? src : ".") + "/res/common_res/pictures/" + name);
    ASSERT_FALSE(bytes.empty());
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(dev_, bytes.data(), static_cast<UINT>(bytes.size()), &tex), D3D_OK);
    const d3dtest::Image img = d3dtest::ReadTexture(tex);
    EXPECT_EQ(img.width, 64u);
    EXPECT_GT(A(img.At(32, 32)), 200);
    EXPECT_EQ(R(img.At(32, 32)), 255);
    EXPECT_EQ(A(img.At(0, 0)), 0);
    EXPECT_EQ(A(img.At(63, 63)), 0);
    tex->Release();
  }
}

}  // namespace
