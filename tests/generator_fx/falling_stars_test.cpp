// The falling stars: their record as the class lays it out (and the region generators' tagged
// part), the stars' start values drawn from a fixed seed, their flight, spin and opacity over
// their life, the trails, and the glow composition drawn headless.
#include <gtest/gtest.h>

#include <cmath>

#include "crt/msrand.h"
#include "effects/generators/falling_stars.h"
#include "model/record_io.h"
#include "tests/common/rand_draws.h"
#include "tests/generator_fx/genfx_fixture.h"
#include "tests/psys/recording_effect.h"

namespace {

using genfx_test::ProcessOf;
using genfx_test::Read;

// A texture generator part with values of its own, as the base writes it.
void WriteTexturePart(QM_IOF_W& w) {
  QM_FallingStars source;
  source.colour.value = 0x00123456;
  source.secondColour.value = 0x00654321;
  source.blendMode.value = 3;
  source.emission.value = 1;
  source.life.value = 150;
  source.rate.value = 20;
  source.size.value = 40;
  source.points.emplace_back(1.0f, 2.0f, 3.0f);
  source.QM_TexParticleGenerator::Save(w);
}

void WriteRegion(QM_IOF_W& w) {
  for (int i = 0; i < 12; ++i) w.WriteFloat(static_cast<float>(i + 1));
}

// The record laid out field by field: fall speed 50, rate 150, direction 270, size 24,
// glow 25, hold 200, fade-in 100, fade-out 150, the region, the texture generator part.
std::vector<BYTE> FallingStarsRecord() {
  QM_IOF_W w;
  WriteClassHeader(w, u"QM_FallingStars", 1);
  for (unsigned int v : {50u, 150u, 270u, 24u, 25u, 200u, 100u, 150u}) w.WriteUInt(v);
  WriteRegion(w);
  WriteTexturePart(w);
  return w.TakeBytes();
}

TEST(FallingStarsRecord, FieldsInTheirOrderTheRegionWithoutHeaderAndTheTexturePart) {
  const std::vector<BYTE> bytes = FallingStarsRecord();
  auto stars = Read<QM_FallingStars>(bytes);
  EXPECT_FLOAT_EQ(stars->fallSpeed.scaled, 400.0f);
  EXPECT_EQ(stars->starRate.value, 150u);
  EXPECT_EQ(stars->fallDirection.value, 270u);
  EXPECT_EQ(stars->starSize.value, 24u);
  EXPECT_FLOAT_EQ(stars->glowFactor.scaled, 2.0f);
  EXPECT_FLOAT_EQ(stars->holdTime.scaled, 2.0f);
  EXPECT_FLOAT_EQ(stars->fadeInTime.scaled, 1.0f);
  EXPECT_FLOAT_EQ(stars->fadeOutTime.scaled, 1.5f);
  EXPECT_EQ(stars->region.corner0.value, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(stars->region.corner3.value, D3DXVECTOR3(10, 11, 12));
  EXPECT_EQ(stars->colour.value, 0x00123456u);
  EXPECT_EQ(stars->secondColour.value, 0x00654321u);
  EXPECT_EQ(stars->blendMode.value, 3);
  EXPECT_EQ(stars->emission.value, 1);
  ASSERT_EQ(stars->points.size(), 1u);
  // The base settings in this class's scales: a sparkle lives 1.5 s, 40 a second per star, a
  // fifth of a star's size.
  EXPECT_FLOAT_EQ(stars->life.scaled, 1.5f);
  EXPECT_FLOAT_EQ(stars->size.scaled, 0.4f);
  // The clone brings the views read without notification up to date: 3 stars a second, and
  // straight down the screen.
  std::unique_ptr<QM_ParticleGenerator> clone(stars->Clone());
  auto& c = static_cast<QM_FallingStars&>(*clone);
  EXPECT_FLOAT_EQ(c.starRate.scaled, 3.0f);
  EXPECT_FLOAT_EQ(c.rate.scaled, 40.0f);
  EXPECT_NEAR(c.fallDirection.direction.x, 0.0f, 1e-6);
  EXPECT_NEAR(c.fallDirection.direction.y, -1.0f, 1e-6);
  EXPECT_TRUE(c.NeedsSceneTexture());
  // Saved again it is the same bytes; every truncation is refused.
  EXPECT_EQ(genfx_test::Saved(*stars), bytes);
  genfx_test::ExpectTruncationsRefused<QM_FallingStars>(bytes);
}

class TestRegionGenerator : public QM_ParticleRctRgnGenerator {
 public:
  QM_ParticleGenerator* Clone() override { return new TestRegionGenerator(*this); }
  void Render(QM_2D_Light*, QM_ParticlesObj*) override {}
};

TEST(FallingStarsRecord, RegionGeneratorPartCarriesItsOwnHeader) {
  QM_IOF_W w;
  WriteClassHeader(w, u"QM_ParticleRctRgnGenerator", 1);
  WriteRegion(w);
  WriteTexturePart(w);
  const std::vector<BYTE> bytes = w.TakeBytes();
  auto g = Read<TestRegionGenerator>(bytes);
  EXPECT_EQ(g->region.corner1.value, D3DXVECTOR3(4, 5, 6));
  EXPECT_EQ(g->region.corner2.value, D3DXVECTOR3(7, 8, 9));
  EXPECT_EQ(g->colour.value, 0x00123456u);
  EXPECT_EQ(genfx_test::Saved(*g), bytes);
  genfx_test::ExpectTruncationsRefused<TestRegionGenerator>(bytes);
}

// Stars over the region (0, 0) - (100, 50) at one a second, flying at 400 px/s.
std::unique_ptr<QM_FallingStars> Sky(unsigned int direction = 270) {
  QM_FallingStars doc;
  doc.region.corner3.value = D3DXVECTOR3(100.0f, 50.0f, 0.0f);
  doc.starRate.Set(50);
  doc.fallSpeed.Set(50);
  doc.fallDirection.Set(direction);
  doc.fadeInTime.Set(100);
  doc.holdTime.Set(200);
  doc.fadeOutTime.Set(100);
  return std::unique_ptr<QM_FallingStars>(static_cast<QM_FallingStars*>(doc.Clone()));
}

TEST(FallingStarsBirth, CountThenYXAngleAndSignOfEachStarFromTheSeed) {
  auto sky = Sky();
  crt::srand(12);
  // Seed 12 draws 77, 5628, 6232, 29052, 1558, 26150, 12947, 29926, 11981: two seconds at one
  // star a second give m = 4 and 77 % 5 = 2 stars.
  sky->MakeStars(2.0f);
  EXPECT_FLOAT_EQ(sky->starRate.lastEmission, 2.0f);
  ASSERT_EQ(sky->points.size(), 2u);
  struct Expected {
    int y, x, angle;
    float spin;
  };
  const Expected expected[] = {{5628, 6232, 29052, 0.8f}, {26150, 12947, 29926, -0.8f}};
  auto it = sky->points.begin();
  for (const Expected& e : expected) {
    const PParticle& star = *it++;
    EXPECT_FLOAT_EQ(star.position.y, static_cast<float>(e.y) / 32767.0f * 50.0f);
    EXPECT_FLOAT_EQ(star.position.x, static_cast<float>(e.x) / 32767.0f * 100.0f);
    EXPECT_EQ(star.position.z, 0.0f);
    EXPECT_FLOAT_EQ(star.channels[kChAngle], static_cast<float>(e.angle) / 32767.0f * 6.2831855f);
    EXPECT_EQ(star.channels[kChOpacity], 0.0f);
    ASSERT_NE(ProcessOf<PSpin>(star), nullptr);
    EXPECT_FLOAT_EQ(ProcessOf<PSpin>(star)->rate, e.spin);  // 1558 even: +; 11981 odd: -
    ASSERT_EQ(star.processes.size(), 5u);
    EXPECT_NE(dynamic_cast<const PAgeConst*>(star.processes[0]), nullptr);
    EXPECT_NE(dynamic_cast<const PKinetic*>(star.processes[1]), nullptr);
    EXPECT_NE(dynamic_cast<const PFade*>(star.processes[2]), nullptr);
    EXPECT_NE(dynamic_cast<const PFade*>(star.processes[4]), nullptr);
  }
  EXPECT_EQ(crt::rand(), test_rand::Draws(12, 10)[9]);  // nine draws were taken
}

TEST(FallingStarsBirth, NoRateNoStarsButOneDrawAFrame) {
  auto sky = Sky();
  sky->starRate.Set(0);
  crt::srand(5);
  sky->MakeStars(3.0f);
  EXPECT_TRUE(sky->points.empty());
  EXPECT_EQ(sky->starRate.lastEmission, 0.0f);
  EXPECT_EQ(crt::rand(), test_rand::Draws(5, 2)[1]);
  // An absurd rate gives at most 32767 stars a frame, and no overflow.
  sky->starRate.SetScale(1.0e30f, 0.0f);
  sky->starRate.Set(4000000000u);
  sky->MakeStars(1.0e9f);
  EXPECT_LE(sky->points.size(), 32767u);
}

TEST(FallingStarsFlight, DirectionSpeedAndSpin) {
  struct Case {
    unsigned int direction;
    float vx, vy;
  };
  const Case cases[] = {{0, 400, 0}, {90, 0, -400}, {270, 0, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    auto sky = Sky(c.direction);
    crt::srand(12);
    sky->MakeStars(2.0f);
    ASSERT_FALSE(sky->points.empty());
    const PKinetic* k = ProcessOf<PKinetic>(sky->points.front());
    ASSERT_NE(k, nullptr);
    EXPECT_NEAR(k->velocity.x, c.vx, 1e-3);
    EXPECT_NEAR(k->velocity.y, c.vy, 1e-3);
    EXPECT_EQ(k->acceleration, PVec3());
  }
}

TEST(FallingStarsFlight, OpacityOverTheLifeOfFadeInHoldAndFadeOut) {
  auto sky = Sky();
  crt::srand(12);
  sky->MakeStars(2.0f);
  sky->points.resize(1);
  struct Row {
    float age, opacity;
  };
  // Fade-in 1 s, hold 2 s, fade-out 1 s, in steps of half a second.
  const Row rows[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 1.0f}, {3.5f, 0.5f}};
  float age = 0.0f;
  for (const Row& r : rows) {
    while (age < r.age) {
      StepParticleList(sky->points, 0.5f);
      age += 0.5f;
    }
    ASSERT_EQ(sky->points.size(), 1u) << r.age;
    EXPECT_NEAR(sky->points.front().channels[kChOpacity], r.opacity, 1e-6) << r.age;
  }
  StepParticleList(sky->points, 0.5f);
  EXPECT_TRUE(sky->points.empty());  // dead at 4 s
}

TEST(FallingStarsTrails, SparklesEvenlyAlongTheStarsPathWithItsOpacity) {
  for (int enabled : {0, 1}) {
    SCOPED_TRACE(enabled);
    auto sky = Sky();
    sky->starRate.Set(0);
    sky->emission.value = enabled;
    sky->rate.Set(5);  // 10 sparkles a second a star
    sky->life.Set(100);
    PParticle star(0.0f, 0.0f, 0.0f);
    star.channels[kChOpacity] = 0.5f;
    star.AddProcess(new PKinetic(PVec3(100.0f, 0.0f, 0.0f), PVec3()));
    sky->points.push_back(std::move(star));
    sky->Update(0.2f, nullptr);  // the star moves to (20, 0); two sparkles are due
    if (enabled == 0) {
      EXPECT_TRUE(sky->particles.empty());
      continue;
    }
    ASSERT_EQ(sky->particles.size(), 2u);
    float x = 20.0f / 3.0f;
    for (const PParticle& p : sky->particles) {
      EXPECT_NEAR(p.position.x, x, 1e-4);
      EXPECT_EQ(p.position.y, 0.0f);
      EXPECT_EQ(p.channels[kChOpacity], 0.5f);
      x += 20.0f / 3.0f;
    }
    EXPECT_EQ(sky->points.front().startPosition, PVec3(20.0f, 0.0f, 0.0f));
  }
}

// ---- drawn ----

class FallingStarsPixels : public genfx_test::GlowPixels {};

// One star 16 px wide at (16, 32), opaque red; its glow three times as wide, blue at half
// opacity; the grey picture (64) under them.
TEST_F(FallingStarsPixels, StarOverItsGlowOverThePicture) {
  QM_FallingStars doc;
  doc.starSize.value = 16;
  doc.glowFactor.Set(50);
  doc.colour.value = 0x000000FF;
  doc.secondColour.value = 0x00FF0000;
  doc.secondColour.transparency.Set(50);  // alpha 127
  QM_FallingStars* g = Make(doc, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  g->points.emplace_back(16.0f, 32.0f, 0.0f);
  g->WriteQuads(live_);
  const d3dtest::Image img = Draw();
  ExpectRgb(img.At(16, 32), 255, 0, 0);   // the star
  ExpectRgb(img.At(34, 32), 64, 64, 191);  // the glow's light added: 64 + 127
  ExpectRgb(img.At(16, 12), 64, 64, 191);
  ExpectRgb(img.At(48, 32), 64, 64, 64);   // beyond the glow
}

// A star (image 0, red 200) and a sparkle (image 1, green 100) overlapping: the sprite mask
// keeps the brighter of each channel where they meet.
TEST_F(FallingStarsPixels, OverlappingSpritesKeepTheBrighterChannel) {
  QM_FallingStars doc;
  doc.starSize.value = 16;
  doc.size.Set(100);  // sparkles as large as the stars
  doc.colour.value = 0x00FFFFFF;
  doc.secondColour.transparency.Set(100);  // no glow
  QM_FallingStars* g = Make(doc, {0xFFC80000u, 0xFF006400u, 0xFFFFFFFFu, 0xFFFFFFFFu});
  g->points.emplace_back(16.0f, 32.0f, 0.0f);
  g->particles.emplace_back(24.0f, 32.0f, 0.0f);
  g->WriteQuads(live_);
  const d3dtest::Image img = Draw();
  ExpectRgb(img.At(12, 32), 200, 0, 0);
  ExpectRgb(img.At(20, 32), 200, 100, 0);
  ExpectRgb(img.At(29, 32), 0, 100, 0);
  ExpectRgb(img.At(40, 32), 64, 64, 64);
}

TEST_F(FallingStarsPixels, FewerImagesLeaveTheirLayersOutAndNoEffectDrawsStraight) {
  QM_FallingStars doc;
  doc.starSize.value = 16;
  doc.glowFactor.Set(50);
  doc.colour.value = 0x000000FF;
  // One image only: the star is drawn, its glow (image 2) is not.
  for (bool withEffect : {true, false}) {
    SCOPED_TRACE(withEffect);
    QM_FallingStars* g = Make(doc, {0xFFFFFFFFu}, withEffect);
    g->points.emplace_back(16.0f, 32.0f, 0.0f);
    g->WriteQuads(live_);
    const d3dtest::Image img = Draw();
    ExpectRgb(img.At(16, 32), 255, 0, 0);
    ExpectRgb(img.At(34, 32), 64, 64, 64);
  }
}

TEST_F(FallingStarsPixels, TechniquesAndTexturesInTheirOrder) {
  QM_FallingStars doc;
  QM_FallingStars* g = Make(doc, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, false);
  auto* rec = new psys_test::RecordingEffect;
  g->effectObject = rec;  // the generator holds the one reference
  g->WriteQuads(live_);
  Draw();
  EXPECT_EQ(rec->With("SetTechnique"),
            (std::vector<std::string>{"SetTechnique BlendMask_Max", "SetTechnique Main"}));
  EXPECT_EQ(rec->With("SetTexture"),
            (std::vector<std::string>{"SetTexture Texture1 tex", "SetTexture Texture1 tex", "SetTexture Texture1 tex",
                                      "SetTexture Texture1 tex", "SetTexture Texture1 tex", "SetTexture Texture2 tex",
                                      "SetTexture Texture3 tex"}));
}

}  // namespace
