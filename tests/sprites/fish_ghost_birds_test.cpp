// Fish, ghosts and birds: their records read through the main registry against the fields'
// layout (every version, every truncation; the old ghost's random timeline), the start values
// from a fixed seed, the turns at the edges, the speed changes on object time, the bird's least
// speeds and the ghost's timeline brightness and re-spawn after a hidden phase.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "crt/msrand.h"
#include "effects/sprites/fish_ghost_birds.h"
#include "effects/sprites/sprite_rules.h"
#include "model/smart_timing.h"
#include "model/timing.h"
#include "tests/common/rand_draws.h"
#include "tests/sprites/sprite_effect_fixture.h"
#include "tests/sprites/sprite_fixture.h"

namespace {

using sprites_test::ExpectEveryVersionReads;
using sprites_test::ExpectSame;
using sprites_test::Fill;
using sprites_test::In;
using sprites_test::kH;
using sprites_test::kW;
using sprites_test::NewSprite;
using sprites_test::OlderSpriteRecord;
using sprites_test::R01;
using sprites_test::ReadRegistered;

using FishGhostBirdsTest = sprites_test::SpriteEffectTest;

// A fish part as documents hold it: its header, A, B, the sprite part.
std::vector<BYTE> FishRecord(float a, float b, const QM_BaseSpriteProp& settings, int spriteVersion) {
  // The readers below get a back as maxSpeedX and b as maxSpeedY.
  return sprites_test::SpeedPartRecord(kFishConstructorClass, a, b, settings, spriteVersion);
}

// A record of a class with no fields of its own over a fish part.
std::vector<BYTE> OverFish(const char16_t* cls, int version, const std::vector<BYTE>& fish) {
  // Only the outer header carries this version. The fish bytes follow whole, with their own class
  // header and their own sprite version, so the two can be varied separately.
  QM_IOF_W w;
  WriteClassHeader(w, cls, version);
  std::vector<BYTE> bytes = w.TakeBytes();
  bytes.insert(bytes.end(), fish.begin(), fish.end());
  return bytes;
}

TEST_F(FishGhostBirdsTest, FishRecordOfEverySpriteVersion) {
  QM_FishConstructor settings;
  Fill(settings);
  // Here v is the version of the sprite part, which comes after the two speeds, so the speeds must
  // read the same for each layout that follows them.
  ExpectEveryVersionReads<QM_FishConstructor>(
      7, [&](int v) { return FishRecord(12.5f, -3.0f, settings, v); },
      [&](const QM_FishConstructor& fish, int) {
        EXPECT_EQ(fish.maxSpeedX, 12.5f);
        EXPECT_EQ(fish.maxSpeedY, -3.0f);
        EXPECT_EQ(fish.spriteCount.value, settings.spriteCount.value);
        EXPECT_EQ(fish.x0, settings.x0);
      });
}

TEST_F(FishGhostBirdsTest, BirdRecordReadsItsFishPart) {
  QM_BirdConstructor settings;
  Fill(settings);
  // Here v is the bird's own version; the fish part inside stays at sprite version 7.
  ExpectEveryVersionReads<QM_BirdConstructor>(
      1, [&](int v) { return OverFish(kBirdConstructorClass, v, FishRecord(70.0f, 20.0f, settings, 7)); },
      [&](const QM_BirdConstructor& bird, int) {
        EXPECT_EQ(bird.maxSpeedX, 70.0f);
        EXPECT_EQ(bird.maxSpeedY, 20.0f);
        QM_FishConstructor fish;
        sprites_test::BytesReader r(FishRecord(70.0f, 20.0f, settings, 7));
        // The same fish bytes are read once more as a plain fish. Load starts behind the class
        // header, so the header is consumed first, and the bird must then match that fish.
        ReadClassHeader(r.ar());
        fish.Load(r.ar(), 1);
        ExpectSame(bird, fish);
      });
  // The reader starts from the fish defaults.
  QM_BirdConstructor bird;
  EXPECT_EQ(bird.maxSpeedX, 80.0f);
  EXPECT_EQ(bird.maxSpeedY, 50.0f);
}

// A ghost has its own defaults: 50 for both speeds, where a bird starts from 80 and 50. Equal
// scale limits give each sprite the same scale, and respawn starts at 0, so no sprite is moved
// until a hidden phase has been seen.
TEST_F(FishGhostBirdsTest, GhostDefaults) {
  QM_GhostConstructor ghost;
  EXPECT_EQ(ghost.maxSpeedX, 50.0f);
  EXPECT_EQ(ghost.maxSpeedY, 50.0f);
  EXPECT_EQ(ghost.pulseSpeed, 0.66f);
  EXPECT_EQ(ghost.Opacity(), 127);
  EXPECT_EQ(ghost.minScale, 1.0f);
  EXPECT_EQ(ghost.maxScale, 1.0f);
  EXPECT_EQ(ghost.timing.clockMode.value, 1);
  EXPECT_EQ(ghost.respawn, 0);
}

TEST_F(FishGhostBirdsTest, GhostRecordsOfBothVersions) {
  QM_GhostConstructor settings;
  Fill(settings);
  // Both versions carry the same bytes behind the outer header, so the version number alone
  // decides whether the timeline is replaced.
  ExpectEveryVersionReads<QM_GhostConstructor>(
      2, [&](int v) { return OverFish(kGhostConstructorClass, v, FishRecord(30.0f, 40.0f, settings, 7)); },
      [&](const QM_GhostConstructor& ghost, int v) {
        EXPECT_EQ(ghost.maxSpeedX, 30.0f);
        EXPECT_EQ(ghost.maxSpeedY, 40.0f);
        // Null when the current timeline is of another kind, which is what version 2 expects.
        auto* random = dynamic_cast<VKI_RandomTimeLine*>(ghost.timing.Current());
        if (v == 1) {
          // Whatever the timing held, an old ghost fades in and out over 1.5 s each.
          ASSERT_NE(random, nullptr);
          EXPECT_EQ(ghost.timing.Kind(), 1);
          EXPECT_EQ(ghost.timing.PerKind(1), random);
          // With hidden and shown spans of zero length, only the two fades are left in the cycle.
          EXPECT_EQ(random->hidden.minimum.value, 0u);
          EXPECT_EQ(random->hidden.maximum.value, 0u);
          EXPECT_EQ(random->shown.minimum.value, 0u);
          EXPECT_EQ(random->shown.maximum.value, 0u);
          // The value counts hundredths of a second: 150 is 1.5 s.
          EXPECT_EQ(random->fadeIn.value, 150u);
          EXPECT_FLOAT_EQ(random->fadeIn.Seconds(), 1.5f);
          EXPECT_EQ(random->fadeOut.value, 150u);
          EXPECT_FLOAT_EQ(random->fadeOut.Seconds(), 1.5f);
        } else {
          EXPECT_EQ(ghost.timing.Kind(), 0);
          EXPECT_EQ(random, nullptr);
        }
      });
}

// Clone returns a base pointer, so the casts prove that the copy kept its derived class. The
// ghost's respawn is set away from its default of 0 to show that it is copied and not reset.
TEST_F(FishGhostBirdsTest, TheCopiesKeepTheirClassAndSpeeds) {
  QM_GhostConstructor ghost;
  ghost.respawn = 1;
  std::unique_ptr<QM_ParticleSystemCtrl> copy(ghost.Clone());
  auto* g = dynamic_cast<QM_GhostConstructor*>(copy.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->respawn, 1);
  EXPECT_EQ(g->maxSpeedX, 50.0f);
  QM_BirdConstructor bird;
  std::unique_ptr<QM_ParticleSystemCtrl> birdCopy(bird.Clone());
  EXPECT_NE(dynamic_cast<QM_BirdConstructor*>(birdCopy.get()), nullptr);
  QM_FishConstructor fish;
  std::unique_ptr<QM_ParticleSystemCtrl> fishCopy(fish.Clone());
  EXPECT_NE(dynamic_cast<QM_FishConstructor*>(fishCopy.get()), nullptr);
}

// ---- Fish ---------------------------------------------------------------------------------------

TEST_F(FishGhostBirdsTest, FishStartValuesFromAFixedSeed) {
  QM_FishConstructor fish;
  fish.x0 = 0.25f;
  fish.x1 = 0.75f;
  fish.spriteSize.value = 40;
  const std::uint32_t seed = 4242;
  // Per sprite: the scale, the pulse's sign, vx, vy, x, y.
  const std::vector<int> d = test_rand::Draws(seed, 24);
  // Seeded once for all four sprites, so sprite k must use draws 6k to 6k + 5. One draw too many
  // or too few would shift every value after it.
  crt::SetRandState(seed);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const int* r = &d[static_cast<std::size_t>(k) * 6];
    auto s = NewSprite(fish);
    const float vx = In(r[2], -80.0f, 80.0f);
    EXPECT_FLOAT_EQ(s->motionB.x, vx);
    EXPECT_FLOAT_EQ(s->motionB.y, In(r[3], -50.0f, 50.0f));
    EXPECT_EQ(s->motionB.z, 0.0f);
    // On the 640 pixel wide area the fractions 0.25 and 0.75 limit x to 160 to 480.
    EXPECT_FLOAT_EQ(s->centre.x, In(r[4], kW * 0.25f, kW * 0.75f));
    EXPECT_FLOAT_EQ(s->centre.y, In(r[5], 0.0f, static_cast<float>(kH)));
    // The shape, mirrored while it swims towards -x.
    EXPECT_EQ(std::fabs(s->halfWidth), 20.0f);
    EXPECT_EQ(s->halfWidth < 0.0f, vx < 0.0f);
  }
  EXPECT_EQ(crt::RandState(), [&] {
    crt::SetRandState(seed);
    for (int i = 0; i < 24; ++i) crt::rand();
    return crt::RandState();
  }());
}

