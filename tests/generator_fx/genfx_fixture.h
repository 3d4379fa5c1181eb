// Shared pieces of the glow generator tests: a timeline whose state, value and length the test
// sets, records read back (and every truncation refused), the kinetic and spin processes of a
// particle, and a headless device with the glow effect over a grey picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../d3d/d3d_fixture.h"
#include "d3dx9/d3dx9.h"
#include "engine/generator_render_obj.h"
#include "engine/particle_generator.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "model/timing.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"
#include "tests/common/bytes_reader.h"
#include "tests/common/stretched_picture.h"

namespace genfx_test {

using test_archive::BytesReader;

// A timeline the test drives by hand.
class ScriptedTimeline : public VKI_Timing {
 public:
  float GetLength() override { return length; }
  float length = 0.0f;
};

// Makes a scripted timeline of a kind current in the object's timing and returns it (owned by
// the timing).
inline ScriptedTimeline* Script(VKI_RenderObjData& object, int kind) {
  auto* timeline = new ScriptedTimeline;
  object.timing.value = kind;
  object.timing.SetTimeline(timeline);
  return timeline;
}

inline std::vector<BYTE> Saved(QM_IOF_Item& item) {
  QM_IOF_W w;
  EXPECT_TRUE(item.Save(w));
  return w.TakeBytes();
}

// Reads a whole record (its header first) into a default object of T.
template <class T>
std::unique_ptr<T> Read(const std::vector<BYTE>& bytes, std::size_t size = SIZE_MAX) {
  BytesReader r(bytes, size);
  const ClassHeader h = ReadClassHeader(r.ar());
  auto object = std::make_unique<T>();
  object->Load(r.ar(), h.version);
  EXPECT_EQ(r.Remaining(), 0u);
  return object;
}

template <class T>
void ExpectTruncationsRefused(const std::vector<BYTE>& bytes) {
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(Read<T>(bytes, n), DocumentError) << "prefix of " << n << " of " << bytes.size();
  }
}

// The first process of type P of a particle, or null.
template <class P>
const P* ProcessOf(const PParticle& p, int skip = 0) {
  for (const PProcess* q : p.processes) {
    if (const auto* typed = dynamic_cast<const P*>(q)) {
      if (skip-- == 0) return typed;
    }
  }
  return nullptr;
}

inline std::vector<BYTE> ReadSourceFile(const std::string& relative) {
  const char* src = std::getenv("ORVALIS_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/" + relative, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A 64 x 64 headless device, the picture layer over a grey picture that maps picture pixels to
// target pixels, the resource manager (for the mask targets) and the glow effect.
class GlowPixels : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    SetBackBufferSize(64, 64);
    SetOffscreenScale(1);
    SetCurrentRenderContext(&context_);
    SetCurrentDocResManager(&manager_);
    layer_ = std::make_unique<QM_2D_Light>();
    layer_->CreateDeviceObjects();
    std::vector<DWORD> grey(64 * 64, 0xFF808080u);
    picture_ = MakeTexture(64, 64, grey.data());
    test_layer::StretchPicture(*layer_, picture_, 64, 64);
    platform::ComAssign(*layer_->SceneTexture(), picture_);
    const std::vector<BYTE> bytes = ReadSourceFile("res/common_res/effects/glow_compose.glfx");
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev_, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                               &fx_, &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    platform::SafeRelease(errors);
  }
  void TearDown() override {
    live_.reset();
    sets_.clear();
    platform::SafeRelease(fx_);
    platform::SafeRelease(*layer_->SceneTexture());
    layer_.reset();
    platform::SafeRelease(picture_);
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // The live object of a document generator, with the glow effect (or none) and one texture
  // set per given texel colour (a 4 x 4 texture of it).
  template <class G>
  G* Make(G& doc, std::initializer_list<DWORD> texels, bool withEffect = true) {
    live_.reset(static_cast<QM_ParticlesObj*>(doc.CreateObject()));
    auto* g = static_cast<G*>(live_->generator);
    if (withEffect) platform::ComAssign(g->effectObject, fx_);
    sets_.clear();
    sets_.reserve(texels.size());
    for (DWORD c : texels) {
      std::vector<DWORD> t(16, c);
      sets_.emplace_back();
      sets_.back().textures.push_back(MakeTexture(4, 4, t.data()));
    }
    g->textureSets.clear();
    for (TextureSet& s : sets_) g->textureSets.push_back(&s);
    return g;
  }
  // Clears the target black, draws the picture unless the object composes the scene itself,
  // then the object.
  d3dtest::Image Draw() {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    if (!live_->NeedsSceneTexture()) layer_->DrawScenePassThrough();
    live_->Render(layer_.get());
    return d3dtest::ReadBackBuffer(dev_);
  }
  static void ExpectRgb(DWORD c, int r, int g, int b) {
    EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), r, 3) << std::hex << c;
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), g, 3) << std::hex << c;
    EXPECT_NEAR(static_cast<int>(c & 0xFF), b, 3) << std::hex << c;
  }

  RenderContext context_;
  QM_DocResManager manager_;
  std::unique_ptr<QM_2D_Light> layer_;
  std::unique_ptr<QM_ParticlesObj> live_;
  std::vector<TextureSet> sets_;
  IDirect3DTexture9* picture_ = nullptr;
  ID3DXEffect* fx_ = nullptr;
};

}  // namespace genfx_test
