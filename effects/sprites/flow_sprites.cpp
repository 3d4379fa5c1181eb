/*
 * Moves sprites along one shared direction and lets four edge controls decide what happens at the
 * area's borders. OnDirectionChanged turns angle and speed into flowVector and crossAxis, which
 * UpdateSprite combines with each sprite's own multipliers and wobble factor. After the move the
 * edges are asked in the order top, bottom, left, right until one handles the sprite. An edge that
 * takes a sprite writes its id into state.edge and can keep it over several frames; -1 means that
 * no edge has it. Rain runs the same flow but keeps a pulsing brightness of its own.
 */
#include "effects/sprites/flow_sprites.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "crt/checked.h"
#include "effects/sprites/sprite_rules.h"
#include "model/record_io.h"

namespace {

// The edge tests by edge id: wholly beyond the edge, and reaching over it.
struct EdgeTests {
  bool (*leaving)(const SpriteRecord&, const QM_ViewObjCtrl&);
  bool (*crossing)(const SpriteRecord&, const QM_ViewObjCtrl&);
};
// Indexed by edge id, so the rows must stay in the order of FlowEdge.
constexpr EdgeTests kEdgeTests[4] = {
    {IsSpriteOutTop, IsSpriteOverTop},
    {IsSpriteOutBottom, IsSpriteOverBottom},
    {IsSpriteOutLeft, IsSpriteOverLeft},
    {IsSpriteOutRight, IsSpriteOverRight},
};

bool Vertical(int edge) { return edge == kEdgeTop || edge == kEdgeBottom; }

// The fade's change over dt for a time of ms milliseconds (not 0).
float FadeStep(float dt, unsigned int ms) { return dt * 1000.0f / static_cast<float>(ms); }

}  // namespace

// ---- QM_BoundControl --------------------------------------------------------------------------

QM_BoundControl::QM_BoundControl(const QM_BoundControl& other) : QM_IOF_Item() { *this = other; }

QM_BoundControl& QM_BoundControl::operator=(const QM_BoundControl& other) {
  if (this == &other) return *this;
  edge = other.edge;
  // The tests still point at the other control's owner, so whoever copies a flow must call Bind
  // afterwards, as its copy constructor does.
  leaving = other.leaving;
  crossing = other.crossing;
  mode = other.mode;
  fadeOutTime = other.fadeOutTime;
  fadeInTime = other.fadeInTime;
  pauseMin = other.pauseMin;
  pauseMax = other.pauseMax;
  return *this;
}

bool QM_BoundControl::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kBoundControlClass, kBoundControlVersion);
  ar.WriteInt(mode.value);
  ar.WriteUInt(fadeOutTime.value);
  ar.WriteUInt(fadeInTime.value);
  ar.WriteUInt(pauseMin.value);
  ar.WriteUInt(pauseMax.value);
  return true;
}

bool QM_BoundControl::Load(QM_IOF_Virtual& ar, int) {
  ar.ReadInt(mode.value);
  ar.ReadUInt(fadeOutTime.value);
  ar.ReadUInt(fadeInTime.value);
  ar.ReadUInt(pauseMin.value);
  ar.ReadUInt(pauseMax.value);
  return true;
}

void QM_BoundControl::Bind(int edgeId, const QM_ViewObjCtrl* owner) {
  edge = edgeId;
  const bool known = edgeId >= 0 && edgeId < 4;
  // An id outside 0 to 3 gets null tests, which answer false, so such a control never takes a
  // sprite.
  leaving = BoundTest{known ? kEdgeTests[edgeId].leaving : nullptr, owner};
  crossing = BoundTest{known ? kEdgeTests[edgeId].crossing : nullptr, owner};
}

// Flips the sprite's own multiplier, since the flow vector is shared by all sprites; the wobble is
// not reversed.
void QM_BoundControl::TurnBack(SpriteRecord& s) const {
  if (Vertical(edge)) {
    s.motionA.y = -s.motionA.y;
  } else {
    s.motionA.x = -s.motionA.x;
  }
}

void QM_BoundControl::StartPause(SpriteRecord& s, float T) const {
  const float pause = SpriteRandomIn(static_cast<float>(pauseMin.value), static_cast<float>(pauseMax.value));
  // Milliseconds to seconds: a pause of 500 drawn at T = 12 ends at 12.5. Apply advances waitClock
  // by the frame step until it passes waitEnd, while paused stops the movement in UpdateSprite.
  s.state.waitEnd = T + pause * 0.001f;
  s.state.waitClock = T;
  s.state.paused = 1;
}

