// The fireworks: the record with the origin generator's part of both versions, the burst
// particles' and sparks' draws from a fixed seed, the launches of a continuous timeline and of
// one that shows and hides, lives that are not positive, the quads, and the glow composition
// drawn headless.
#include <gtest/gtest.h>

#include <cmath>

#include "crt/msrand.h"
#include "effects/generators/fireworks.h"
#include "tests/generator_fx/genfx_fixture.h"

namespace {

using genfx_test::ProcessOf;
using genfx_test::Read;

// The firework's record laid out field by field, with the origin part of a version: burst
// count 30, sprite size 16, burst speed 50, glow 50; life 25, count 10, size 8, direction 45,
// (spread 20,) speed 50; the static generator part.
std::vector<BYTE> FireworkRecord(int originVersion) {
  QM_IOF_W w;
  WriteClassHeader(w, u"QM_FireworkSimple", 1);
  for (unsigned int v : {30u, 16u, 50u, 50u}) w.WriteUInt(v);
  WriteClassHeader(w, u"QM_ParticleOriginGenerator", originVersion);
  for (unsigned int v : {25u, 10u, 8u, 45u}) w.WriteUInt(v);
  if (originVersion >= 2) w.WriteUInt(20);
  w.WriteUInt(50);
  QM_FireworkSimple source;
  source.position.value = D3DXVECTOR3(320.0f, 200.0f, 0.0f);
  source.colour.value = 0x0080FFFF;
  source.life.value = 120;
  source.rate.value = 20;
  source.size.value = 15;
  source.maxSpeed.value = 30;
  source.emission.value = 1;
  source.QM_StaticGenerator::Save(w);
  return w.TakeBytes();
}

TEST(FireworkRecord, EveryOriginVersionReadsInStep) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    const std::vector<BYTE> bytes = FireworkRecord(version);
    auto f = Read<QM_FireworkSimple>(bytes);
    EXPECT_EQ(f->burstCount.value, 30u);
    EXPECT_EQ(f->spriteSize.value, 16u);
    EXPECT_FLOAT_EQ(f->burstSpeed.scaled, 200.0f);
    EXPECT_FLOAT_EQ(f->glowFactor.scaled, 3.0f);
    EXPECT_FLOAT_EQ(f->originLife.scaled, 1.0f);
    EXPECT_EQ(f->count.value, 10u);
    EXPECT_EQ(f->originSize.value, 8u);
    EXPECT_EQ(f->direction.value, 45u);
    EXPECT_EQ(f->direction.spread.value, version >= 2 ? 20u : 0u);
    EXPECT_EQ(f->originSpeed.value, 50u);
    EXPECT_EQ(f->position.value, D3DXVECTOR3(320.0f, 200.0f, 0.0f));
    EXPECT_EQ(f->colour.value, 0x0080FFFFu);
    EXPECT_EQ(f->emission.value, 1);
    // The base settings in the firework's scales: a spark lives 1.2 s, comes 41 times a second
    // per burst particle and grows by 1.5 over its life; gravity is never stored.
    EXPECT_FLOAT_EQ(f->life.scaled, 1.2f);
    EXPECT_FLOAT_EQ(f->size.scaled, 1.5f);
    std::unique_ptr<QM_ParticleGenerator> clone(f->Clone());
    EXPECT_FLOAT_EQ(static_cast<QM_FireworkSimple&>(*clone).rate.scaled, 41.0f);
    EXPECT_FLOAT_EQ(static_cast<QM_FireworkSimple&>(*clone).originSpeed.scaled, 1.0f);
    EXPECT_EQ(f->gravity.scaled, 0.0f);
    EXPECT_EQ(f->armed, 1);
    if (version == 2) {
      EXPECT_EQ(genfx_test::Saved(*f), bytes);
    }
    genfx_test::ExpectTruncationsRefused<QM_FireworkSimple>(bytes);
  }
}

// The direction RandomDirectionInCone gives from the draws a, then b: (1, 0, 0) turned by
// -a about z, then by b about y, a = u x 360 and b = u x 360 - 180 degrees.
PVec3 Cone(int a, int b, float length) {
  const double pi = 3.14159265358979;
  const double ra = a / 32767.0 * 360.0 * pi / 180.0;
  const double rb = (b / 32767.0 * 360.0 - 180.0) * pi / 180.0;
  return PVec3(static_cast<float>(length * std::cos(ra) * std::cos(rb)), static_cast<float>(-length * std::sin(ra)),
               static_cast<float>(-length * std::cos(ra) * std::sin(rb)));
}

void ExpectNear(PVec3 a, PVec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-2);
  EXPECT_NEAR(a.y, b.y, 1e-2);
  EXPECT_NEAR(a.z, b.z, 1e-2);
}

