// The control base at run time: the pre-run, the update order and the speed clock; the
// appearance routines over a particle's life and their random draws; the colour rule; the
// batches, their texture coordinates and quads; the drawing sequence with and without glow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <algorithm>
#include <memory>
#include <string>

#include "../d3d/d3d_fixture.h"
#include "crt/msrand.h"
#include "model/render_device.h"
#include "tests/psys/psys_fixture.h"
#include "tests/psys/recording_effect.h"

namespace {

using psys_test::CountingRoutine;
using psys_test::RecordingEffect;
using psys_test::StubSystem;

// A system with one particle that counts its steps.
struct CountedSystem {
  // The routine counts through the address of steps, so an object of this type must stay where it
  // was constructed. The particle has no age routine and therefore survives any number of steps.
  CountedSystem() {
    QM_SafePtr<InnerParticle>& p = system.particles.Spawn(D3DXVECTOR3(0, 0, 0));
    p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new CountingRoutine(&steps)));
  }
  StubSystem system;
  int steps = 0;
};

// The pre-run advances in steps of 0.1 s, and each step must both emit once and run the particle's
// routines once, so the two counters have to agree.
TEST(PreRun, StepsTable) {
  struct Case {
    float preRun;
    int steps;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Dividing by the step would give 50, 80 and 150, but the table demands 51, 81 and 150, so the
  // loop cannot be swapped for a quotient. Zero, negative and NaN run nothing. Infinity and 3.0e6
  // stop at kMaxPreRunSteps, which keeps the loop finite.
  const Case cases[] = {{5.0f, 51},  {8.0f, 81},  {15.0f, 150}, {0.0f, 0},
                        {-1.0f, 0},  {std::nanf(""), 0},      {inf, kMaxPreRunSteps}, {3.0e6f, kMaxPreRunSteps}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preRun);
    CountedSystem s;
    s.system.preRun = c.preRun;
    s.system.Reset();
    EXPECT_EQ(s.system.emits, c.steps);
    EXPECT_EQ(s.steps, c.steps);
    EXPECT_EQ(s.system.particles.Size(), 1u);
  }
}

TEST(PreRun, ARestartRunsAgainOnTopAndOtherTimelinesStartEmpty) {
  CountedSystem s;
  s.system.Reset();
  s.system.Reset();
  // Twice the 51 steps of the default pre-run: a second Reset neither clears the particles nor
  // skips the run.
  EXPECT_EQ(s.system.emits, 102);
  EXPECT_EQ(s.steps, 102);
  ASSERT_FALSE(s.system.emitSteps.empty());
  EXPECT_FLOAT_EQ(s.system.emitSteps.front(), 0.1f);

  CountedSystem faded;
  // With this timing value Reset emits nothing and removes the particle that CountedSystem
  // spawned.
  faded.system.timing.value = 1;
  faded.system.Reset();
  EXPECT_EQ(faded.system.emits, 0);
  EXPECT_TRUE(faded.system.particles.Empty());
}

TEST(Update, SpeedClockTable) {
  struct Case {
    unsigned speed;
    float t1, t2;  // two frames
    float step;    // the step of the second frame
  };
  // The step is the time since the last frame times the speed in percent: 0.1 s at 200 gives 0.2.
  // A gap of 2 s is cut to 0.2, and a clock that runs backwards gives 0 rather than a negative
  // step.
  const Case cases[] = {
      {100, 1.0f, 3.0f, 0.2f},  // a pause of 2 s: capped
      {200, 1.0f, 1.1f, 0.2f},  {100, 1.0f, 1.05f, 0.05f},
      {0, 1.0f, 1.1f, 0.0f},    {100, 1.0f, 0.5f, 0.0f},  // time went back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed * 1000 + c.t2);
    StubSystem s;
    // There is no device in this test, so the system must not build a batch.
    s.makeBatch = false;
    s.speed.Set(c.speed);
    s.Update(c.t1);
    s.Update(c.t2);
    // Each frame emits exactly once, even when its step is zero.
    ASSERT_EQ(s.emitSteps.size(), 2u);
    EXPECT_NEAR(s.emitSteps[1], c.step, 1e-6f);
  }
}

