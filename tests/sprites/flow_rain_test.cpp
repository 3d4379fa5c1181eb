// The flow and the rain: the direction and cross vectors for a table of angles (derived by the
// copy the live object runs on), the records of every version through the main registry, each
// edge mode on a sprite crossing the edge with its fade and pause, the count drawn while the
// timeline fades, the wobble's change, the orientation modes, and the rain's drops.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "crt/msrand.h"
#include "effects/sprites/flow_sprites.h"
#include "effects/sprites/sprite_rules.h"
#include "model/timing.h"
#include "tests/common/rand_draws.h"
#include "tests/sprites/sprite_effect_fixture.h"
#include "tests/sprites/sprite_fixture.h"

namespace {

using sprites_test::ExpectEveryVersionReads;
using sprites_test::Fill;
using sprites_test::In;
using sprites_test::kH;
using sprites_test::kW;
using sprites_test::NewSprite;
using sprites_test::OlderSpriteRecord;
using sprites_test::R01;
using sprites_test::ReadRegistered;

// The flow turned to the angle (notified, so that the vectors follow the current speed).
void Aim(QM_FlowConstructor& f, unsigned int angle) {
  f.directionAngle.value = angle + 1;
  f.directionAngle.Set(angle);
}

using FlowRainTest = sprites_test::SpriteEffectTest;

// ---- Direction --------------------------------------------------------------------------------

struct DirectionCase {
  unsigned int angle;
  float flowX, flowY;  // per unit of speed
  float crossX, crossY;
};

TEST_F(FlowRainTest, DirectionAndCrossVectorsTable) {
  const float h = std::sqrt(0.5f);
  const DirectionCase cases[] = {
      {0, 1.0f, 0.0f, 0.0f, 1.0f},     // to the right
      {90, 0.0f, -1.0f, 1.0f, 0.0f},   // up the screen
      {180, -1.0f, 0.0f, 0.0f, -1.0f},
      {270, 0.0f, 1.0f, -1.0f, 0.0f},  // down the screen
      {45, h, -h, h, h},
      {315, h, h, -h, h},
      {400, std::cos(0.6981317f), -std::sin(0.6981317f), std::sin(0.6981317f), std::cos(0.6981317f)},  // as 40
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.angle);
    // Read without notification, the document object keeps the vectors of its defaults; the
    // copy derives them.
    QM_FlowConstructor doc;
    doc.speed = 150.0f;
    doc.directionAngle.value = c.angle;
    EXPECT_EQ(doc.flowVector.x, 0.0f);
    std::unique_ptr<QM_ParticleSystemCtrl> copy(doc.Clone());
    const auto& flow = static_cast<const QM_FlowConstructor&>(*copy);
    EXPECT_NEAR(flow.flowVector.x, 150.0f * c.flowX, 1e-3);
    EXPECT_NEAR(flow.flowVector.y, 150.0f * c.flowY, 1e-3);
    EXPECT_NEAR(flow.crossAxis.x, c.crossX, 1e-5);
    EXPECT_NEAR(flow.crossAxis.y, c.crossY, 1e-5);
    // A change of the angle notifies its control.
    Aim(doc, c.angle);
    EXPECT_NEAR(doc.flowVector.y, 150.0f * c.flowY, 1e-3);
  }
}

// ---- Records ----------------------------------------------------------------------------------

void FillFlow(QM_FlowConstructor& f) {
  Fill(f);
  f.directionAngle.value = 300;
  f.wobbleAmplitude.value = 7;
  f.wobbleRate.value = 3;
  f.speed = 85.5f;
  f.orientation.value = 2;
  for (int e = 0; e < 4; ++e) {
    QM_BoundControl& b = f.edges[e];
    b.mode.value = e % 3;
    b.fadeOutTime.value = 100u + static_cast<unsigned>(e);
    b.fadeInTime.value = 200u + static_cast<unsigned>(e);
    b.pauseMin.value = 300u + static_cast<unsigned>(e);
    b.pauseMax.value = 400u + static_cast<unsigned>(e);
  }
}

