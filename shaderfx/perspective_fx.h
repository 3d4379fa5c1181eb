// The two effects bounded by lines through a centre: the picture tilted about the line along
// the direction by a swinging angle, seen in perspective, and the picture stretched across the
// line by a swinging amount. Both swings fade in and out with the object's timeline.
#pragma once

#include "shaderfx/geometric_bases.h"

// Our effects of the two (documents supply their own links).
inline constexpr int kPerspectiveEffectId = 260;
inline constexpr int kStretchEffectId = 261;

// The tilt's shader values at one moment.
struct PerspectiveParams {
  float amplitude;   // the foreshortening, (|cos angle| - 1) x the larger limit
  float pAmplitude;  // the perspective, sin angle x gain x the larger limit x 10
};

class QM_PerspectiveFX : public QM_LineBased {
 public:
  static constexpr int kVersion = 3;

  QM_PerspectiveFX();
  QM_PerspectiveFX(const QM_PerspectiveFX& other) = default;
  ~QM_PerspectiveFX() override = default;

  // The upper limit, the gain, the wave mode and the lower limit (not the member order), then
  // the line part.
  bool Save(QM_IOF_Virtual& ar) override;
  // Version 1 records hold a swing kind in place of the wave mode and no lower limit: the
  // swing becomes a sine between both limits, kind 0 keeping the upper one alone and kind 1
  // the lower one. Version 2 records hold no lower limit (0).
  bool Load(QM_IOF_Virtual& ar, int version);
  // The line part's set-up, the perspective form of the second line, then the grid.
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_PerspectiveFX(*this); }

  // The values at the current local time and timeline value g: mode 0 holds the upper limit,
  // mode 1 (and a negative mode) the lower one, a mode above 1 swings between them; the
  // limits are taken relative to the larger of the two.
  PerspectiveParams Params(float g) const;

  UINTSclaleTo<float> upperLimit{0, 0.002f, 0.0f};
  UINTSclaleTo<float> lowerLimit{0, 0.002f, 0.0f};
  UINTSclaleTo<float> gain{0, 10.0f, 0.0f};
  MediaParamT<int> waveMode{0};
};

class QM_StretchFX : public QM_LineBased {
 public:
  static constexpr int kVersion = 1;

  QM_StretchFX();
  QM_StretchFX(const QM_StretchFX& other) = default;
  ~QM_StretchFX() override = default;

  // The wave mode, the upper and the lower limit, then the line part.
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  // The line part's set-up, then the grid.
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  // The clock, then the amplitude: mode 0 the lower limit (negated), mode 1 (and a negative
  // mode) the upper one, a mode above 1 swinging between them; times the timeline value.
  void Update(float t) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_StretchFX(*this); }

  MediaParamT<int> waveMode{0};
  UINTSclaleTo<float> upperLimit{0, 0.01f, 0.0f};
  UINTSclaleTo<float> lowerLimit{0, 0.01f, 0.0f};
  float amplitude = 0.0f;
};