TEST(QuadColour, Table) {
  struct Case {
    COLORREF colour;
    unsigned transparency;
    float factor;
    D3DCOLOR expected;
  };
  // COLORREF keeps red in the low byte and D3DCOLOR keeps it above green, so 0x00FF8040 turns into
  // 4080FF. Alpha is first cut to a byte, then multiplied: 50 % gives 127, and a factor of 2 gives
  // 254, or FE. Negative and NaN factors end at 0, large ones at FF.
  const Case cases[] = {
      {0x000000FF, 50, 1.0f, 0x7FFF0000},  {0x000000FF, 50, 2.0f, 0xFEFF0000},  {0x000000FF, 50, 3.0f, 0xFFFF0000},  {0x000000FF, 50, -1.0f, 0x00FF0000},
      {0x00FF8040, 0, 1.0f, 0xFF4080FF},   {0x00FF8040, 0, 0.5f, 0x804080FF},  // 127.5 + 0.5 rounds up
      {0x00FFFFFF, 0, std::nanf(""), 0x00FFFFFF}, {0x00FFFFFF, 100, 1.0f, 0x00FFFFFF},
      {0x00FFFFFF, 250, 1.0f, 0x00FFFFFF},  // beyond 100 % saturates, never wraps
  };
  for (const Case& c : cases) {
    SmartColorAlpha colour(c.colour);
    colour.transparency.Set(c.transparency);
    PCTQuad quad{};
    FillQuadColor(colour, quad, c.factor);
    for (const DX_V::PCT& v : quad.v) EXPECT_EQ(v.colour, c.expected) << std::hex << c.colour << " " << c.factor;
  }
}

// ---- Appearance routines ------------------------------------------------------------------------

struct Life {
  float age;
  float size;
};

// The percentages refer to the lifetime: with 2 s, growth ends at 1.0 s and shrinking starts at
// 1.6 s. At 1.75 s, 0.15 of the final 0.4 s has passed, so the size is 1 - 0.375 = 0.625.
TEST(AppearanceRoutines, SizeOverALifeOfTwoSeconds) {
  ParticleAppearance a;
  a.sizeGrowEnd.Set(50);
  a.sizeShrinkStart.Set(80);
  InnerParticleList list;
  QM_SafePtr<InnerParticle>& p = list.Spawn(D3DXVECTOR3(0, 0, 0));
  a.AttachRoutines(p, new IPR_ConstantAge(2.0f));
  EXPECT_FLOAT_EQ(p->attributes[kAttrSize], 0.0f);
  EXPECT_FLOAT_EQ(p->attributes[kAttrOpacity], 0.0f);
  // This raw pointer is good only while the list holds the particle, so it is not used after the
  // last step, in which the particle dies.
  InnerParticle* particle = p.Get();
  const Life expected[] = {{0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1.0f, 1.0f},
                           {1.25f, 1.0f},  {1.5f, 1.0f}, {1.75f, 0.625f}};
  for (const Life& e : expected) {
    list.Step(0.25f);
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_FLOAT_EQ(particle->attributes[kAttrAge], e.age);
    EXPECT_NEAR(particle->attributes[kAttrSize], e.size, 1e-5f) << e.age;
    EXPECT_FLOAT_EQ(particle->attributes[kAttrOpacity], 1.0f);  // zero grow time: at once
  }
  list.Step(0.25f);
  EXPECT_EQ(list.Size(), 0u);  // dies at 2 s
}

// The start factors count only if the size shrink start lies strictly above the size grow end; at
// 50 and 50 both attributes start at 0. Opacity obeys the same comparison although its own limits
// are left at their defaults.
TEST(AppearanceRoutines, OneComparisonGatesAllFourFactors) {
  for (unsigned shrinkStart : {50u, 51u}) {
    ParticleAppearance a;
    a.sizeGrowEnd.Set(50);
    a.sizeShrinkStart.Set(shrinkStart);
    a.sizeStartFactor.Set(40);
    a.opacityStartFactor.Set(60);
    InnerParticleList list;
    QM_SafePtr<InnerParticle>& p = list.Spawn(D3DXVECTOR3(0, 0, 0));
    a.AttachRoutines(p, new IPR_ConstantAge(1.0f));
    const bool gated = shrinkStart > 50;
    EXPECT_FLOAT_EQ(p->attributes[kAttrSize], gated ? 0.4f : 0.0f);
    EXPECT_FLOAT_EQ(p->attributes[kAttrOpacity], gated ? 0.6f : 0.0f);
    for (const auto& r : p->routines) {
      if (auto* inc = dynamic_cast<IPR_Increment*>(r.Get())) {
        // A grow or shrink phase can have zero length, as with the default opacity growth, and
        // dividing by it must not leave NaN in a rate.
        EXPECT_FALSE(std::isnan(inc->rate));
      }
    }
  }
}