TEST(FireworkDraws, BurstParticleConeAThenB) {
  QM_FireworkSimple f;
  f.burstSpeed.Set(50);  // 200 px/s
  crt::srand(1);          // 41, 18467, ...
  PParticle p(5.0f, 6.0f, 0.0f);
  EXPECT_EQ(f.InitBurstParticle(&p, 2.0f), 0.0f);
  EXPECT_EQ(p.channels[kChLife], 0.0f);
  EXPECT_EQ(p.channels[kChSize], 1.0f);
  ASSERT_EQ(p.processes.size(), 2u);
  const auto* life = dynamic_cast<const PLifeConst*>(p.processes[0]);
  ASSERT_NE(life, nullptr);
  EXPECT_FLOAT_EQ(life->rate, 0.5f);
  const PKinetic* k = ProcessOf<PKinetic>(p);
  ASSERT_NE(k, nullptr);
  ExpectNear(k->velocity, Cone(41, 18467, 200.0f));
  EXPECT_EQ(k->acceleration, PVec3());  // gravity 0
}

TEST(FireworkDraws, SparkSpeedDrawFirstThenTheCone) {
  QM_FireworkSimple f;
  f.life.Set(50);  // 0.5 s
  f.size.Set(20);  // grows by 2 over its life
  f.maxSpeed.Set(80);
  auto* timeline = genfx_test::Script(f, 1);
  timeline->value = 0.5f;
  crt::srand(1);  // 41, 18467, 6334
  PParticle spark;
  f.InitParticle(&spark, nullptr);
  EXPECT_EQ(spark.channels[kChOpacity], 0.5f);
  ASSERT_EQ(spark.processes.size(), 4u);
  EXPECT_FLOAT_EQ(dynamic_cast<const PLifeConst&>(*spark.processes[0]).rate, 2.0f);
  const auto& fade = dynamic_cast<const PSteady&>(*spark.processes[1]);
  EXPECT_EQ(fade.channel, kChOpacity);
  EXPECT_FLOAT_EQ(fade.rate, -2.0f);
  const auto& grow = dynamic_cast<const PSteady&>(*spark.processes[2]);
  EXPECT_EQ(grow.channel, kChSize);
  EXPECT_FLOAT_EQ(grow.rate, 4.0f);
  ExpectNear(dynamic_cast<const PKinetic&>(*spark.processes[3]).velocity, Cone(18467, 6334, 41.0f / 32767.0f * 80.0f));
  // While its life fraction lies strictly between 0 and 1, the opacity falls by 2 and the size
  // factor grows by 4 a second.
  PParticleList list;
  list.push_back(std::move(spark));
  StepParticleList(list, 0.25f);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FLOAT_EQ(list.front().channels[kChOpacity], 0.0f);
  EXPECT_FLOAT_EQ(list.front().channels[kChSize], 2.0f);
  StepParticleList(list, 0.25f);
  EXPECT_TRUE(list.empty());
}

TEST(FireworkDraws, LivesThatAreNotPositiveEndAtTheFirstStepWithoutNaN) {
  QM_FireworkSimple f;
  f.life.Set(0);
  PParticleList list;
  PParticle burst;
  f.InitBurstParticle(&burst, 0.0f);
  list.push_back(std::move(burst));
  PParticle spark;
  f.InitParticle(&spark, nullptr);
  list.push_back(std::move(spark));
  for (const PParticle& p : list)
    for (float c : p.channels) EXPECT_FALSE(std::isnan(c));
  StepParticleList(list, 0.0f);
  EXPECT_TRUE(list.empty());
}

// Updates the firework in steps of 1/64 s (exact in binary) and notes the updates that launched.
std::vector<int> LaunchUpdates(QM_FireworkSimple& f, int updates) {
  std::vector<int> launched;
  for (int i = 1; i <= updates; ++i) {
    const std::size_t before = f.points.size();
    f.Update(static_cast<float>(i) / 64.0f, nullptr);
    if (f.points.size() > before) launched.push_back(i);
  }
  return launched;
}

TEST(FireworkLaunch, ContinuousTimelineOneEveryEighthOfASecondEachLivingHalfOfOne) {
  QM_FireworkSimple f;
  f.burstCount.value = 4;
  f.originSpeed.Set(50);  // real time
  f.burstSpeed.Set(25);
  // Launched when the clock has passed the last launch by 0.125 s, at most one an update.
  EXPECT_EQ(LaunchUpdates(f, 40), (std::vector<int>{1, 10, 19, 28, 37}));
  // Each lives half a second, 32 updates: the one of update 1 ended at update 33.
  EXPECT_EQ(f.points.size(), 4u);
  // A burst count of 0 launches nothing.
  QM_FireworkSimple none;
  none.originSpeed.Set(50);
  EXPECT_TRUE(LaunchUpdates(none, 20).empty());
}