// A flow part as documents of the version hold it: its header, its fields, the sprite part.
std::vector<BYTE> FlowPart(const QM_FlowConstructor& f, int version, int turnedValue = 1) {
  QM_IOF_W w;
  WriteClassHeader(w, kFlowConstructorClass, version);
  w.WriteUInt(f.directionAngle.value);
  w.WriteUInt(f.wobbleAmplitude.value);
  w.WriteUInt(f.wobbleRate.value);
  w.WriteFloat(f.speed);
  if (version == 2) w.WriteInt(turnedValue);
  if (version >= 3) w.WriteInt(f.orientation.value);
  if (version >= 4) {
    for (const QM_BoundControl& b : f.edges) {
      WriteClassHeader(w, kBoundControlClass, 1);
      w.WriteInt(b.mode.value);
      w.WriteUInt(b.fadeOutTime.value);
      w.WriteUInt(b.fadeInTime.value);
      w.WriteUInt(b.pauseMin.value);
      w.WriteUInt(b.pauseMax.value);
    }
  }
  std::vector<BYTE> bytes = w.TakeBytes();
  const std::vector<BYTE> part = OlderSpriteRecord(f, 7);
  bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

std::vector<BYTE> RainRecord(const QM_FlowConstructor& f, int flowVersion, int turnedValue = 1) {
  QM_IOF_W w;
  WriteClassHeader(w, kRainConstructorClass, 1);
  std::vector<BYTE> bytes = w.TakeBytes();
  const std::vector<BYTE> part = FlowPart(f, flowVersion, turnedValue);
  bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

void ExpectFlowFields(const QM_FlowConstructor& read, const QM_FlowConstructor& written, int version,
                      int defaultOrientation) {
  EXPECT_EQ(read.directionAngle.value, written.directionAngle.value);
  EXPECT_EQ(read.wobbleAmplitude.value, written.wobbleAmplitude.value);
  EXPECT_EQ(read.wobbleRate.value, written.wobbleRate.value);
  EXPECT_EQ(read.speed, written.speed);
  if (version >= 3) {
    EXPECT_EQ(read.orientation.value, written.orientation.value);
  } else if (version == 1) {
    EXPECT_EQ(read.orientation.value, defaultOrientation);
  }
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const QM_BoundControl& b = read.edges[e];
    EXPECT_EQ(b.edge, e);
    // Before version 4, four wrapping edges with no times.
    const QM_BoundControl none;
    const QM_BoundControl& expected = version >= 4 ? written.edges[e] : none;
    EXPECT_EQ(b.mode.value, expected.mode.value);
    EXPECT_EQ(b.fadeOutTime.value, expected.fadeOutTime.value);
    EXPECT_EQ(b.fadeInTime.value, expected.fadeInTime.value);
    EXPECT_EQ(b.pauseMin.value, expected.pauseMin.value);
    EXPECT_EQ(b.pauseMax.value, expected.pauseMax.value);
  }
  EXPECT_EQ(read.spriteCount.value, written.spriteCount.value);
  EXPECT_EQ(read.spriteImage.value, written.spriteImage.value);
  EXPECT_EQ(read.spriteSpeed.value, written.spriteSpeed.value);
}

TEST_F(FlowRainTest, FlowRecordsOfEveryVersion) {
  QM_FlowConstructor written;
  FillFlow(written);
  ExpectEveryVersionReads<QM_FlowConstructor>(
      4, [&](int v) { return FlowPart(written, v); },
      [&](const QM_FlowConstructor& flow, int v) {
        ExpectFlowFields(flow, written, v, 0);
        if (v == 2) {
          EXPECT_EQ(flow.orientation.value, 1);
        }
      });
}

TEST_F(FlowRainTest, RainRecordsOverEveryFlowVersion) {
  QM_FlowConstructor written;
  FillFlow(written);
  // A version-1 rain keeps its turned drops.
  ExpectEveryVersionReads<QM_RainConstructor>(
      4, [&](int v) { return RainRecord(written, v); },
      [&](const QM_RainConstructor& rain, int v) { ExpectFlowFields(rain, written, v, 1); });
}

TEST_F(FlowRainTest, VersionTwoTurnsTheSpritesForAnyValueButZero) {
  QM_FlowConstructor written;
  FillFlow(written);
  for (int value : {0, 1, 5, -3}) {
    SCOPED_TRACE(value);
    auto rain = ReadRegistered<QM_RainConstructor>(RainRecord(written, 2, value));
    ASSERT_NE(rain, nullptr);
    EXPECT_EQ(rain->orientation.value, value != 0 ? 1 : 0);
  }
}

TEST_F(FlowRainTest, TheRegistryHoldsBothClasses) {
  EXPECT_EQ(ReaderRegistry().count(kFlowConstructorClass), 1u);
  EXPECT_EQ(ReaderRegistry().count(kRainConstructorClass), 1u);
}

TEST_F(FlowRainTest, CopiesKeepTheSettingsAndBindTheirOwnEdges) {
  QM_RainConstructor doc;
  FillFlow(doc);
  std::unique_ptr<QM_ParticleSystemCtrl> copy(doc.Clone());
  auto* rain = dynamic_cast<QM_RainConstructor*>(copy.get());
  ASSERT_NE(rain, nullptr);
  ExpectFlowFields(*rain, doc, 4, 1);
  EXPECT_EQ(rain->orientation.value, 2);
  EXPECT_FLOAT_EQ(rain->wobbleAmplitude.scaled, 21.0f);  // 7 x 3, derived by the copy
  EXPECT_FLOAT_EQ(rain->wobbleRate.scaled, 0.75f);
  for (const QM_BoundControl& b : rain->edges) {
    EXPECT_EQ(b.leaving.owner, rain);
    EXPECT_EQ(b.crossing.owner, rain);
  }
  for (int k = 0; k < 16; ++k) EXPECT_EQ(rain->turnMatrix.m[k / 4][k % 4], doc.turnMatrix.m[k / 4][k % 4]);
}

TEST_F(FlowRainTest, RainDefaults) {
  QM_RainConstructor rain;
  EXPECT_EQ(rain.directionAngle.value, 270u);
  EXPECT_EQ(rain.wobbleAmplitude.value, 0u);
  EXPECT_EQ(rain.speed, 2000.0f);
  EXPECT_EQ(rain.minScale, 0.5f);
  EXPECT_EQ(rain.maxScale, 1.0f);
  EXPECT_EQ(rain.orientation.value, 1);
  EXPECT_NEAR(rain.flowVector.y, 2000.0f, 1e-2);
  const QM_FlowConstructor flow;
  EXPECT_EQ(flow.directionAngle.value, 0u);
  EXPECT_EQ(flow.orientation.value, 0);
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(flow.edges[e].edge, e);
    EXPECT_EQ(flow.edges[e].mode.value, kBoundWrap);
  }
}