// Pins the order in which attaching consumes random numbers: size, opacity, spin, then a sign for
// direction 2 only, then the start angle. Reordering or adding a draw changes every later value
// for the same seed.
TEST(AppearanceRoutines, RandomDrawOrder) {
  for (int direction : {0, 1, 2}) {
    SCOPED_TRACE(direction);
    ParticleAppearance a;
    a.sizeJitter.Set(100);
    a.opacityJitter.Set(50);
    a.spinJitter.Set(100);
    a.spinDirection.Set(direction);
    a.startAngle.Set(30);
    a.startAngleSpread.Set(90);
    crt::srand(7);
    float d[5];
    for (float& x : d) x = static_cast<float>(crt::rand());
    int raw4 = 0;
    // The same seed is replayed to get the fourth draw as an integer, whose parity decides the
    // sign of the spin.
    crt::srand(7);
    for (int i = 0; i < 4; ++i) raw4 = crt::rand();

    crt::srand(7);
    InnerParticleList list;
    QM_SafePtr<InnerParticle>& p = list.Spawn(D3DXVECTOR3(0, 0, 0));
    a.AttachRoutines(p, new IPR_ConstantAge(1.0f));
    const float r1 = d[0] / 32767.0f;
    // A jitter of 50 % spreads the factor over 0.5 to 1, while 100 % uses the full range from 0 to
    // 1.
    const float r2 = d[1] / 32767.0f * 0.5f + 0.5f;
    const float r3 = d[2] / 32767.0f;
    EXPECT_FLOAT_EQ(p->attributes[kAttrSize], 0.0f);
    // The growth routines carry the draws in their budgets.
    auto* sizeGrow = dynamic_cast<IPR_Increment*>(p->routines[1].Get());
    auto* opacityGrow = dynamic_cast<IPR_Increment*>(p->routines[3].Get());
    ASSERT_TRUE(sizeGrow && opacityGrow);
    EXPECT_FLOAT_EQ(sizeGrow->budget, r1);
    EXPECT_FLOAT_EQ(opacityGrow->budget, r2);
    const float spin = direction == 0 ? r3 : direction == 1 ? -r3 : ((raw4 % 2 == 0) ? r3 : -r3);
    EXPECT_FLOAT_EQ(p->attributes[kAttrSpin], spin);
    // Direction 2 has used the fourth draw for the sign, so the angle takes the fifth.
    const float angleDraw = direction == 2 ? d[4] : d[3];
    // A spread of 90 means up to 90 degrees either way, here from -60 to 120 around the start
    // angle of 30.
    const float angle = 30.0f + (angleDraw / 32767.0f * 180.0f - 90.0f);
    D3DXMATRIX expected;
    D3DXMatrixRotationZ(&expected, -angle * 3.14159265358979f / 180.0f);
    EXPECT_NEAR(p->transform._11, expected._11, 1e-6f);
    EXPECT_NEAR(p->transform._12, expected._12, 1e-6f);
    EXPECT_EQ(p->routines.size(), 5u);  // age and four envelopes; the oscillations are off
  }
}

// ---- Batches on a device --------------------------------------------------------------------