// Position, velocity and facing go in; velocity and facing are expected out. The half width is
// signed, and its sign is the way the sprite faces, so a sideways turn flips vx and hw together.
struct TurnCase {
  const char* what;
  float x, y;    // centre after the step
  float vx, vy;  // velocity before
  float hw;      // half width before
  float wantVx, wantVy, wantHw;
  bool dumped;
};

// The edges follow two rules. Sideways the fish turns only when wholly outside: at x = -15 its
// right side is still at 5 and it swims on, at -21 it is at -1 and it turns. Vertically, crossing
// the edge is enough: y = 9 puts the top at -1, and y = 471 puts the bottom at 481 of 480.
TEST_F(FishGhostBirdsTest, TurnsAtTheEdges) {
  // Area 640 x 480, sprite 20 x 10 half sizes, no time passes.
  const TurnCase cases[] = {
      {"inside", 300, 200, -5, 5, -20, -5, 5, -20, false},
      {"partly out left", -15, 200, -5, 5, -20, -5, 5, -20, false},
      {"wholly out left", -21, 200, -5, 5, -20, 5, 5, 20, true},
      {"wholly out right", 661, 200, 5, 5, 20, -5, 5, -20, true},
      {"edge over the top", 300, 9, 5, -5, 20, 5, 5, 20, true},
      {"edge over the bottom", 300, 471, 5, 5, 20, 5, -5, 20, true},
      {"corner", -21, 9, -5, -5, -20, 5, 5, 20, true},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new controller for each case keeps one turn's dump frame request out of the next.
    QM_FishConstructor fish;
    SpriteRecord s(fish);
    s.centre = D3DXVECTOR3(c.x, c.y, 0.0f);
    s.motionB = D3DXVECTOR3(c.vx, c.vy, 0.0f);
    s.halfWidth = c.hw;
    s.halfHeight = 10.0f;
    fish.UpdateSprite(&s);  // dt 0, object time 0: no speed change
    EXPECT_EQ(s.motionB.x, c.wantVx);
    EXPECT_EQ(s.motionB.y, c.wantVy);
    EXPECT_EQ(s.halfWidth, c.wantHw);
    EXPECT_EQ(fish.NeedsNewDumpFrame(nullptr), c.dumped);
  }
}