// ---- Edges ------------------------------------------------------------------------------------

// A flow of 20-pixel sprites over the whole screen, along the angle at 100 px/s, and one
// sprite of it at the place; frames of 0.1 s.
class EdgeRun {
 public:
  EdgeRun(unsigned int angle, int edge, int mode, unsigned int fadeOut, unsigned int fadeIn, unsigned int pause) {
    flow.spriteSize.value = 20;
    flow.speed = 100.0f;
    Aim(flow, angle);
    QM_BoundControl& b = flow.edges[edge];
    b.mode.value = mode;
    b.fadeOutTime.value = fadeOut;
    b.fadeInTime.value = fadeIn;
    b.pauseMin.value = pause;
    b.pauseMax.value = pause;
    sprite = NewSprite(flow);
    sprite->motionB.z = 0.0f;  // no wobble
  }
  void Frame() {
    time += 0.1f;
    flow.AdvanceClock(time);
    flow.UpdateSprite(sprite.get());
  }
  QM_FlowConstructor flow;
  std::unique_ptr<SpriteRecord> sprite;
  float time = 0.0f;
};

TEST_F(FlowRainTest, WrapFadesOutPausesAndComesBackAtTheOppositeEdge) {
  // Down the screen; no fades, a pause of 0.45 s.
  EdgeRun run(270, kEdgeBottom, kBoundWrap, 0, 0, 450);
  SpriteRecord& s = *run.sprite;
  s.centre = D3DXVECTOR3(300.0f, 495.0f, 0.0f);
  run.Frame();  // wholly below: the bottom holds it
  EXPECT_FLOAT_EQ(s.centre.y, 505.0f);
  EXPECT_EQ(s.state.edge, kEdgeBottom);
  EXPECT_EQ(s.brightness, 1.0f);
  run.Frame();  // faded out at once
  EXPECT_EQ(s.brightness, 0.0f);
  EXPECT_EQ(s.colour >> 24, 0u);
  run.Frame();  // the pause starts
  EXPECT_EQ(s.state.edge, -1);
  EXPECT_EQ(s.state.paused, 1);
  EXPECT_FLOAT_EQ(s.state.waitEnd, run.flow.localTime + 0.45f);
  const float y = s.centre.y;
  const std::vector<int> d = test_rand::Draws(crt::RandState(), 1);
  run.Frame();  // re-spawned just above the top at a random x, not moving
  EXPECT_EQ(s.state.edge, kEdgeBottom);
  EXPECT_EQ(s.state.waiting, 1);
  EXPECT_FLOAT_EQ(s.centre.y, 0.0f - 10.0f + 1.0f);
  EXPECT_FLOAT_EQ(s.centre.x, In(d[0], 0.0f, kW));
  EXPECT_NE(y, s.centre.y);
  EXPECT_TRUE(run.flow.NeedsNewDumpFrame(nullptr));  // a paused sprite asks for a new frame
  for (int i = 0; i < 4; ++i) {
    run.Frame();
    EXPECT_EQ(s.state.paused, 1) << i;
    EXPECT_FLOAT_EQ(s.centre.y, -9.0f);
  }
  run.Frame();  // the pause is over: faded in at once
  EXPECT_EQ(s.state.paused, 0);
  EXPECT_EQ(s.brightness, 1.0f);
  EXPECT_EQ(s.state.edge, kEdgeBottom);
  run.Frame();  // moving again, released
  EXPECT_NEAR(s.centre.y, 1.0f, 1e-4);
  EXPECT_EQ(s.state.edge, -1);
  EXPECT_EQ(s.state.waiting, 0);
}

