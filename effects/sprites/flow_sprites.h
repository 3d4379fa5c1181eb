// Sprites flowing across their area along one direction at a common speed, with a sideways
// wobble that changes at random, and the edge controls that decide what becomes of a sprite at
// each edge of the area: wrap round with a fade and a pause, bounce back, or leave, wait
// outside and come back. Rain is a flow of falling drops turned to their fall, whose
// brightness pulses and which are made afresh when they fade out.
#pragma once

#include "effects/sprites/sprite_ctrl.h"
#include "model/media_controls.h"
#include "model/media_param_t.h"
#include "model/scaled_param.h"

inline constexpr char16_t kFlowConstructorClass[] = u"QM_FlowConstructor";
inline constexpr int kFlowConstructorVersion = 4;
inline constexpr char16_t kRainConstructorClass[] = u"QM_RainConstructor";
inline constexpr int kRainConstructorVersion = 1;
inline constexpr char16_t kBoundControlClass[] = u"QM_BoundControl";
inline constexpr int kBoundControlVersion = 1;

class QM_FlowConstructor;

// The edges of a flow's area, in the order the flow asks them.
enum FlowEdge { kEdgeTop = 0, kEdgeBottom = 1, kEdgeLeft = 2, kEdgeRight = 3 };

// What an edge control does with a sprite.
enum BoundMode { kBoundWrap = 0, kBoundBounce = 1, kBoundLeaveAndReturn = 2 };

// A test of a sprite against the area of the owner the test is bound to.
struct BoundTest {
  bool (*test)(const SpriteRecord&, const QM_ViewObjCtrl&) = nullptr;
  const QM_ViewObjCtrl* owner = nullptr;
  bool operator()(const SpriteRecord& s) const { return test != nullptr && owner != nullptr && test(s, *owner); }
};

// One edge of a flow's area.
class QM_BoundControl : public QM_IOF_Item {
 public:
  QM_BoundControl() = default;
  // The edge, both tests, the mode and the four times.
  QM_BoundControl(const QM_BoundControl& other);
  QM_BoundControl& operator=(const QM_BoundControl& other);

  bool Save(QM_IOF_Virtual& ar) override;
  // The record after its class header (the version is not looked at).
  bool Load(QM_IOF_Virtual& ar, int version);

  // The edge's tests bound to the owner: the sprite lies wholly beyond the edge, and it
  // reaches over it.
  void Bind(int edgeId, const QM_ViewObjCtrl* owner);
  // Handles this edge for the sprite, with the owner's frame step and local time: true when
  // the sprite is handled and no further edge is asked this frame.
  bool Apply(SpriteRecord& sprite, const QM_FlowConstructor& owner) const;

  int edge = -1;
  BoundTest leaving;
  BoundTest crossing;
  MediaParamT<int> mode{kBoundWrap};
  MediaParamT<unsigned int> fadeOutTime{0};  // milliseconds
  MediaParamT<unsigned int> fadeInTime{0};
  MediaParamT<unsigned int> pauseMin{0};
  MediaParamT<unsigned int> pauseMax{0};

 private:
  // The motion towards this edge turned back (the y multiplier for the top and bottom, the x
  // multiplier for the left and right).
  void TurnBack(SpriteRecord& s) const;
  // A pause drawn in [minimum, maximum] from T on: the wait's end and clock, paused.
  void StartPause(SpriteRecord& s, float T) const;
};

class QM_FlowConstructor : public QM_ParticleSystemCtrl {
 public:
  QM_FlowConstructor();
  // The settings and the four edges; the edges' tests bound to the copy and its direction
  // derived anew.
  QM_FlowConstructor(const QM_FlowConstructor& other);
  QM_FlowConstructor& operator=(const QM_FlowConstructor&) = delete;
  ~QM_FlowConstructor() override;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  bool NeedsNewDumpFrame(int* dumped) override;
  // Direction multipliers 1, a random wobble factor, a random place in the area, the shape.
  void InitSprite(SpriteRecord* sprite) override;
  // Along the flow with its wobble, the edges, the orientation, the wobble's change, the colour.
  void UpdateSprite(SpriteRecord* sprite) override;
  // All sprites while the count is below 2; otherwise the count times the timeline's value.
  int GetSpriteCount() override;

  // The part after its class header.
  bool Load(QM_IOF_Virtual& ar, int version);

  // The direction matrix (about z by 360 - angle degrees), the flow vector (speed along the
  // direction) and the cross axis.
  void OnDirectionChanged(unsigned int angle);
  // The shape rule, the colour rule and the axes by the orientation mode.
  void SetUpShape(SpriteRecord& sprite) const;

  MediaParamT<unsigned int> directionAngle{0};  // degrees, 0 right, 90 up
  MediaFloat<unsigned int> wobbleAmplitude{0, 3.0f, 0.0f};  // pixels per second
  MediaFloat<unsigned int> wobbleRate{0, 0.25f, 0.0f};      // changes per second
  float speed = 0.0f;                                       // pixels per second
  MediaParamT<int> orientation{0};  // 0 upright, 1 turned, 2 mirrored by x, 3 by y
  QM_BoundControl edges[4];         // top, bottom, left, right

  D3DXMATRIX directionMatrix;
  D3DXVECTOR4 flowVector{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 crossAxis{0.0f, 1.0f, 0.0f, 0.0f};
  MediaControlList<QM_FlowConstructor> directionControls;

 private:
  void AttachDirectionControl();
};

class QM_RainConstructor : public QM_FlowConstructor {
 public:
  // Falling straight down at 2000 px/s without wobble, turned with the fall, scales 0.5 to 1.
  QM_RainConstructor();
  QM_RainConstructor(const QM_RainConstructor& other) = default;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  bool NeedsNewDumpFrame(int* dumped) override;
  // The flow's set-up, then a random brightness and the shape again, the drop's image turned
  // to the fall.
  void InitSprite(SpriteRecord* sprite) override;
  // The flow at full brightness (the edges see a bright drop), then the pulse.
  void UpdateSprite(SpriteRecord* sprite) override;

  bool Load(QM_IOF_Virtual& ar, int version);

  D3DXMATRIX turnMatrix;  // a quarter turn back about z
};
