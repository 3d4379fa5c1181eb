/*
 * Moves sprites that carry their own velocity in motionB, in pixels per second, and turns them
 * back at the edges of their area. InitSprite draws velocity and place; UpdateSprite then drifts
 * the sprite, turns it and sometimes redraws its speed. The ghost and the bird run this same swim
 * first and adjust its result, the ghost in brightness and place, the bird in speed. A negative
 * halfWidth means a mirrored image, so its sign has to follow that of motionB.x.
 */
#include "effects/sprites/fish_ghost_birds.h"

#include <cmath>

#include "effects/sprites/sprite_rules.h"
#include "model/record_io.h"
#include "model/smart_timing.h"
#include "model/timing.h"

namespace {

// A speed change may come this often, in seconds of object time.
constexpr float kSpeedChangeInterval = 1.0f;
// A bird's least speed as a share of its maximum.
constexpr float kBirdLeastShare = 0.7f;
constexpr float kBirdKeptShare = 0.3f;
// The fades of the timeline a ghost record before version 2 is given, in hundredths.
constexpr unsigned int kOldGhostFade = 150;

}  // namespace

// ---- QM_FishConstructor -----------------------------------------------------------------------

bool QM_FishConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kFishConstructorClass, kFishConstructorVersion);
  return SaveSpeedPart(ar, *this, maxSpeedX, maxSpeedY);
}

bool QM_FishConstructor::Load(QM_IOF_Virtual& ar, int) { return LoadSpeedPart(ar, *this, maxSpeedX, maxSpeedY); }

QM_ParticleSystemCtrl* QM_FishConstructor::Clone() { return new QM_FishConstructor(*this); }

bool QM_FishConstructor::NeedsNewDumpFrame(int*) { return changed != 0; }

// The velocity must be drawn before the shape, because SetupSpriteShape reads the sign of
// motionB.x to decide on mirroring.
void QM_FishConstructor::InitSprite(SpriteRecord* s) {
  const float vx = SpriteRandomIn(-maxSpeedX, maxSpeedX);
  const float vy = SpriteRandomIn(-maxSpeedY, maxSpeedY);
  s->motionA = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  s->motionB = D3DXVECTOR3(vx, vy, 0.0f);
  RandomPointInArea(s->centre);
  SetupSpriteShape(*s);
}

void QM_FishConstructor::SetupSpriteShape(SpriteRecord& s) const {
  ApplySpriteShape(*this, s);
  ApplySpriteColour(*this, s);
  if (s.motionB.x < 0.0f) s.halfWidth = -s.halfWidth;
}

void QM_FishConstructor::UpdateSprite(SpriteRecord* s) {
  DriftSprite(*s, FrameStep());
  const float x = s->centre.x;
  const float y = s->centre.y;
  // halfWidth is negative for a sprite heading left; the edge tests need its size alone.
  const float hw = std::fabs(s->halfWidth);
  // Sideways a fish turns only once it is wholly out; at the top and bottom as soon as its edge
  // touches.
  if (Left() > x + hw) {
    // Setting the sign, instead of negating, keeps a sprite that is still outside on the next
    // frame from being turned outwards again.
    s->motionB.x = std::fabs(s->motionB.x);
    s->halfWidth = hw;
    changed = 1;
  } else if (x - hw > Right()) {
    s->motionB.x = -std::fabs(s->motionB.x);
    s->halfWidth = -hw;
    changed = 1;
  }
  if (Top() > y - s->halfHeight) {
    s->motionB.y = std::fabs(s->motionB.y);
    changed = 1;
  } else if (y + s->halfHeight > Bottom()) {
    s->motionB.y = -std::fabs(s->motionB.y);
    changed = 1;
  }
  const float t = ObjectTime();
  // The timer restarts before the chance is drawn, so a failed draw also waits another second.
  if (t - s->state.timer > kSpeedChangeInterval) {
    s->state.timer = t;
    if (SpriteChance()) {
      // Only the size of the x draw counts: -30 drawn for a sprite swimming right becomes 30, so
      // the mirroring stays right. The y draw may reverse the sprite.
      const float vx = std::copysign(SpriteRandomIn(-maxSpeedX, maxSpeedX), s->motionB.x);
      const float vy = SpriteRandomIn(-maxSpeedY, maxSpeedY);
      s->motionB = D3DXVECTOR3(vx, vy, 0.0f);
      changed = 1;
    }
  }
}