TEST_F(FlowRainTest, WrapFadesOverItsTimes) {
  // Fade-out 200 ms and fade-in 400 ms: half and a quarter of the way per 0.1 s frame.
  EdgeRun run(0, kEdgeRight, kBoundWrap, 200, 400, 0);
  SpriteRecord& s = *run.sprite;
  s.centre = D3DXVECTOR3(655.0f, 200.0f, 0.0f);
  run.Frame();
  EXPECT_EQ(s.state.edge, kEdgeRight);
  run.Frame();
  EXPECT_FLOAT_EQ(s.brightness, 0.5f);
  run.Frame();
  EXPECT_FLOAT_EQ(s.brightness, 0.0f);
  run.Frame();  // the pause of 0
  run.Frame();  // re-spawned left of the area
  EXPECT_FLOAT_EQ(s.centre.x, 0.0f - 10.0f + 1.0f);
  std::vector<float> fades;
  for (int i = 0; i < 5; ++i) {
    run.Frame();
    fades.push_back(s.brightness);
  }
  ASSERT_EQ(fades.size(), 5u);
  EXPECT_FLOAT_EQ(fades[0], 0.25f);
  EXPECT_FLOAT_EQ(fades[1], 0.5f);
  EXPECT_FLOAT_EQ(fades[3], 1.0f);
  EXPECT_EQ(s.state.edge, -1);
}

struct WrapEdgeCase {
  unsigned int angle;
  int edge;
  float startX, startY;
  bool respawnX;  // the re-spawn fixes x (left and right) or y
  float respawnAt;
};