// Works as a small state machine per sprite. In wrap mode a bright sprite that leaves is taken,
// fades out while still moving, is released at brightness 0 with a pause started, is taken again
// and placed opposite, waits, fades in and is released. Bounce and leave-and-return take the
// sprite once and let go when it is clear of the edge test.
bool QM_BoundControl::Apply(SpriteRecord& s, const QM_FlowConstructor& owner) const {
  const float dt = owner.FrameStep();
  const float T = owner.ViewTime();
  const float left = owner.Left(), right = owner.Right(), top = owner.Top(), bottom = owner.Bottom();
  const float hw = s.halfWidth, hh = s.halfHeight;
  float& f = s.brightness;
  if (s.state.edge == -1) {
    switch (mode.value) {
      case kBoundWrap:
        if (!leaving(s)) return false;
        if (f <= 0.0f) {
          // Just outside the opposite edge, at a random place along it.
          switch (edge) {
            case kEdgeTop:
              // One pixel of overlap keeps the opposite edge from seeing the sprite as gone: with
              // bottom 600 and hh 20 the centre goes to 619 and the sprite's top to 599.
              s.centre.y = hh + bottom - 1.0f;
              s.centre.x = SpriteRandomIn(left, right);
              break;
            case kEdgeBottom:
              s.centre.y = top - hh + 1.0f;
              s.centre.x = SpriteRandomIn(left, right);
              break;
            case kEdgeLeft:
              s.centre.x = hw + right - 1.0f;
              s.centre.y = SpriteRandomIn(top, bottom);
              break;
            case kEdgeRight:
              s.centre.x = left - hw + 1.0f;
              s.centre.y = SpriteRandomIn(top, bottom);
              break;
            default:
              break;
          }
          s.state.waiting = 1;
        }
        s.state.edge = edge;
        return true;
      case kBoundBounce:
        if (!crossing(s)) return false;
        TurnBack(s);
        s.state.edge = edge;
        return true;
      case kBoundLeaveAndReturn:
        if (!leaving(s)) return false;
        TurnBack(s);
        StartPause(s, T);
        s.state.edge = edge;
        return true;
      default:
        return false;
    }
  }
  if (s.state.edge != edge) return false;
  switch (mode.value) {
    case kBoundWrap:
      if (s.state.waiting) {
        s.state.waitClock += dt;
        if (s.state.waitClock <= s.state.waitEnd) return true;
        s.state.paused = 0;
        if (f < 1.0f) {
          f = fadeInTime.value == 0 ? 1.0f : f + FadeStep(dt, fadeInTime.value);
          if (f > 1.0f) f = 1.0f;
          return true;
        }
        s.state.edge = -1;
        s.state.waiting = 0;
        return true;
      }
      if (f <= 0.0f) {
        s.state.edge = -1;
        // The pause keeps the sprite still beyond the edge, so the next frame's leaving test
        // succeeds again and, with the brightness at 0, moves it across.
        StartPause(s, T);
        return true;
      }
      f = fadeOutTime.value == 0 ? 0.0f : f - FadeStep(dt, fadeOutTime.value);
      if (f < 0.0f) f = 0.0f;
      return true;
    case kBoundBounce:
      // Kept inside the area until the sprite no longer reaches over the edge.
      if (Vertical(edge)) {
        // With bottom 600 and hh 20, a centre at 585 is put back to 579; the sprite then ends at
        // 599 and can be released below.
        if (s.centre.y > bottom - hh) s.centre.y = bottom - hh - 1.0f;
        if (s.centre.y < hh + top) s.centre.y = hh + top + 1.0f;
      } else {
        if (s.centre.x > right - hw) s.centre.x = right - hw - 1.0f;
        if (s.centre.x < hw + left) s.centre.x = hw + left + 1.0f;
      }
      if (!crossing(s)) s.state.edge = -1;
      return true;
    case kBoundLeaveAndReturn:
      // Held just outside for the pause, then let back in.
      if (Vertical(edge)) {
        // The extra pixel brings the sprite just within reach of the area, so the leaving test at
        // the end of the pause is false and the edge lets go.
        if (s.centre.y > hh + bottom) s.centre.y = hh + bottom - 1.0f;
        if (s.centre.y < top - hh) s.centre.y = top - hh + 1.0f;
      } else {
        if (s.centre.x > hw + right) s.centre.x = hw + right - 1.0f;
        if (s.centre.x < left - hw) s.centre.x = left - hw + 1.0f;
      }
      s.state.waitClock += dt;
      if (s.state.waitClock <= s.state.waitEnd) return true;
      s.state.paused = 0;
      if (!leaving(s)) s.state.edge = -1;
      return true;
    default:
      return true;
  }
}