class BatchTest : public DeviceTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because it supplies the device that is then made current.
    // TearDown goes the opposite way, so the live object is gone before its device.
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
  }
  void TearDown() override {
    live_.reset();
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }
  // A live object around a clone of the system, with one image of the given extents.
  VKI_ParticleSystemMech* Make(StubSystem& doc, float u = 1.0f, float v = 1.0f, float aspect = 1.0f) {
    // The object works on a clone, so a test must finish setting up doc before this call; later
    // changes go through Ctrl.
    live_.reset(static_cast<VKI_ParticleSystemMech*>(doc.CreateObject()));
    FrameTextureSet set;
    set.imageWidth = 32;
    set.imageHeight = static_cast<DWORD>(32 * aspect);
    set.uScale = u;
    set.vScale = v;
    set.aspect = aspect;
    // The texture set is added by hand, which gives the batch its extents without loading an
    // image.
    live_->control->appearance.textureSets.push_back(set);
    return live_.get();
  }
  static StubSystem& Ctrl(VKI_ParticleSystemMech* m) { return *static_cast<StubSystem*>(m->control); }
  static std::vector<PCTQuad> Quads(VKI_ParticleSystemMech* m) {
    const PCTSpriteArray& b = m->batches[0];
    void* p = nullptr;
    EXPECT_EQ(b.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
    const auto* q = static_cast<const PCTQuad*>(p);
    // The number of quads comes from the buffer's capacity, not from quadCounts, so the result can
    // include quads that are not in use. They are copied out because the locked pointer is invalid
    // after Unlock.
    std::vector<PCTQuad> out(q, q + b.vertexCount / 4);
    b.vertexBuffer->Unlock();
    return out;
  }
  std::unique_ptr<VKI_ParticleSystemMech> live_;
};

TEST_F(BatchTest, BuffersGrowOnly) {
  StubSystem doc;
  doc.preRun = 0;
  VKI_ParticleSystemMech* m = Make(doc);
  // Each pair is the requested count and the capacity expected afterwards. Asking for 6 after 10
  // keeps room for 10, 11 grows to exactly 11, and 0 keeps the buffer. A quad takes four vertices
  // and two triangles.
  const std::pair<unsigned, unsigned> steps[] = {{10, 10}, {6, 10}, {11, 11}, {0, 11}};
  for (const auto& [n, capacity] : steps) {
    m->PrepareBatch(0, n, m->control->appearance.FirstSet());
    EXPECT_EQ(m->batches[0].vertexCount, 4 * capacity);
    EXPECT_EQ(m->batches[0].triangleCount, 2 * capacity);
    EXPECT_EQ(m->quadCounts[0], n);
  }
  // Batches that do not exist are left alone.
  m->PrepareBatch(3, 5, nullptr);
  m->SetBatchTexCoords(3, nullptr);
  m->DrawBatch(nullptr, "BlendNormal", 3);
  EXPECT_EQ(m->quadCounts.size(), 1u);
}

TEST_F(BatchTest, TexCoordsWithFlipsTable) {
  struct Case {
    int flipH, flipV;
    float u[4], v[4];
  };
  // Vertices run left bottom, left top, right bottom, right top. A horizontal flip swaps u between
  // the two pairs, a vertical flip swaps v within each pair. Both stay within the used part of the
  // texture, 0.75 by 0.5.
  const Case cases[] = {
      {0, 0, {0, 0, 0.75f, 0.75f}, {0.5f, 0, 0.5f, 0}},
      {1, 0, {0.75f, 0.75f, 0, 0}, {0.5f, 0, 0.5f, 0}},
      {0, 1, {0, 0, 0.75f, 0.75f}, {0, 0.5f, 0, 0.5f}},
      {1, 1, {0.75f, 0.75f, 0, 0}, {0, 0.5f, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    StubSystem doc;
    doc.preRun = 0;
    doc.appearance.flipHorizontal.value = c.flipH;
    doc.appearance.flipVertical.value = c.flipV;
    VKI_ParticleSystemMech* m = Make(doc, 0.75f, 0.5f);
    m->PrepareBatch(0, 4, m->control->appearance.FirstSet());
    // The smaller second request leaves the capacity at 4, and the check expects valid coordinates
    // in all four quads, so a later count within the capacity finds them ready.
    m->PrepareBatch(0, 2, m->control->appearance.FirstSet());
    const std::vector<PCTQuad> quads = Quads(m);
    ASSERT_EQ(quads.size(), 4u);
    for (const PCTQuad& q : quads) {  // the whole capacity
      for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q.v[i].u, c.u[i]) << c.flipH << c.flipV << i;
        EXPECT_FLOAT_EQ(q.v[i].v, c.v[i]) << c.flipH << c.flipV << i;
      }
    }
  }
}