TEST_F(FlowRainTest, WrapReSpawnsAtTheOppositeEdgeTable) {
  const WrapEdgeCase cases[] = {
      {90, kEdgeTop, 300.0f, -15.0f, false, 10.0f + kH - 1.0f},
      {270, kEdgeBottom, 300.0f, kH + 15.0f, false, -10.0f + 1.0f},
      {180, kEdgeLeft, -15.0f, 200.0f, true, 10.0f + kW - 1.0f},
      {0, kEdgeRight, kW + 15.0f, 200.0f, true, -10.0f + 1.0f},
  };
  for (const WrapEdgeCase& c : cases) {
    SCOPED_TRACE(c.edge);
    EdgeRun run(c.angle, c.edge, kBoundWrap, 0, 0, 0);
    run.sprite->centre = D3DXVECTOR3(c.startX, c.startY, 0.0f);
    for (int i = 0; i < 4; ++i) run.Frame();
    EXPECT_EQ(run.sprite->state.waiting, 1);
    EXPECT_FLOAT_EQ(c.respawnX ? run.sprite->centre.x : run.sprite->centre.y, c.respawnAt);
    const float other = c.respawnX ? run.sprite->centre.y : run.sprite->centre.x;
    EXPECT_GE(other, 0.0f);
    EXPECT_LE(other, c.respawnX ? kH : kW);
  }
}

TEST_F(FlowRainTest, BounceTurnsTheSpriteBackAsSoonAsItCrosses) {
  EdgeRun run(270, kEdgeBottom, kBoundBounce, 0, 0, 0);
  SpriteRecord& s = *run.sprite;
  s.centre = D3DXVECTOR3(300.0f, 465.0f, 0.0f);
  run.Frame();  // reaches over the edge: turned back
  EXPECT_FLOAT_EQ(s.centre.y, 475.0f);
  EXPECT_EQ(s.motionA.y, -1.0f);
  EXPECT_EQ(s.motionA.x, 1.0f);
  EXPECT_EQ(s.state.edge, kEdgeBottom);
  run.Frame();  // back up and inside: released
  EXPECT_FLOAT_EQ(s.centre.y, 465.0f);
  EXPECT_EQ(s.state.edge, -1);
  run.Frame();
  EXPECT_FLOAT_EQ(s.centre.y, 455.0f);
  EXPECT_EQ(s.brightness, 1.0f);
  // Across the left and right edges the x multiplier turns.
  EdgeRun side(180, kEdgeLeft, kBoundBounce, 0, 0, 0);
  side.sprite->centre = D3DXVECTOR3(15.0f, 200.0f, 0.0f);
  side.Frame();
  EXPECT_EQ(side.sprite->motionA.x, -1.0f);
  EXPECT_EQ(side.sprite->motionA.y, 1.0f);
}

TEST_F(FlowRainTest, LeaveAndReturnWaitsOutsideForThePause) {
  EdgeRun run(270, kEdgeBottom, kBoundLeaveAndReturn, 0, 0, 450);
  SpriteRecord& s = *run.sprite;
  s.centre = D3DXVECTOR3(300.0f, 485.0f, 0.0f);
  run.Frame();  // wholly outside now: turned back and paused
  EXPECT_FLOAT_EQ(s.centre.y, 495.0f);
  EXPECT_EQ(s.motionA.y, -1.0f);
  EXPECT_EQ(s.state.paused, 1);
  EXPECT_EQ(s.state.edge, kEdgeBottom);
  for (int i = 0; i < 4; ++i) {
    run.Frame();  // held just outside
    EXPECT_FLOAT_EQ(s.centre.y, 489.0f) << i;
    EXPECT_EQ(s.state.paused, 1) << i;
  }
  run.Frame();  // the pause is over: no longer wholly outside, released
  EXPECT_EQ(s.state.paused, 0);
  EXPECT_EQ(s.state.edge, -1);
  run.Frame();  // and coming back in
  EXPECT_FLOAT_EQ(s.centre.y, 479.0f);
  EXPECT_EQ(s.brightness, 1.0f);
}