// ---- QM_FlowConstructor -----------------------------------------------------------------------

QM_FlowConstructor::QM_FlowConstructor() {
  for (int e = 0; e < 4; ++e) edges[e].Bind(e, this);
  AttachDirectionControl();
}

QM_FlowConstructor::QM_FlowConstructor(const QM_FlowConstructor& other)
    : QM_ParticleSystemCtrl(other),
      directionAngle(other.directionAngle),
      wobbleAmplitude(other.wobbleAmplitude),
      wobbleRate(other.wobbleRate),
      speed(other.speed),
      orientation(other.orientation) {
  for (int e = 0; e < 4; ++e) {
    edges[e] = other.edges[e];
    edges[e].Bind(other.edges[e].edge, this);
  }
  // The matrix, flow vector and cross axis are not in the list above; a copy gets them from
  // OnDirectionChanged, which needs speed to be set already.
  AttachDirectionControl();
}

QM_FlowConstructor::~QM_FlowConstructor() { directionControls.Clear(); }

void QM_FlowConstructor::AttachDirectionControl() {
  directionControls.object = this;
  directionControls.ownsObject = false;
  directionControls.AddFunLightCtrl<unsigned int>(&QM_FlowConstructor::OnDirectionChanged, &directionAngle);
}

void QM_FlowConstructor::OnDirectionChanged(unsigned int angle) {
  // The difference as a signed int: an angle beyond 360 turns the other way (400 as -40).
  const int turn = static_cast<int>(360u - angle);
  // Screen y grows downwards, hence 360 minus the angle: 270 gives a turn of 90 degrees, which at
  // speed 2000 makes flowVector (0, 2000) and crossAxis (-1, 0). speed goes in here, so a later
  // change of it has no effect until this runs again.
  D3DXMatrixRotationZ(&directionMatrix, static_cast<float>(turn) * D3DX_PI / 180.0f);
  const D3DXVECTOR4 along(speed, 0.0f, 0.0f, 0.0f);
  const D3DXVECTOR4 across(0.0f, 1.0f, 0.0f, 0.0f);
  D3DXVec4Transform(&flowVector, &along, &directionMatrix);
  D3DXVec4Transform(&crossAxis, &across, &directionMatrix);
}

bool QM_FlowConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kFlowConstructorClass, kFlowConstructorVersion);
  ar.WriteUInt(directionAngle.value);
  ar.WriteUInt(wobbleAmplitude.value);
  ar.WriteUInt(wobbleRate.value);
  ar.WriteFloat(speed);
  ar.WriteInt(orientation.value);
  for (QM_BoundControl& e : edges) e.Save(ar);
  return QM_BaseSpriteProp::Save(ar);
}

bool QM_FlowConstructor::Load(QM_IOF_Virtual& ar, int version) {
  // Stored without notification: the direction is derived when the live object's copy is made.
  ar.ReadUInt(directionAngle.value);
  ar.ReadUInt(wobbleAmplitude.value);
  ar.ReadUInt(wobbleRate.value);
  ar.ReadFloat(speed);
  // Version 2 kept a yes/no turn; records before it have no orientation at all, and those before
  // version 4 no edges, so the object keeps the values it had.
  if (version == 2) {
    int turned = 0;
    ar.ReadInt(turned);
    orientation.value = turned != 0 ? 1 : 0;
  } else if (version >= 3) {
    ar.ReadInt(orientation.value);
  }
  if (version >= 4) {
    for (QM_BoundControl& e : edges) {
      const ClassHeader header = ReadClassHeader(ar);
      e.Load(ar, header.version);
    }
  }
  const ClassHeader header = ReadClassHeader(ar);
  return QM_BaseSpriteProp::Load(ar, header.version);
}

QM_ParticleSystemCtrl* QM_FlowConstructor::Clone() { return new QM_FlowConstructor(*this); }

bool QM_FlowConstructor::NeedsNewDumpFrame(int*) { return changed != 0; }