// ---- QM_GhostConstructor ----------------------------------------------------------------------

QM_GhostConstructor::QM_GhostConstructor() {
  maxSpeedX = 50.0f;
  maxSpeedY = 50.0f;
  pulseSpeed = 0.66f;
  transparency.Set(50);
  minScale = 1.0f;
  maxScale = 1.0f;
  timing.clockMode.Set(1);
}

bool QM_GhostConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kGhostConstructorClass, kGhostConstructorVersion);
  return QM_FishConstructor::Save(ar);
}

bool QM_GhostConstructor::Load(QM_IOF_Virtual& ar, int version) {
  const ClassHeader header = ReadClassHeader(ar);
  if (!QM_FishConstructor::Load(ar, header.version)) return false;
  // version is the ghost record's, header.version that of the fish record inside it. This must
  // follow the fish part, whose timing it replaces.
  if (version < 2) {
    VKI_Timing* made = CreateTimelineByName(kTimelineClassNames[1]);
    auto* timeline = dynamic_cast<VKI_RandomTimeLine*>(made);
    if (timeline == nullptr) {
      // Without the random timeline's reader the timing read stays as it was.
      delete made;
      return true;
    }
    timeline->hidden.minimum.value = 0;
    timeline->hidden.maximum.value = 0;
    timeline->shown.minimum.value = 0;
    timeline->shown.maximum.value = 0;
    timeline->fadeIn.Set(kOldGhostFade);
    timeline->fadeOut.Set(kOldGhostFade);
    timing.value = 1;
    timing.SetTimeline(timeline);
  }
  return true;
}

QM_ParticleSystemCtrl* QM_GhostConstructor::Clone() { return new QM_GhostConstructor(*this); }

void QM_GhostConstructor::InitSprite(SpriteRecord* s) {
  QM_FishConstructor::InitSprite(s);
  s->brightness = SpriteRandom01();
}

void QM_GhostConstructor::UpdateSprite(SpriteRecord* s) {
  QM_FishConstructor::UpdateSprite(s);
  VKI_Timing* timeline = timing.Current();
  const int state = timeline != nullptr ? timeline->GetState() : kTimelineShown;
  if (state == kTimelineHidden) {
    // One flag serves all the effect's sprites: the first one updated after the hidden phase takes
    // a new place and clears it, so the others stay where they are.
    respawn = 1;
  } else if (respawn != 0) {
    QM_FishConstructor::InitSprite(s);
    s->brightness = SpriteRandom01();
    changed = 1;
    respawn = 0;
  }
  s->brightness = TimelineValue();
  ApplySpriteColour(*this, *s);
}

// ---- QM_BirdConstructor -----------------------------------------------------------------------

bool QM_BirdConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kBirdConstructorClass, kBirdConstructorVersion);
  return QM_FishConstructor::Save(ar);
}

bool QM_BirdConstructor::Load(QM_IOF_Virtual& ar, int) {
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FishConstructor::Load(ar, header.version);
}

QM_ParticleSystemCtrl* QM_BirdConstructor::Clone() { return new QM_BirdConstructor(*this); }

void QM_BirdConstructor::UpdateSprite(SpriteRecord* s) {
  QM_FishConstructor::UpdateSprite(s);
  const float leastY = kBirdLeastShare * maxSpeedY;
  // Maps y speeds between -0.7 B and 0.7 B onto 0.4 B to B, so slow upward flight turns downward.
  // With B = 50, -30 becomes -30 * 0.3 / 0.7 + 35, about 22.1, and 0 becomes 35.
  if (std::fabs(s->motionB.y) < leastY) s->motionB.y = s->motionB.y * kBirdKeptShare / kBirdLeastShare + leastY;
  const float leastX = kBirdLeastShare * maxSpeedX;
  if (std::fabs(s->motionB.x) < leastX) {
    // With A = 80 the draw lies in 56 to 80; keeping the sign keeps the mirroring set by the fish
    // part valid.
    s->motionB.x = std::copysign(SpriteRandomIn(leastX, maxSpeedX), s->motionB.x);
  }
}