TEST_F(FlowRainTest, OnlyOneEdgeHoldsASprite) {
  // A sprite beyond the bottom-right corner: the bottom (asked before the right) takes it.
  EdgeRun run(315, kEdgeBottom, kBoundWrap, 0, 0, 0);
  run.flow.edges[kEdgeRight].mode.value = kBoundBounce;
  SpriteRecord& s = *run.sprite;
  s.centre = D3DXVECTOR3(kW + 15.0f, kH + 15.0f, 0.0f);
  run.Frame();
  EXPECT_EQ(s.state.edge, kEdgeBottom);
  EXPECT_EQ(s.motionA.x, 1.0f);  // the right edge did not bounce it
}

// ---- Counts, wobble, orientation --------------------------------------------------------------

struct CountCase {
  unsigned int count;
  float timeline;
  int drawn;
};

TEST_F(FlowRainTest, SpriteCountFollowsTheTimelineTable) {
  const CountCase cases[] = {
      {1, 0.0f, 1}, {10, 0.55f, 5}, {10, 0.0f, 0}, {10, 1.0f, 10}, {0, 1.0f, 0}, {2, 0.5f, 1},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " " << c.timeline);
    QM_RainConstructor rain;
    rain.spriteCount.value = c.count;
    auto* t = new VKI_Timing;
    t->value = c.timeline;
    rain.timing.SetTimeline(t);
    EXPECT_EQ(rain.GetSpriteCount(), c.drawn);
  }
}

TEST_F(FlowRainTest, WobbleChangesOnlyAtItsRate) {
  // Wobble 10 (30 px/s sideways at factor 1) with a rate of 0: the factor never changes.
  QM_FlowConstructor flow;
  flow.speed = 100.0f;
  Aim(flow, 0);
  flow.wobbleAmplitude.Set(10u);
  auto s = NewSprite(flow);
  s->motionB.z = 0.5f;
  s->centre = D3DXVECTOR3(300.0f, 200.0f, 0.0f);
  float t = 0.0f;
  for (int i = 0; i < 30; ++i) {
    t += 0.1f;
    flow.AdvanceClock(t);
    const std::uint32_t before = crt::RandState();
    flow.UpdateSprite(s.get());
    EXPECT_EQ(crt::RandState(), before);
  }
  EXPECT_EQ(s->motionB.z, 0.5f);
  // Along +x at 100 px/s, 15 px/s down the cross axis (0, 1): after 3 s.
  EXPECT_NEAR(s->centre.x, 600.0f, 1e-2);
  EXPECT_NEAR(s->centre.y, 245.0f, 1e-2);
  // A rate of 4: a chance every second.
  flow.wobbleRate.Set(4u);
  t += 0.1f;
  flow.AdvanceClock(t);
  const std::vector<int> d = test_rand::Draws(crt::RandState(), 2);
  flow.UpdateSprite(s.get());
  EXPECT_FLOAT_EQ(s->state.timer, flow.localTime);
  EXPECT_FLOAT_EQ(s->motionB.z, (d[0] & 1) ? In(d[1], -1.0f, 1.0f) : 0.5f);
  t += 0.5f;
  flow.AdvanceClock(t);
  const std::uint32_t before = crt::RandState();
  flow.UpdateSprite(s.get());
  EXPECT_EQ(crt::RandState(), before);  // not a second yet
}

