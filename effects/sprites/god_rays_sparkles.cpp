/*
 * Places, moves and shapes the sprites of two controllers that share the same drift and pulse
 * helpers. InitSprite gives a sprite its place, drift and first brightness; UpdateSprite then
 * moves it by the frame's step and runs the pulse. A ray gets its shape in InitSprite, while a
 * sparkle's size is worked out again on each update from its brightness. Records nest: each Save
 * writes its own header and fields, then the base's record, and Load reads on in that order.
 */
#include "effects/sprites/god_rays_sparkles.h"

#include <cmath>

#include "effects/sprites/sprite_rules.h"
#include "model/record_io.h"

namespace {

// A ray's drift: at most this many pixels a second either way; it may change this often.
constexpr float kRayDrift = 10.0f;
constexpr float kRayDriftInterval = 0.25f;
constexpr float kSparkleDrift = 25.0f;

// The x component of a ray's height axis: 1 / tan(a) of the ray's slant a, in degrees.
float RaySlant(unsigned int a) {
  const float radians = static_cast<float>(a) * 2.0f * 3.1415927f / 360.0f;
  return 1.0f / static_cast<float>(std::tan(static_cast<double>(radians)));
}

}  // namespace

// ---- QM_GodRayConstructor ---------------------------------------------------------------------

bool QM_GodRayConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kGodRayConstructorClass, kGodRayConstructorVersion);
  ar.WriteUInt(rayAngle.value);
  return QM_BaseSpriteProp::Save(ar);
}

bool QM_GodRayConstructor::Load(QM_IOF_Virtual& ar, int) {
  ar.ReadUInt(rayAngle.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_BaseSpriteProp::Load(ar, header.version);
}

QM_ParticleSystemCtrl* QM_GodRayConstructor::Clone() { return new QM_GodRayConstructor(*this); }

void QM_GodRayConstructor::InitSprite(SpriteRecord* s) {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  const float h = static_cast<float>(H);
  s->centre.x = SpriteRandomIn(Left(), Right());
  s->centre.y = (h * y1 - h * y0) * 0.5f;
  s->centre.z = 0.0f;
  s->motionA = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  s->motionB = D3DXVECTOR3(SpriteRandomIn(-kRayDrift, kRayDrift), 0.0f, 0.0f);
  SetRayShape(*s);
  s->brightness = SpriteRandom01();
}

void QM_GodRayConstructor::SetRayShape(SpriteRecord& s) const {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  s.halfWidth = static_cast<float>(spriteSize.value) * 0.5f;
  s.halfHeight = static_cast<float>(H) * 0.5f;
  const unsigned int angle = rayAngle.value;
  // Unsigned as stored shows have it: an angle beyond 360 wraps to a steep slant.
  const unsigned int a = angle < 180u ? 180u - angle : 360u - angle;
  // The default angle of 80 gives a = 100 and a slant of about -0.176, so a ray with a half height
  // of 540 pixels shifts about 95 pixels sideways between its middle and its end.
  float slant = RaySlant(a);
  // An angle of 360 lays the ray flat as 0 and 180 do; the tangent of 0 would make it infinite.
  if (!std::isfinite(slant)) slant = RaySlant(180u);
  s.axisB = D3DXVECTOR3(slant, 1.0f, 0.0f);
}

void QM_GodRayConstructor::UpdateSprite(SpriteRecord* s) {
  if (ViewTime() - s->state.timer > kRayDriftInterval) {
    // The clock restarts even when the draw keeps the old drift, so there is one chance per
    // interval and not one in each later frame.
    s->state.timer = ViewTime();
    if (SpriteChance()) s->motionB = D3DXVECTOR3(SpriteRandomIn(-kRayDrift, kRayDrift), 0.0f, 0.0f);
  }
  DriftSprite(*s, FrameStep());
  ApplySpritePulse(*this, *s, FrameStep());
}

// ---- QM_SparkleConstructor --------------------------------------------------------------------

bool QM_SparkleConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kSparkleConstructorClass, kSparkleConstructorVersion);
  return QM_BaseSpriteProp::Save(ar);
}

bool QM_SparkleConstructor::Load(QM_IOF_Virtual& ar, int) {
  const ClassHeader header = ReadClassHeader(ar);
  return QM_BaseSpriteProp::Load(ar, header.version);
}

QM_ParticleSystemCtrl* QM_SparkleConstructor::Clone() { return new QM_SparkleConstructor(*this); }

void QM_SparkleConstructor::InitSprite(SpriteRecord* s) {
  s->motionA = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  // Two statements fix the order of the random draws; as arguments of one call they could be
  // evaluated in either order.
  const float vx = SpriteRandomIn(-kSparkleDrift, kSparkleDrift);
  const float vy = SpriteRandomIn(-kSparkleDrift, kSparkleDrift);
  s->motionB = D3DXVECTOR3(vx, vy, 0.0f);
  RandomPointInArea(s->centre);
  s->brightness = SpriteRandom01();
}

void QM_SparkleConstructor::UpdateSprite(SpriteRecord* s) {
  DriftSprite(*s, FrameStep());
  ApplySpritePulse(*this, *s, FrameStep());
  const float b = s->brightness;
  // With size 64 and scale 1, q is 16: both halves are 16 at brightness 0 and 32 at brightness 1,
  // but 24 and 22 at 0.5, because the height is multiplied by the brightness once more.
  const float q = static_cast<float>(spriteSize.value) * s->scale * 0.5f * 0.5f;
  s->halfWidth = q * b + q;
  s->halfHeight = s->halfWidth * 0.5f * b + q;
}
