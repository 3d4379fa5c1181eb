// Shared pieces of the glow generator tests: a timeline whose state, value and length the test
// sets, the processes of a particle, and the picture layer's frames of a generator's live object
// drawn with the glow effect over a dark grey picture.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/generator_render_obj.h"
#include "engine/particle_generator.h"
#include "model/resource_manager.h"
#include "model/timing.h"
#include "tests/common/layer_fixture.h"
#include "tests/common/record_prefixes.h"

namespace genfx_test {

using test_records::ExpectTruncationsRefused;
using test_records::Read;
using test_records::Saved;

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

// The first process of type P of a particle after `skip` others of that type, or null.
template <class P>
const P* ProcessOf(const PParticle& p, int skip = 0) {
  for (const PProcess* q : p.processes) {
    if (const auto* typed = dynamic_cast<const P*>(q)) {
      if (skip-- == 0) return typed;
    }
  }
  return nullptr;
}

// The layer over a 64 x 64 dark grey picture (64 in every channel), the resource manager (for
// the mask targets) and the glow effect; frames drawn as the slide draws them, with the scene
// pass when the object asks for it.
class GlowPixels : public test_layer::LayerPixelTest {
 protected:
  void SetUp() override {
    LayerPixelTest::SetUp();
    SetCurrentDocResManager(&manager_);
    layer_ = std::make_unique<QM_2D_Light>();
    Prepare(*layer_);
    fx_ = LoadEffect("glow_compose.glfx");
  }
  void TearDown() override {
    objects_.clear();
    sets_.clear();
    platform::SafeRelease(fx_);
    layer_.reset();
    SetCurrentDocResManager(nullptr);
    LayerPixelTest::TearDown();
  }

  // The live object of a document generator, with the glow effect (or none) and one texture
  // set per given texel colour (a 4 x 4 texture of it).
  template <class G>
  G* Make(G& doc, std::initializer_list<DWORD> texels, bool withEffect = true) {
    objects_.clear();
    live_ = static_cast<QM_ParticlesObj*>(doc.CreateObject());
    objects_.push_back(QM_SafePtr<QM_ABObj>(live_));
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
  d3dtest::Image Draw() { return Frame(*layer_, objects_); }
  static void ExpectRgb(DWORD c, int r, int g, int b) {
    EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), r, 3) << std::hex << c;
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), g, 3) << std::hex << c;
    EXPECT_NEAR(static_cast<int>(c & 0xFF), b, 3) << std::hex << c;
  }

  QM_DocResManager manager_;
  std::unique_ptr<QM_2D_Light> layer_;
  LiveObjectList objects_;
  QM_ParticlesObj* live_ = nullptr;  // held by objects_
  std::vector<TextureSet> sets_;
  ID3DXEffect* fx_ = nullptr;
};

}  // namespace genfx_test
