// Two sprite effects whose sprites drift slowly and pulse in brightness, and are made afresh
// somewhere else whenever they fade below the minimum brightness: god rays, light shafts as
// tall as the screen slanted by a common angle that drift sideways; and sparkles, small
// twinkles that drift in any direction and swell and shrink with their brightness.
#pragma once

#include "effects/sprites/sprite_ctrl.h"
#include "model/media_param_t.h"

inline constexpr char16_t kGodRayConstructorClass[] = u"QM_GodRayConstructor";
inline constexpr int kGodRayConstructorVersion = 1;
inline constexpr char16_t kSparkleConstructorClass[] = u"QM_SparkleConstructor";
inline constexpr int kSparkleConstructorVersion = 1;

class QM_GodRayConstructor : public QM_ParticleSystemCtrl {
 public:
  QM_GodRayConstructor() = default;
  QM_GodRayConstructor(const QM_GodRayConstructor&) = default;
  QM_GodRayConstructor& operator=(const QM_GodRayConstructor&) = delete;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  // At a random x of the area, half the area's height down from the screen's top (not from the
  // area's), drifting sideways at up to 10 px/s, a random brightness.
  void InitSprite(SpriteRecord* sprite) override;
  // Every quarter second the drift may change; the drift; the pulse.
  void UpdateSprite(SpriteRecord* sprite) override;
  // As wide as the sprite size (unscaled), as tall as the screen, the height axis slanted by
  // the ray angle (90 upright).
  void SetRayShape(SpriteRecord& sprite) const;

  // The part after its class header (the version is not looked at).
  bool Load(QM_IOF_Virtual& ar, int version);

  MediaParamT<unsigned int> rayAngle{80};  // degrees
};

class QM_SparkleConstructor : public QM_ParticleSystemCtrl {
 public:
  QM_SparkleConstructor() = default;
  QM_SparkleConstructor(const QM_SparkleConstructor&) = default;
  QM_SparkleConstructor& operator=(const QM_SparkleConstructor&) = delete;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleSystemCtrl* Clone() override;
  // A drift of up to 25 px/s along each axis, a random place in the area, a random brightness.
  void InitSprite(SpriteRecord* sprite) override;
  // The drift, the pulse, and a size that follows the brightness: from a quarter of the sprite
  // size across at brightness 0 to half of it at brightness 1.
  void UpdateSprite(SpriteRecord* sprite) override;

  bool Load(QM_IOF_Virtual& ar, int version);
};
