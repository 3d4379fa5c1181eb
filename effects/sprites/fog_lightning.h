// Two sprite effects of the night sky: fog, soft puffs that drift about their area bouncing off
// its edges with their centres, pulse between two brightness limits and slowly turn; and
// lightning, flashes that light up at a random place and angle, die away quickly with random
// flickers, and come again after a random pause.
#pragma once

#include "effects/sprites/sprite_ctrl.h"
#include "model/value_types.h"

inline constexpr char16_t kFogConstructorClass[] = u"QM_FogConstructor";
inline constexpr int kFogConstructorVersion = 1;
inline constexpr char16_t kLightingConstructorClass[] = u"QM_LightingConstructor";
inline constexpr int kLightingConstructorVersion = 2;

class QM_FogConstructor : public QM_ParticleSystemCtrl {
 public:
  // Brightness from 0.2 to 1, transparency 50, the timing's clock mode 1.
  QM_FogConstructor();
  QM_FogConstructor(const QM_FogConstructor&) = default;
  QM_FogConstructor& operator=(const QM_FogConstructor&) = delete;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  // A random place, a velocity in [-A, A] x [-B, B], a random brightness, and a turn step of
  // up to 0.004 radians either way.
  void InitSprite(SpriteRecord* sprite) override;
  // The drift, the brightness pulse between the limits (turning at them, never made afresh),
  // the bounce of the centre off the area's edges, one turn step per update, the colour.
  void UpdateSprite(SpriteRecord* sprite) override;

  bool Load(QM_IOF_Virtual& ar, int version);

  float maxSpeedX = 40.0f;  // A, pixels per second
  float maxSpeedY = 40.0f;  // B, pixels per second
};

class QM_LightingConstructor : public QM_ParticleSystemCtrl {
 public:
  // Added blending, and the random timeline (when its class is registered).
  QM_LightingConstructor();
  QM_LightingConstructor(const QM_LightingConstructor&) = default;
  QM_LightingConstructor& operator=(const QM_LightingConstructor&) = delete;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  // The shape, a random place inside the area by the sprite's half sizes, a random angle of
  // up to pi / 8 either way, mirrored with 50 % chance; dark (waiting for its flash).
  void InitSprite(SpriteRecord* sprite) override;
  // Waiting: once the pause is over, a flash somewhere new at full brightness. Flashing: dies
  // away in 1/6 s, with a chance of a flicker back to full every 0.15 s; when dark, a new pause.
  void UpdateSprite(SpriteRecord* sprite) override;
  // The flashes are not dimmed by the timeline.
  D3DCOLOR FadeColor(D3DCOLOR colour) override { return colour; }

  // The part after its class header; afterwards the timeline is a random one.
  bool Load(QM_IOF_Virtual& ar, int version);

  // The pause between flashes, hundredths of a second.
  DurationRange pause{100, 500};
};