TEST_F(FishGhostBirdsTest, SpeedChangesRunOnObjectTime) {
  QM_FishConstructor fish;
  fish.speed.value = 200;  // a fast view clock does not make the changes come sooner
  SpriteRecord s(fish);
  s.centre = D3DXVECTOR3(300.0f, 200.0f, 0.0f);
  s.motionB = D3DXVECTOR3(-10.0f, 3.0f, 0.0f);
  s.halfWidth = -20.0f;
  s.halfHeight = 10.0f;
  // An even draw: no change, but the timer moves on.
  std::uint32_t seed = test_rand::SeedWithFirstDraw(false);
  crt::SetRandState(seed);
  // 0.9 is too soon after the timer's 0, so nothing may happen yet.
  fish.AdvanceClock(0.9f);
  fish.UpdateSprite(&s);
  EXPECT_EQ(s.state.timer, 0.0f);
  // The unchanged state shows that not even the deciding draw was made.
  EXPECT_EQ(crt::RandState(), seed);
  fish.AdvanceClock(1.05f);
  fish.UpdateSprite(&s);
  // The timer takes the object time itself, so the next wait is counted from 1.05.
  EXPECT_EQ(s.state.timer, 1.05f);
  EXPECT_EQ(s.motionB.y, 3.0f);
  EXPECT_FALSE(fish.NeedsNewDumpFrame(nullptr));
  // An odd draw: a new magnitude keeping the direction, a new vy.
  seed = test_rand::SeedWithFirstDraw(true);
  const std::vector<int> d = test_rand::Draws(seed, 3);
  crt::SetRandState(seed);
  fish.AdvanceClock(2.1f);
  fish.UpdateSprite(&s);
  EXPECT_EQ(s.state.timer, 2.1f);
  // d[0] is the odd draw that allows the change, d[1] gives the new size and d[2] the new vy. The
  // fish was swimming towards -x, so the size is applied with a minus sign whatever sign was
  // drawn.
  EXPECT_FLOAT_EQ(s.motionB.x, -std::fabs(In(d[1], -80.0f, 80.0f)));
  EXPECT_FLOAT_EQ(s.motionB.y, In(d[2], -50.0f, 50.0f));
  EXPECT_TRUE(fish.NeedsNewDumpFrame(nullptr));
}

