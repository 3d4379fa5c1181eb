#include "effects/sprites/fog_lightning.h"

#include <cmath>
#include <cstring>

#include "effects/sprites/sprite_rules.h"
#include "model/record_io.h"
#include "model/smart_timing.h"
#include "model/timing.h"

namespace {

// A puff's turn step is drawn in [-kFogTurn, kFogTurn] radians.
constexpr float kFogTurn = 0.004f;
// A flash's angle is drawn in [-pi / 8, pi / 8].
constexpr float kFlashAngleSpan = 0.7853982f;
constexpr float kFlashAngleLeast = 0.3926991f;
// A flash dies away at this rate per second; a flicker may come this often (local time).
constexpr float kFlashFade = 6.0f;
constexpr float kFlickerInterval = 0.15f;

}  // namespace

// ---- QM_FogConstructor ------------------------------------------------------------------------

QM_FogConstructor::QM_FogConstructor() {
  minBrightness = 0.2f;
  maxBrightness = 1.0f;
  transparency.Set(50);
  timing.clockMode.Set(1);
}

bool QM_FogConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kFogConstructorClass, kFogConstructorVersion);
  return SaveSpeedPart(ar, *this, maxSpeedX, maxSpeedY);
}

bool QM_FogConstructor::Load(QM_IOF_Virtual& ar, int) { return LoadSpeedPart(ar, *this, maxSpeedX, maxSpeedY); }

QM_ParticleSystemCtrl* QM_FogConstructor::Clone() { return new QM_FogConstructor(*this); }

void QM_FogConstructor::InitSprite(SpriteRecord* s) {
  RandomPointInArea(s->centre);
  const float vx = SpriteRandomIn(-maxSpeedX, maxSpeedX);
  const float vy = SpriteRandomIn(-maxSpeedY, maxSpeedY);
  s->motionB = D3DXVECTOR3(vx, vy, s->motionB.z);
  s->brightness = SpriteRandom01();
  const float turn = SpriteRandom01() * (2.0f * kFogTurn) - kFogTurn;
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, turn);
  std::memcpy(s->matrix, &m, sizeof(s->matrix));
}

void QM_FogConstructor::UpdateSprite(SpriteRecord* s) {
  DriftSprite(*s, FrameStep());
  s->brightness += s->pulseSpeed * FrameStep();
  if (s->brightness < minBrightness) {
    s->brightness = minBrightness;
    s->pulseSpeed = -s->pulseSpeed;
  } else if (s->brightness > maxBrightness) {
    s->brightness = maxBrightness;
    s->pulseSpeed = -s->pulseSpeed;
  }
  // The centre alone is tested: a puff may hang half outside.
  if (s->centre.y > Bottom()) s->motionB.y = -std::fabs(s->motionB.y);
  if (Top() > s->centre.y) s->motionB.y = std::fabs(s->motionB.y);
  if (Left() > s->centre.x) s->motionB.x = std::fabs(s->motionB.x);
  if (s->centre.x > Right()) s->motionB.x = -std::fabs(s->motionB.x);
  // One turn step per update, whatever the frame's length.
  D3DXMATRIX turn;
  std::memcpy(&turn, s->matrix, sizeof(s->matrix));
  D3DXVECTOR3 a = s->axisA;
  D3DXVECTOR3 b = s->axisB;
  D3DXVec3TransformCoord(&s->axisA, &a, &turn);
  D3DXVec3TransformCoord(&s->axisB, &b, &turn);
  ApplySpriteColour(*this, *s);
}

// ---- QM_LightingConstructor -------------------------------------------------------------------

QM_LightingConstructor::QM_LightingConstructor() {
  blendMode.Set(1);
  // A new lightning object runs on the random timeline its reader gives every stored one.
  if (VKI_Timing* timeline = VKI_SmartTiming::CreateDefaultTimeline(1)) {
    timing.value = 1;
    timing.SetTimeline(timeline);
    timeline->AttachTo(&timing);
  }
}

bool QM_LightingConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kLightingConstructorClass, kLightingConstructorVersion);
  ar.WriteUInt(pause.minimum.value);
  ar.WriteUInt(pause.maximum.value);
  return QM_BaseSpriteProp::Save(ar);
}

bool QM_LightingConstructor::Load(QM_IOF_Virtual& ar, int version) {
  if (version >= 2) {
    ar.ReadUInt(pause.minimum.value);
    ar.ReadUInt(pause.maximum.value);
  }
  const ClassHeader header = ReadClassHeader(ar);
  if (!QM_BaseSpriteProp::Load(ar, header.version)) return false;
  // Lightning always runs on a random timeline: the timing makes or takes it.
  if (timing.Kind() != 1) timing.Set(1);
  return true;
}

QM_ParticleSystemCtrl* QM_LightingConstructor::Clone() { return new QM_LightingConstructor(*this); }

void QM_LightingConstructor::InitSprite(SpriteRecord* s) {
  ApplySpriteShape(*this, *s);
  RandomPointInAreaInset(s->centre, *s);
  const float angle = SpriteRandom01() * kFlashAngleSpan - kFlashAngleLeast;
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, angle);
  const D3DXVECTOR3 across(SpriteChance() ? -1.0f : 1.0f, 0.0f, 0.0f);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXVec3TransformCoord(&s->axisA, &across, &m);
  D3DXVec3TransformCoord(&s->axisB, &up, &m);
  s->brightness = 0.0f;
}

void QM_LightingConstructor::UpdateSprite(SpriteRecord* s) {
  const float t = ObjectTime();
  const float T = ViewTime();
  if (s->brightness == 0.0f) {
    if (t - s->state.timer > s->state.wait) {
      InitSprite(s);
      s->brightness = 1.0f;
      s->state.timer = T;
    }
  } else {
    s->brightness -= FrameStep() * kFlashFade;
    if (T - s->state.timer > kFlickerInterval) {
      s->state.timer = T;
      if (SpriteChance()) s->brightness = 1.0f;
    }
  }
  if (s->brightness < 0.0f) {
    s->brightness = 0.0f;
    s->state.timer = t;
    // A maximum at or below the minimum gives the minimum; the range is counted in 64 bits.
    s->state.wait = pause.Draw();
  }
  ApplySpriteColour(*this, *s);
}