TEST_F(FlowRainTest, OrientationModesTurnOrMirrorTheSprite) {
  QM_FlowConstructor flow;
  flow.speed = 100.0f;
  Aim(flow, 135);  // up and to the left
  flow.orientation.value = 1;
  auto turned = NewSprite(flow);
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(turned->axisA.x, -h, 1e-5);
  EXPECT_NEAR(turned->axisA.y, -h, 1e-5);
  EXPECT_NEAR(turned->axisB.x, h, 1e-5);
  EXPECT_NEAR(turned->axisB.y, -h, 1e-5);
  flow.orientation.value = 2;  // mirrored by the sign of the x motion
  auto mirrored = NewSprite(flow);
  mirrored->motionB.z = 0.0f;
  flow.AdvanceClock(0.1f);
  flow.UpdateSprite(mirrored.get());
  EXPECT_EQ(mirrored->axisA, D3DXVECTOR3(-1.0f, 0.0f, 0.0f));
  EXPECT_EQ(mirrored->axisB, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
  flow.orientation.value = 3;  // by the sign of the y motion (up: negative)
  flow.UpdateSprite(mirrored.get());
  EXPECT_EQ(mirrored->axisA, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(mirrored->axisB, D3DXVECTOR3(0.0f, -1.0f, 0.0f));
}

// ---- Rain -------------------------------------------------------------------------------------

TEST_F(FlowRainTest, RainStartValuesFromAFixedSeed) {
  QM_RainConstructor rain;
  rain.pulseSpeed = 1.0f;
  const std::uint32_t seed = 999;
  // Per drop: the scale, the pulse's sign, the wobble factor, x, y, the brightness.
  const std::vector<int> d = test_rand::Draws(seed, 12);
  crt::SetRandState(seed);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const int* r = &d[static_cast<std::size_t>(k) * 6];
    auto s = NewSprite(rain);
    EXPECT_FLOAT_EQ(s->scale, 0.5f + R01(r[0]) * 0.5f);
    EXPECT_EQ(s->pulseSpeed, (r[1] & 1) ? -1.0f : 1.0f);
    EXPECT_FLOAT_EQ(s->motionB.z, In(r[2], -1.0f, 1.0f));
    EXPECT_FLOAT_EQ(s->centre.x, In(r[3], 0.0f, kW));
    EXPECT_FLOAT_EQ(s->centre.y, In(r[4], 0.0f, kH));
    EXPECT_FLOAT_EQ(s->brightness, R01(r[5]));
    EXPECT_EQ(s->motionA, D3DXVECTOR3(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(s->colour, SpriteColour(rain.colour.value, rain.Opacity(), s->brightness));
    // Falling straight down, the drop's image turned back upright by the quarter turn.
    EXPECT_NEAR(s->axisA.x, 1.0f, 1e-6);
    EXPECT_NEAR(s->axisA.y, 0.0f, 1e-6);
    EXPECT_NEAR(s->axisB.x, 0.0f, 1e-6);
    EXPECT_NEAR(s->axisB.y, 1.0f, 1e-6);
  }
}

TEST_F(FlowRainTest, RainPulsesAndIsNotReSpawnedByAWrappingEdge) {
  QM_RainConstructor rain;
  rain.speed = 100.0f;
  Aim(rain, 270);
  rain.pulseSpeed = 0.5f;
  rain.minBrightness = 0.1f;
  auto s = NewSprite(rain);
  s->scale = 1.0f;
  s->motionB.z = 0.0f;
  s->centre = D3DXVECTOR3(300.0f, kH + 50.0f, 0.0f);
  s->brightness = 0.8f;
  s->pulseSpeed = -0.5f;
  float t = 0.0f;
  for (int i = 0; i < 6; ++i) {
    t += 0.1f;
    rain.AdvanceClock(t);
    rain.UpdateSprite(s.get());
  }
  // The edge saw a bright drop every frame, so it never faded it out: the drop falls on beyond
  // the area, held by the bottom edge, its brightness only pulsing.
  EXPECT_EQ(s->state.edge, kEdgeBottom);
  EXPECT_EQ(s->state.waiting, 0);
  EXPECT_EQ(s->state.paused, 0);
  EXPECT_NEAR(s->centre.y, kH + 50.0f + 60.0f, 1e-2);
  EXPECT_NEAR(s->brightness, 0.5f, 1e-5);
  // Below the minimum (some eight frames on) the pulse makes it afresh inside the area.
  int frames = 0;
  while (s->pulseSpeed < 0.0f && frames < 20) {
    t += 0.1f;
    rain.AdvanceClock(t);
    rain.UpdateSprite(s.get());
    ++frames;
  }
  EXPECT_GE(frames, 8);
  EXPECT_LE(frames, 9);
  EXPECT_LE(s->centre.y, kH);
  EXPECT_EQ(s->brightness, 0.1f);
  EXPECT_GT(s->pulseSpeed, 0.0f);
}

}  // namespace