TEST_F(BatchTest, UpdateWritesTheNewParticlesAtTheirBirthState) {
  StubSystem doc;
  doc.preRun = 0;
  doc.attach = false;  // born at size 1, opacity 1
  doc.spawnAt = {D3DXVECTOR3(100, 50, 0)};
  doc.appearance.size.value = 20;
  VKI_ParticleSystemMech* m = Make(doc, 1.0f, 1.0f, 0.5f);
  m->Update(1.0f);
  ASSERT_EQ(m->quadCounts[0], 1u);
  EXPECT_EQ(Ctrl(m).particles.Size(), 1u);
  std::vector<PCTQuad> q = Quads(m);
  // Width 20, height 20 * aspect 0.5; vertices centre - h + v, - -, + +, + -.
  const float x[4] = {90, 90, 110, 110};
  const float y[4] = {55, 45, 55, 45};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q[0].v[i].x, x[i]);
    EXPECT_FLOAT_EQ(q[0].v[i].y, y[i]);
    EXPECT_EQ(q[0].v[i].colour, 0xFFFFFFFFu);
  }
  m->Update(1.1f);
  // Every update emits at the same spot, and without attached routines the first particle does not
  // age, so both are present.
  EXPECT_EQ(m->quadCounts[0], 2u);
}

TEST_F(BatchTest, RotationModes) {
  struct Case {
    int mode;
    unsigned clock;
    float localTime;
    D3DXVECTOR3 velocity;
    float x1, y1;  // vertex 1 (left top when unturned)
  };
  const float quarter = 1.57079633f;
  // Vertex 1 starts at (-10, -10) from the centre, half the size of 20 passed to WriteQuads. A
  // quarter turn takes it to (10, -10), a half turn to (10, 10).
  const Case cases[] = {
      {0, 20, quarter, D3DXVECTOR3(0, 1, 0), -10, -10},  // no rotation
      {2, 0, quarter, D3DXVECTOR3(0, 1, 0), -10, -10},   // clock value 0: the start angle only
      {2, 20, quarter, D3DXVECTOR3(0, 1, 0), 10, -10},   // spin rate 1 x local time: a quarter turn
      {1, 0, 0, D3DXVECTOR3(3, 0, 0), -10, -10},         // along +x: unturned
      {1, 0, 0, D3DXVECTOR3(0, 2, 0), 10, -10},          // along +y: a quarter turn
      {1, 0, 0, D3DXVECTOR3(-1, 0, 0), 10, 10},          // along -x: a half turn
      {1, 0, 0, D3DXVECTOR3(0, 0, 0), -10, -10},         // no velocity: unturned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 1000 + c.clock * 10 + c.velocity.x * 3 + c.velocity.y);
    StubSystem doc;
    doc.preRun = 0;
    doc.appearance.rotationMode.value = c.mode;
    VKI_ParticleSystemMech* m = Make(doc);
    StubSystem& s = Ctrl(m);
    QM_SafePtr<InnerParticle>& p = s.particles.Spawn(D3DXVECTOR3(100, 100, 0));
    p->velocity = c.velocity;
    p->attributes[kAttrSpin] = 1.0f;
    // The particle shows the middle half of the image: u runs from 0.25 to 0.25 + 0.5 = 0.75.
    p->uvScale[0] = 0.5f;
    p->uvOffset[0] = 0.25f;
    s.appearance.rotationClock.value = c.clock;
    // The local time is set directly, so the angle, spin 1 times a quarter of a full circle, needs
    // no frames to build up.
    s.appearance.rotationClock.localTime = c.localTime;
    s.appearance.WriteQuads(s.particles, m, 20, 0);
    const std::vector<PCTQuad> q = Quads(m);
    ASSERT_EQ(m->quadCounts[0], 1u);
    EXPECT_NEAR(q[0].v[1].x, 100 + c.x1, 1e-4f);
    EXPECT_NEAR(q[0].v[1].y, 100 + c.y1, 1e-4f);
    EXPECT_NEAR(q[0].v[2].x, 100 - c.x1, 1e-4f);  // the opposite corner
    EXPECT_NEAR(q[0].v[2].y, 100 - c.y1, 1e-4f);
    EXPECT_FLOAT_EQ(q[0].v[1].u, 0.25f);
    EXPECT_FLOAT_EQ(q[0].v[2].u, 0.75f);
  }
}

