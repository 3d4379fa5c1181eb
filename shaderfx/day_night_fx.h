// The day-to-night effect: the masked part of the picture multiplied by one colour, a second
// laid over it in a soft-light blend and its saturation lowered, faded in with the object's
// timeline along a quarter sine.
#pragma once

#include "model/value_types.h"
#include "shaderfx/fx_constructor.h"

// Our day-to-night effect (documents supply their own link).
inline constexpr int kDayToNightEffectId = 266;

// The shader values of one frame.
struct DayToNightParams {
  float mulColor[4];
  float softLightColor[4];
  float fade;
  float desaturate;
};

class QM_DayToNight : public QM_FX_Constructor {
 public:
  static constexpr int kVersion = 1;

  QM_DayToNight() = default;
  // The colours copied; the soft-light colour's floats recomputed from its hue, saturation
  // and brightness (alpha 1), whatever floats were stored.
  QM_DayToNight(const QM_DayToNight& other) = default;
  ~QM_DayToNight() override = default;

  // The multiply colour, the soft-light colour (its values and floats), the desaturation,
  // then the base part.
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_DayToNight(*this); }

  // The values at timeline value g.
  DayToNightParams Params(float g) const;

  SmartCOLORREF mulColor{0};
  SmartColorHSB softLightColor;
  UINTSclaleTo<float> desaturation{0, 0.01f, 0.0f};
};
