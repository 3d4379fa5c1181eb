// The corvane warps: the masked part of the picture displaced by a pattern that runs through
// one cycle per 2 pi seconds of the effect's clock, along a direction, out from a centre, or
// around a centre on a turned ellipse.
#pragma once

#include "d3dx9/d3dx9math.h"
#include "shaderfx/geometric_bases.h"

// Our effects of the three (documents supply their own links).
inline constexpr int kCorvaneLinearEffectId = 262;
inline constexpr int kCorvaneRadialEffectId = 263;
inline constexpr int kCorvaneVorticalEffectId = 264;

// "Shift": the position in the cycle at the local time, x - floor(x) with x = time / 2 pi.
float CorvaneShift(float localTime);

class QM_CorvaneLinear : public QM_DirectionBased {
 public:
  static constexpr int kVersion = 1;

  QM_CorvaneLinear();
  QM_CorvaneLinear(const QM_CorvaneLinear& other) = default;
  ~QM_CorvaneLinear() override = default;

  // No fields of its own: the header, then the direction part.
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_CorvaneLinear(*this); }

  // "Direction": the unit vector times the amount.
  void DirectionParam(float out[2]) const;
};

class QM_CorvaneRadial : public QM_CentralBased {
 public:
  static constexpr int kVersion = 2;

  QM_CorvaneRadial();
  QM_CorvaneRadial(const QM_CorvaneRadial& other) = default;
  ~QM_CorvaneRadial() override = default;

  // The amplitude and the axis mode, then the centre part.
  bool Save(QM_IOF_Virtual& ar) override;
  // Version 1 records hold no axis mode (0).
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_CorvaneRadial(*this); }

  // "Amplitude": {0, a} for axis mode 0, {a, 0} for any other.
  void AmplitudeParam(float out[2]) const;

  UINTSclaleTo<float> amplitude{0, 0.005f, 0.0f};
  MediaParamT<int> axisMode{0};
};

class QM_CorvaneVortical : public QM_CentralBased {
 public:
  static constexpr int kVersion = 1;

  QM_CorvaneVortical();
  QM_CorvaneVortical(const QM_CorvaneVortical& other) = default;
  ~QM_CorvaneVortical() override = default;

  // The ellipse's deformation and angle, the reverse flag, the amplitude, then the centre part.
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_CorvaneVortical(*this); }

  // "r_matrix2" and "r_matrix3": the rotations about Z by the ellipse angle and by its
  // negative.
  void EllipseRotations(D3DXMATRIX& plus, D3DXMATRIX& minus) const;
  // "Amplitude": the amplitude, negated when the reverse flag is exactly 1.
  float AmplitudeParam() const;

  UINTSclaleTo<float> ellipseDeform{0, 0.001f, 0.0f};
  MediaParamT<unsigned int> ellipseAngle{0};
  MediaParamT<int> reverse{0};
  UINTSclaleTo<float> amplitude{0, 0.005f, 0.0f};
};