TEST_F(BatchTest, WithoutImagesNothingIsWritten) {
  StubSystem doc;
  doc.preRun = 0;
  doc.spawnAt = {D3DXVECTOR3(1, 1, 0)};
  // Created without Make, so there is no texture set. The update still spawns a particle, but
  // neither way of writing quads may count one.
  live_.reset(static_cast<VKI_ParticleSystemMech*>(doc.CreateObject()));
  live_->Update(1.0f);
  EXPECT_EQ(live_->quadCounts[0], 0u);
  Ctrl(live_.get()).WriteUnrotatedQuads(Ctrl(live_.get()).particles, 1.0f);
  EXPECT_EQ(live_->quadCounts[0], 0u);
}

TEST_F(BatchTest, UnrotatedQuadsUseTheImageSize) {
  StubSystem doc;
  doc.preRun = 0;
  VKI_ParticleSystemMech* m = Make(doc, 1.0f, 1.0f, 0.5f);  // 32 x 16
  StubSystem& s = Ctrl(m);
  QM_SafePtr<InnerParticle>& p = s.particles.Spawn(D3DXVECTOR3(50, 40, 3));
  p->attributes[kAttrSize] = 0.5f;
  p->attributes[kAttrOpacity] = 0.5f;
  D3DXMatrixRotationZ(&p->transform, 1.0f);  // not used
  s.WriteUnrotatedQuads(s.particles, 2.0f);
  const std::vector<PCTQuad> q = Quads(m);
  // The width is 32 * 0.5 * 2 = 32 and the height 16 * 0.5 * 2 = 16, so the quad reaches 16 and 8
  // from the centre (50, 40). The appearance size plays no part.
  const float x[4] = {34, 34, 66, 66};
  const float y[4] = {48, 32, 48, 32};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q[0].v[i].x, x[i]);
    EXPECT_FLOAT_EQ(q[0].v[i].y, y[i]);
    EXPECT_FLOAT_EQ(q[0].v[i].z, 3.0f);
    EXPECT_EQ(q[0].v[i].colour, 0x80FFFFFFu);
  }
}

// The picture layer's part in the glow, recorded.
class RecordingLayer final : public ParticleLayer {
 public:
  void PushViewport(int w, int h, int) override { log.push_back("Push " + std::to_string(w) + "x" + std::to_string(h)); }
  void PopViewport() override { log.push_back("Pop"); }
  void DrawPictureQuadWithEffect(ID3DXEffect*) override { log.push_back("PictureQuad"); }
  // Only the request is recorded; the null result is enough because the test checks that a
  // background is set, not which one.
  IDirect3DTexture9* SceneTexture() override {
    log.push_back("SceneTexture");
    return nullptr;
  }
  std::vector<std::string> log;
};