// ---- Birds --------------------------------------------------------------------------------------

TEST_F(FishGhostBirdsTest, BirdLeastYSpeedTable) {
  const float B = 50.0f;
  struct Case {
    float vy, want;
  };
  // A speed smaller in size than 0.7 B becomes 0.7 B + vy * 3 / 7, which maps -0.7 B to 0.7 B onto
  // 0.4 B to B and so always points to +y. For -0.6 B that is 35 - 12.857 = 22.143, or 0.4428571
  // B. At 0.7 B and above the speed is kept with its sign; remapping the limit itself would have
  // given B.
  const Case cases[] = {
      {-0.6f * B, 0.4428571f * B},
      {0.69f * B, 0.9957143f * B},
      {0.0f, 0.7f * B},
      {0.7f * B, 0.7f * B},
      {-0.7f * B, -0.7f * B},
      {-0.9f * B, -0.9f * B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vy);
    QM_BirdConstructor bird;
    SpriteRecord s(bird);
    s.centre = D3DXVECTOR3(300.0f, 200.0f, 0.0f);
    // vx is already at its maximum, so the least x speed rule stays out of this test.
    s.motionB = D3DXVECTOR3(80.0f, c.vy, 0.0f);
    s.halfWidth = 20.0f;
    s.halfHeight = 10.0f;
    bird.UpdateSprite(&s);
    EXPECT_NEAR(s.motionB.y, c.want, 1e-4f);
    EXPECT_EQ(s.motionB.x, 80.0f);
  }
}

// The least x speed is 0.7 of the maximum, 56 of 80. Each of these slower values is replaced by a
// draw from 56 to 80 that keeps its sign, and 0 counts as moving to the right.
TEST_F(FishGhostBirdsTest, BirdLeastXSpeedKeepsTheDirection) {
  for (float vx : {-10.0f, 10.0f, 0.0f}) {
    SCOPED_TRACE(vx);
    QM_BirdConstructor bird;
    SpriteRecord s(bird);
    s.centre = D3DXVECTOR3(300.0f, 200.0f, 0.0f);
    // 45 is above the least y speed of 35, so vy needs no correction.
    s.motionB = D3DXVECTOR3(vx, 45.0f, 0.0f);
    s.halfWidth = 20.0f;
    s.halfHeight = 10.0f;
    const std::uint32_t seed = 777;
    const int draw = test_rand::Draws(seed, 1)[0];
    crt::SetRandState(seed);
    bird.UpdateSprite(&s);
    EXPECT_FLOAT_EQ(s.motionB.x, std::copysign(In(draw, 56.0f, 80.0f), vx));
  }
}

