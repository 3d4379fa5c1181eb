/*
 * Grades the masked picture with two colours and a desaturation, faded by the object's timeline.
 * Params works out the values of a frame without touching the device, and Render only copies them
 * into the effect and draws. The grid comes from InitDevice, so that has to run first.
 */
#include "shaderfx/day_night_fx.h"

#include <cmath>

#include "model/archive.h"
#include "model/record_io.h"
#include "shell/picture_layer.h"

namespace {

constexpr const char16_t* kDayToNightClass = u"QM_DayToNight";

}  // namespace

bool QM_DayToNight::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kDayToNightClass, kVersion);
  ar.WriteUInt(mulColor.value);
  SaveSmartColorHSB(ar, softLightColor);
  ar.WriteUInt(desaturation.value);
  return QM_FX_Constructor::Save(ar);
}

bool QM_DayToNight::Load(QM_IOF_Virtual& ar, int) {
  ar.ReadUInt(mulColor.value);
  LoadSmartColorHSB(ar, softLightColor);
  ReadNotifiedUInt(ar, desaturation);
  // This header belongs to the base part; the one Save wrote for this class is already consumed
  // when Load starts.
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

void QM_DayToNight::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_FX_Constructor::InitDevice(maskTexture);
  BuildGrid();
}

DayToNightParams QM_DayToNight::Params(float g) const {
  DayToNightParams p{};
  FxColour(mulColor.value, p.mulColor);
  p.mulColor[3] = 1.0f;
  p.softLightColor[0] = softLightColor.red;
  p.softLightColor[1] = softLightColor.green;
  p.softLightColor[2] = softLightColor.blue;
  p.softLightColor[3] = softLightColor.alpha;
  // The factor is half of pi, so the fade rises quickly and then levels off: 0 gives 0, 0.5 gives
  // about 0.707 and 1 gives 1. Past 1 it would fall again.
  p.fade = std::sin(g * 1.5707964f);
  p.desaturate = desaturation.scaled;
  return p;
}

void QM_DayToNight::Render(QM_2D_Light* layer) {
  if (!SetCommonParams(layer)) return;  // the scene is drawn through when it was asked for
  const DayToNightParams p = Params(timing.CurrentValue());
  effect->SetFloatArray("mul_color", p.mulColor, 4);
  effect->SetFloatArray("soft_light_color", p.softLightColor, 4);
  effect->SetFloat("Fade", p.fade);
  effect->SetFloat("Disaturate", p.desaturate);
  DrawEffect(layer);
}