TEST_F(BatchTest, RenderSequenceByGlowMode) {
  struct Case {
    int glowMode;
    int blendMode;
    std::vector<std::string> techniques;
    int batchDraws;
    bool scene;
  };
  // With glow the particles are drawn twice, once into the capture and once for the final picture,
  // but only two techniques are set. From mode 2 on the scene texture is requested as well.
  const Case cases[] = {
      {0, 0, {"SetTechnique BlendNormal"}, 1, false},
      {0, 7, {"SetTechnique BlendSum"}, 1, false},
      {1, 1, {"SetTechnique DrawGlowNormal", "SetTechnique BlendSum"}, 2, false},
      {2, 0, {"SetTechnique DrawGlowScreen", "SetTechnique BlendNormal"}, 2, true},
      {5, 0, {"SetTechnique DrawGlowScreen", "SetTechnique BlendNormal"}, 2, true},  // drawn as 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glowMode);
    StubSystem doc;
    doc.preRun = 0;
    doc.appearance.glowMode.value = c.glowMode;
    doc.appearance.blendMode.value = c.blendMode;
    VKI_ParticleSystemMech* m = Make(doc);
    ParticleAppearance& a = Ctrl(m).appearance;
    auto* fx = new RecordingEffect();
    a.effect = fx;
    // The blur target needs a size before Render: 64 reduced by the default 50 % gives the 32 x 32
    // viewport expected below.
    a.glowBlur.SetSourceSize(64, 64);
    a.glowBlur.Resize();
    EXPECT_EQ(m->NeedsSceneTexture(), c.glowMode >= 2);
    RecordingLayer layer;
    a.Render(m, 0, &layer);
    EXPECT_EQ(fx->With("SetTechnique"), c.techniques);
    EXPECT_EQ(static_cast<int>(fx->With("Begin ").size()), c.batchDraws);
    EXPECT_EQ(static_cast<int>(fx->With("SetMatrix wvpMatrix").size()), c.batchDraws);
    if (c.glowMode > 0) {
      // The capture is drawn with the technique already selected: none is set before it.
      EXPECT_EQ(fx->log[0], "SetTexture Texture0 null");
      EXPECT_EQ(fx->log[1], "SetMatrix wvpMatrix");
      // The default glow colour 0xFFFF has red and green at 255 and blue at 0, because red is the
      // low byte.
      EXPECT_EQ(fx->With("SetFloatArray GlowColor"), std::vector<std::string>{"SetFloatArray GlowColor 1.000 1.000 0.000"});
      EXPECT_EQ(fx->With("SetFloat GlowBrightness"), std::vector<std::string>{"SetFloat GlowBrightness 1.000"});
      EXPECT_EQ(fx->With("SetTexture Texture0 tex").size(), 1u);
      ASSERT_FALSE(layer.log.empty());
      EXPECT_EQ(layer.log.front(), "Push 32x32");  // reduction 50 %
      EXPECT_EQ(std::count(layer.log.begin(), layer.log.end(), "PictureQuad"), 1);
      EXPECT_EQ(std::count(layer.log.begin(), layer.log.end(), "SceneTexture"), c.scene ? 1 : 0);
      EXPECT_EQ(fx->With("SetTexture Background").size(), c.scene ? 1u : 0u);
    } else {
      EXPECT_TRUE(layer.log.empty());
    }
  }
}

// One call must issue a draw for each pass between a single Begin and End, with the matrix set
// before Begin. The counter is compared with its earlier value, as the device may have drawn
// before.
TEST_F(BatchTest, DrawBatchSetsTheMatrixAndDrawsEveryPass) {
  StubSystem doc;
  doc.preRun = 0;
  VKI_ParticleSystemMech* m = Make(doc);
  m->PrepareBatch(0, 3, m->control->appearance.FirstSet());
  RecordingEffect& fx = *new RecordingEffect();
  fx.passes = 2;
  D3DXMatrixTranslation(&m->batches[0].world, 5, 6, 0);
  const std::uint64_t before = d3dtest::DrawCount(dev_);
  m->DrawBatch(&fx, nullptr, 0);
  EXPECT_EQ(d3dtest::DrawCount(dev_) - before, 2u);
  EXPECT_TRUE(fx.With("SetTechnique").empty());  // the current technique stays
  EXPECT_FLOAT_EQ(fx.matrix._41, 5.0f);           // no render context: the batch's world
  const std::vector<std::string> expected = {"SetMatrix wvpMatrix", "Begin 0", "BeginPass 0", "EndPass",
                                             "BeginPass 1", "EndPass", "End"};
  EXPECT_EQ(fx.log, expected);
  fx.Release();
}