TEST(FireworkLaunch, EachShowingFiresOneBurstThatLivesAsLongAsTheShowing) {
  QM_FireworkSimple f;
  f.burstCount.value = 6;
  f.originSpeed.Set(50);
  auto* timeline = genfx_test::Script(f, 1);
  timeline->length = 3.0f;
  const int states[] = {kTimelineHidden, kTimelineFadingIn, kTimelineShown, kTimelineFadingOut, kTimelineHidden,
                        kTimelineFadingIn, kTimelineShown};
  const std::size_t counts[] = {0, 6, 6, 6, 6, 12, 12};
  for (std::size_t i = 0; i < std::size(states); ++i) {
    timeline->state = states[i];
    f.Update(static_cast<float>(i + 1) * 0.01f, nullptr);
    EXPECT_EQ(f.points.size(), counts[i]) << i;
  }
  const auto* life = dynamic_cast<const PLifeConst*>(f.points.front().processes[0]);
  ASSERT_NE(life, nullptr);
  EXPECT_FLOAT_EQ(life->rate, 1.0f / 3.0f);
  // A timeline that is never hidden fires once; a huge burst is cut.
  QM_FireworkSimple once;
  once.burstCount.value = 4000000000u;
  once.originSpeed.Set(50);
  genfx_test::Script(once, 1)->length = 1.0f;
  for (int i = 1; i <= 5; ++i) once.Update(static_cast<float>(i) * 0.01f, nullptr);
  EXPECT_EQ(once.points.size(), kMaxBurstParticles);
}

TEST(FireworkLaunch, WithoutTheEnableFlagBurstParticlesLeaveNoSparks) {
  for (int enabled : {0, 1}) {
    QM_FireworkSimple f;
    f.burstCount.value = 2;
    f.originSpeed.Set(50);
    f.burstSpeed.Set(50);
    f.rate.Set(20);
    f.life.Set(100);
    f.emission.value = enabled;
    LaunchUpdates(f, 16);
    EXPECT_EQ(f.particles.empty(), enabled == 0) << enabled;
  }
}

// ---- drawn ----

// A firework whose timeline value the test sets.
class ValuedFirework : public QM_FireworkSimple {
 public:
  QM_ParticleGenerator* Clone() override { return new ValuedFirework(*this); }
  float TimelineValue() override { return value; }
  float value = 1.0f;
};

class FireworkPixels : public genfx_test::GlowPixels {};

// A burst particle and a spark, 16 px sprites, red; glows off. The burst particle follows the
// timeline's value (0.5), the spark does not.
TEST_F(FireworkPixels, BurstParticlesFollowTheTimelineAndSparksDoNot) {
  ValuedFirework doc;
  doc.spriteSize.value = 16;
  doc.colour.value = 0x000000FF;
  doc.secondColour.transparency.Set(100);
  ValuedFirework* g = Make(doc, {0xFFFFFFFFu});
  g->value = 0.5f;
  g->points.emplace_back(16.0f, 32.0f, 0.0f);
  g->particles.emplace_back(48.0f, 32.0f, 0.0f);
  g->WriteQuads(live_);
  EXPECT_EQ(live_->quadCounts[0], 2u);
  EXPECT_EQ(live_->quadCounts[1], 2u);
  const d3dtest::Image img = Draw();
  // Half a red sprite over the grey: 255 x 0.5 + 64 x 0.5, 64 x 0.5.
  ExpectRgb(img.At(16, 32), 160, 32, 32);
  ExpectRgb(img.At(48, 32), 255, 0, 0);
  ExpectRgb(img.At(32, 10), 64, 64, 64);
}

// The glow, drawn from image set 0 as the sprites are, twice the sprite's side.
TEST_F(FireworkPixels, GlowsAddTheirLightAroundTheSprites) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);  // mode 1 asks for the scene: drawn on a fresh target, the scene comes first
    ValuedFirework doc;
    doc.blendMode.value = mode;
    doc.spriteSize.value = 8;
    doc.glowFactor.Set(25);
    doc.colour.value = 0x00FFFFFF;
    doc.secondColour.value = 0x0000FF00;
    doc.secondColour.transparency.Set(50);
    ValuedFirework* g = Make(doc, {0xFFFFFFFFu});
    g->points.emplace_back(32.0f, 32.0f, 0.0f);
    g->WriteQuads(live_);
    const d3dtest::Image img = Draw();
    ExpectRgb(img.At(32, 32), 255, 255, 255);
    ExpectRgb(img.At(38, 32), 64, 191, 64);  // 64 + 127
    ExpectRgb(img.At(50, 32), 64, 64, 64);
  }
}

}  // namespace