void QM_FlowConstructor::SetUpShape(SpriteRecord& s) const {
  ApplySpriteShape(*this, s);
  ApplySpriteColour(*this, s);
  // Modes 2 and 3 depend on the current velocity, so UpdateSprite sets their axes each frame.
  if (orientation.value == 1) {
    const D3DXVECTOR3 a(1.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 b(0.0f, 1.0f, 0.0f);
    D3DXVec3TransformCoord(&s.axisA, &a, &directionMatrix);
    D3DXVec3TransformCoord(&s.axisB, &b, &directionMatrix);
  } else if (orientation.value == 0) {
    s.axisA = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    s.axisB = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  }
}

void QM_FlowConstructor::InitSprite(SpriteRecord* s) {
  s->motionA = D3DXVECTOR3(1.0f, 1.0f, 0.0f);
  s->motionB = D3DXVECTOR3(0.0f, 0.0f, SpriteRandomIn(-1.0f, 1.0f));
  RandomPointInArea(s->centre);
  SetUpShape(*s);
}

void QM_FlowConstructor::UpdateSprite(SpriteRecord* s) {
  const float A = wobbleAmplitude.scaled;
  const float w = s->motionB.z;
  // The scale slows small sprites along with their size. Angle 0, speed 100, amplitude A 30, w 0.5
  // and scale 0.5 give vx 50 and vy 7.5.
  const float vx = (crossAxis.x * w * A + flowVector.x * s->motionA.x) * s->scale;
  const float vy = (flowVector.y * s->motionA.y + crossAxis.y * w * A) * s->scale;
  if (!s->state.paused) {
    s->centre.x += FrameStep() * vx;
    s->centre.y += FrameStep() * vy;
  }
  for (const QM_BoundControl& e : edges) {
    if (e.Apply(*s, *this)) break;
  }
  changed |= s->state.paused;
  if (orientation.value == 2) {
    s->axisA = D3DXVECTOR3(std::copysign(1.0f, vx), 0.0f, 0.0f);
    s->axisB = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  } else if (orientation.value == 3) {
    s->axisA = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    s->axisB = D3DXVECTOR3(0.0f, std::copysign(1.0f, vy), 0.0f);
  }
  // A rate of 0 never changes the wobble (its period has no end).
  const float rate = wobbleRate.scaled;
  if (rate > 0.0f && ViewTime() - s->state.timer > 1.0f / rate) {
    s->state.timer = ViewTime();
    if (SpriteChance()) s->motionB.z = SpriteRandomIn(-1.0f, 1.0f);
  }
  ApplySpriteColour(*this, *s);
}

int QM_FlowConstructor::GetSpriteCount() {
  const unsigned int n = spriteCount.value;
  // A single sprite is not thinned out by the timeline; ten at a value of 0.5 give five.
  if (n < 2) return static_cast<int>(n);
  // Fewer are drawn while the timeline fades; the quads of all are kept up to date.
  const unsigned int shown = crt::CheckedFloatToInt<unsigned int>(TimelineValue() * static_cast<float>(n));
  return static_cast<int>(std::min<unsigned int>(shown, INT_MAX));
}

// ---- QM_RainConstructor -----------------------------------------------------------------------

QM_RainConstructor::QM_RainConstructor() {
  wobbleAmplitude.Set(0u);
  speed = 2000.0f;
  minScale = 0.5f;
  maxScale = 1.0f;
  orientation.value = 1;
  // The angle is set after speed because OnDirectionChanged reads speed for the flow vector.
  directionAngle.Set(270u);
  D3DXMatrixRotationZ(&turnMatrix, 4.712389f);
}

bool QM_RainConstructor::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kRainConstructorClass, kRainConstructorVersion);
  return QM_FlowConstructor::Save(ar);
}

bool QM_RainConstructor::Load(QM_IOF_Virtual& ar, int) {
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FlowConstructor::Load(ar, header.version);
}

QM_ParticleSystemCtrl* QM_RainConstructor::Clone() { return new QM_RainConstructor(*this); }

bool QM_RainConstructor::NeedsNewDumpFrame(int* dumped) { return dumped != nullptr && *dumped > 1; }

void QM_RainConstructor::InitSprite(SpriteRecord* s) {
  QM_FlowConstructor::InitSprite(s);
  s->brightness = SpriteRandom01();
  // Applies the colour for the new brightness and rebuilds the axes, so the turn below starts from
  // the direction matrix alone.
  SetUpShape(*s);
  if (orientation.value == 1) {
    const D3DXVECTOR3 a = s->axisA;
    const D3DXVECTOR3 b = s->axisB;
    // The turn of 270 degrees cancels the 90 of a straight fall, leaving the image upright; at
    // angle 250 the sum is 110 + 270, a tilt of 20.
    D3DXVec3TransformCoord(&s->axisA, &a, &turnMatrix);
    D3DXVec3TransformCoord(&s->axisB, &b, &turnMatrix);
  }
}

void QM_RainConstructor::UpdateSprite(SpriteRecord* s) {
  const float b = s->brightness;
  // The edges see and change this full value; restoring b afterwards drops their fades, so the
  // pulse alone carries the brightness from frame to frame.
  s->brightness = 1.0f;
  QM_FlowConstructor::UpdateSprite(s);
  s->brightness = b;
  ApplySpritePulse(*this, *s, FrameStep());
}