// The frame index steps through the durations, of which there may be more than textures. Index 2
// with a single texture has to bind null instead of reading past the end.
TEST_F(BatchTest, AFrameIndexPastTheTexturesBindsNoTexture) {
  StubSystem doc;
  doc.preRun = 0;
  VKI_ParticleSystemMech* m = Make(doc);
  ParticleAppearance& a = Ctrl(m).appearance;
  const DWORD white = 0xFFFFFFFFu;
  a.textureSets[0].textures.push_back(MakeTexture(1, 1, &white));
  a.textureSets[0].floats = {0.1f, 0.1f, 0.1f};  // more durations than textures
  auto* fx = new RecordingEffect();
  a.effect = fx;
  for (DWORD frame : {0u, 2u}) {
    a.textureSets[0].frameIndex = frame;
    // Cleared so that the comparison sees the texture binding of this frame alone.
    fx->log.clear();
    a.Render(m, 0, static_cast<ParticleLayer*>(nullptr));
    EXPECT_EQ(fx->With("SetTexture Texture0"),
              std::vector<std::string>{frame == 0 ? "SetTexture Texture0 tex" : "SetTexture Texture0 null"});
  }
}

TEST_F(BatchTest, WithoutAnEffectNothingIsDrawn) {
  StubSystem doc;
  doc.preRun = 0;
  VKI_ParticleSystemMech* m = Make(doc);
  // Quads are ready to be drawn, so the missing effect is the only reason left for drawing
  // nothing.
  m->PrepareBatch(0, 3, m->control->appearance.FirstSet());
  const std::uint64_t before = d3dtest::DrawCount(dev_);
  m->Render(nullptr);
  EXPECT_EQ(d3dtest::DrawCount(dev_), before);
  EXPECT_EQ(m->GetObjectKind(), 8);
  EXPECT_FALSE(m->HitTest(1, 1));
}

}  // namespace

namespace {

TEST(AppearanceClock, ImageAnimationsFollowTheFrameClock) {
  struct Case {
    unsigned clock;
    int reverse;
    std::vector<float> times;
    std::vector<DWORD> frames;
  };
  // Three frames of 0.1 s make a loop of 0.3 s, so 0.37 is back at frame 0. In reverse the
  // sequence goes from 0 to 2 and then 1. At 1 % the clock has moved less than 0.004 s by the end
  // and stays on frame 0.
  const Case cases[] = {
      {100, 0, {0.05f, 0.15f, 0.26f, 0.37f}, {0, 1, 2, 0}},
      {100, 1, {0.05f, 0.15f, 0.26f}, {0, 2, 1}},
      {1, 0, {0.05f, 0.15f, 0.26f, 0.37f}, {0, 0, 0, 0}},  // the default: 1 % of real time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock * 10 + c.reverse);
    ParticleAppearance a;
    a.frameClock.Set(c.clock);
    a.reverse.value = c.reverse;
    FrameTextureSet set;
    // Null textures will do, since only their number and the durations matter for stepping and no
    // device is needed.
    set.textures = {nullptr, nullptr, nullptr};
    set.floats = {0.1f, 0.1f, 0.1f};
    a.textureSets = {set, set};
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      a.AdvanceTime(c.times[i]);
      EXPECT_EQ(a.textureSets[0].frameIndex, c.frames[i]) << c.times[i];
      EXPECT_EQ(a.textureSets[1].frameIndex, c.frames[i]);  // every set steps
    }
  }
}

// An update first steps the particles already there and then emits, so a newborn keeps age 0 until
// the next frame. With the order reversed, the second particle would not be at age 0 in the last
// check.
TEST(Update, NewParticlesFirstRunTheirRoutinesInTheNextFrame) {
  StubSystem s;
  s.makeBatch = false;
  s.spawnAt = {D3DXVECTOR3(0, 0, 0)};
  s.Update(1.0f);
  ASSERT_EQ(s.particles.Size(), 1u);
  // The pointer is kept across the second update, in which another particle is added; the list
  // must not move or replace the first one.
  const InnerParticle* first = s.particles.begin()->Get();
  EXPECT_FLOAT_EQ(first->attributes[kAttrAge], 0.0f);
  EXPECT_FLOAT_EQ(first->attributes[kAttrSize], 0.0f);  // born at size 0 with the defaults
  s.Update(1.05f);
  EXPECT_EQ(s.particles.Size(), 2u);
  EXPECT_NEAR(first->attributes[kAttrAge], 0.05f, 1e-6f);
  EXPECT_GT(first->attributes[kAttrSize], 0.0f);  // full size from its first step
  EXPECT_FLOAT_EQ((++s.particles.begin())->Get()->attributes[kAttrAge], 0.0f);
}

}  // namespace
