// The expand and radial wave effects: the masked part of a slide pushed out from a centre or
// pulled in, and circular ripples running out from a centre or in towards it.
#pragma once

#include "shaderfx/geometric_bases.h"

// Resource ids of the expand and radial wave effects in the shared resource library.
inline constexpr int kExpandEffectId = 102;
inline constexpr int kRadialWaveEffectId = 103;
// Our rotation and bend effects (documents supply their own links).
inline constexpr int kRotationEffectId = 241;
inline constexpr int kBendEffectId = 242;

class QM_ExpandFX : public QM_CentralBased {
 public:
  static constexpr int kVersion = 2;

  QM_ExpandFX();
  QM_ExpandFX(const QM_ExpandFX& other) = default;
  ~QM_ExpandFX() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void Update(float t) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_ExpandFX(*this); }

  // "amplitude" of the current expansion: (e, 0) outward, (0, |e|) inward.
  void AmplitudeParam(float out[2]) const;

  UINTSclaleTo<float> amplitude{50, 0.005f, 0.0f};
  UINTSclaleTo<float> backAmplitude{0, 0.005f, 0.0f};
  MediaParamT<int> mode{0};
  float expansion = 0.0f;
};

// The values the radial wave's effect receives, for a picture of pw x ph pixels and a screen
// of sw x sh pixels.
struct RadialWaveParams {
  float bgScaleFactor[2];
  float center[2];
  float frequency;
  float amplitude;
  float time;
};

class QM_RadialWaveFX : public QM_CentralBased {
 public:
  static constexpr int kVersion = 3;

  QM_RadialWaveFX();
  QM_RadialWaveFX(const QM_RadialWaveFX& other) = default;
  ~QM_RadialWaveFX() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_RadialWaveFX(*this); }

  RadialWaveParams Params(float pw, float ph, float sw, float sh);

  UINTSclaleTo<float> amplitude{50, 0.00025f, 0.0f};
  UINTSclaleTo<float> waveLength{50, 0.0001f, 0.001f};
  UINTSclaleTo<float> bgScale{50, 1.0f, 25.0f};
  MediaParamT<int> outward{0};
};

class QM_RotationFX : public QM_CentralBased {
 public:
  static constexpr int kVersion = 1;

  QM_RotationFX();
  QM_RotationFX(const QM_RotationFX& other) = default;
  ~QM_RotationFX() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void Update(float t) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_RotationFX(*this); }

  // "coord_transf": the rotation by angle along the ellipse of axis ratio aspect (a ratio not
  // above 0 counts as 1) turned by axisAngle degrees: (M11, M12, M21, M22).
  void CoordTransform(float out[4]) const;

  UINTSclaleTo<float> aspect{0, 0.001f, 0.0f};
  MediaParamT<unsigned int> axisAngle{0};
  MediaParamT<int> reverse{0};
  float angle = 0.0f;
};

class QM_BendFX : public QM_CentralBased {
 public:
  static constexpr int kVersion = 2;

  QM_BendFX();
  QM_BendFX(const QM_BendFX& other) = default;
  ~QM_BendFX() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Update(float t) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_BendFX(*this); }

  UINTSclaleTo<float> amplitude{0, 0.002f, 0.0f};
  UINTSclaleTo<float> backAmplitude{0, 0.002f, 0.0f};
  UINTSclaleTo<float> bend{0, 0.02f, 0.0f};
  MediaParamT<int> mode{0};
  float bendAngle = 0.0f;
};
