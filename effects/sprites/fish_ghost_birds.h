// Sprites that swim about their area: fish, each with its own velocity, turning back at the
// area's edges, facing the way it swims and now and then changing speed; ghosts, fish whose
// brightness follows the timeline and which move to a new place after every hidden phase; and
// birds, fish that keep a minimum speed both ways and prefer to fly downwards (+y).
#pragma once

#include "effects/sprites/sprite_ctrl.h"

inline constexpr char16_t kFishConstructorClass[] = u"QM_FishConstructor";
inline constexpr int kFishConstructorVersion = 1;
inline constexpr char16_t kGhostConstructorClass[] = u"QM_GhostConstructor";
inline constexpr int kGhostConstructorVersion = 2;
inline constexpr char16_t kBirdConstructorClass[] = u"QM_BirdConstructor";
inline constexpr int kBirdConstructorVersion = 1;

class QM_FishConstructor : public QM_ParticleSystemCtrl {
 public:
  QM_FishConstructor() = default;
  QM_FishConstructor(const QM_FishConstructor&) = default;
  QM_FishConstructor& operator=(const QM_FishConstructor&) = delete;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  // The dump flag: set whenever a sprite turned or changed speed.
  bool NeedsNewDumpFrame(int* dumped) override;
  // A velocity in [-A, A] x [-B, B], a random place in the area, the shape.
  void InitSprite(SpriteRecord* sprite) override;
  // The swim, the turns at the edges, and once a second of object time a chance of a new speed.
  void UpdateSprite(SpriteRecord* sprite) override;
  // The shape rule, the colour at the sprite's brightness, and the image mirrored (a negative
  // half width) when the sprite swims towards -x.
  void SetupSpriteShape(SpriteRecord& sprite) const;

  // The part after its class header.
  bool Load(QM_IOF_Virtual& ar, int version);

  float maxSpeedX = 80.0f;  // A, pixels per second
  float maxSpeedY = 50.0f;  // B, pixels per second
};

class QM_GhostConstructor : public QM_FishConstructor {
 public:
  // A = B = 50, pulse 0.66, transparency 50, scales 1, the timing's clock mode 1.
  QM_GhostConstructor();
  QM_GhostConstructor(const QM_GhostConstructor&) = default;
  QM_GhostConstructor& operator=(const QM_GhostConstructor&) = delete;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  // The fish's, then a random brightness.
  void InitSprite(SpriteRecord* sprite) override;
  // The fish's swim; after a hidden phase of the timeline the first sprite updated is made
  // afresh; the brightness is the timeline's value.
  void UpdateSprite(SpriteRecord* sprite) override;

  // The part after its class header. Records before version 2 end with a random timeline that
  // fades in and out over 1.5 s each with no hidden or shown time between.
  bool Load(QM_IOF_Virtual& ar, int version);

  // Set while the timeline is hidden; the effect's, not a sprite's. Not saved.
  BYTE respawn = 0;
};

class QM_BirdConstructor : public QM_FishConstructor {
 public:
  QM_BirdConstructor() = default;
  QM_BirdConstructor(const QM_BirdConstructor&) = default;
  QM_BirdConstructor& operator=(const QM_BirdConstructor&) = delete;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  // The fish's swim; a y speed below 0.7 B is pushed towards +y, an x speed below 0.7 A is
  // drawn again in [0.7 A, A] keeping its direction.
  void UpdateSprite(SpriteRecord* sprite) override;

  bool Load(QM_IOF_Virtual& ar, int version);
};