// ---- Ghosts -------------------------------------------------------------------------------------

TEST_F(FishGhostBirdsTest, ContinuousGhostIsNeverMovedAndFullyBright) {
  QM_GhostConstructor ghost;
  crt::SetRandState(9);
  auto s = NewSprite(ghost);
  // The start value is only a draw; the first update replaces it with the timeline's brightness.
  EXPECT_GE(s->brightness, 0.0f);
  for (int i = 1; i <= 5; ++i) {
    // With no velocity, a change of centre could only come from a re-spawn. The clock goes no
    // further than 0.5 s, too early for a speed change to set a new velocity.
    s->motionB = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 at = s->centre;
    ghost.AdvanceClock(0.1f * static_cast<float>(i));
    ghost.UpdateSprite(s.get());
    EXPECT_EQ(s->centre, at);
    EXPECT_EQ(s->brightness, 1.0f);
    // Full brightness leaves the ghost's default opacity of 127 as it is.
    EXPECT_EQ(s->colour >> 24, 127u);
  }
}

// The respawn flag belongs to the controller and is shared by its sprites. An update during a
// hidden phase sets it, and the first update after that phase uses it up, so the order of the
// UpdateSprite calls decides which sprite moves.
TEST_F(FishGhostBirdsTest, OnlyTheFirstSpriteAfterAHiddenPhaseIsMoved) {
  QM_GhostConstructor ghost;
  // The test keeps this pointer to set the phase and the value by hand.
  auto* timeline = new VKI_Timing;
  ghost.timing.SetTimeline(timeline);
  crt::SetRandState(31);
  auto a = NewSprite(ghost);
  auto b = NewSprite(ghost);
  auto still = [](SpriteRecord& s) { s.motionB = D3DXVECTOR3(0.0f, 0.0f, 0.0f); };
  timeline->state = kTimelineHidden;
  timeline->value = 0.0f;
  still(*a);
  still(*b);
  const D3DXVECTOR3 atA = a->centre;
  const D3DXVECTOR3 atB = b->centre;
  ghost.UpdateSprite(a.get());
  ghost.UpdateSprite(b.get());
  EXPECT_EQ(ghost.respawn, 1);
  EXPECT_EQ(a->brightness, 0.0f);
  EXPECT_EQ(a->colour >> 24, 0u);
  timeline->state = kTimelineFadingIn;
  timeline->value = 0.5f;
  // The first sprite updated: a fish start (vx, vy, x, y) and a brightness draw, then the
  // brightness is the timeline's.
  const std::uint32_t seed = crt::RandState();
  const std::vector<int> d = test_rand::Draws(seed, 5);
  ghost.UpdateSprite(a.get());
  EXPECT_EQ(ghost.respawn, 0);
  // The velocity takes the first two draws, so the position comes from the third and fourth. No
  // time passes in this update, so the sprite is still exactly at the drawn point.
  EXPECT_FLOAT_EQ(a->centre.x, In(d[2], 0.0f, static_cast<float>(kW)));
  EXPECT_FLOAT_EQ(a->centre.y, In(d[3], 0.0f, static_cast<float>(kH)));
  EXPECT_NE(a->centre, atA);
  EXPECT_EQ(a->brightness, 0.5f);
  // Half of the opacity 127 is 63.5, cut to 63.
  EXPECT_EQ(a->colour >> 24, 63u);
  EXPECT_TRUE(ghost.NeedsNewDumpFrame(nullptr));
  ghost.UpdateSprite(b.get());
  // The flag is already cleared, so this sprite keeps its place and only takes the new brightness.
  EXPECT_EQ(b->centre, atB);
  EXPECT_EQ(b->brightness, 0.5f);
}

}  // namespace
