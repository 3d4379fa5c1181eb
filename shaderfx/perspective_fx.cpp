/*
 * Drives two line-based effects: a tilt whose shader values are worked out in Render, and a
 * stretch whose amplitude is computed in Update and kept for Render. Both let SetLineParams
 * prepare the draw and stop if it refuses. In the records the class's own fields come first and
 * the line part follows with its own header, so Save and Load must keep the same order.
 */
#include "shaderfx/perspective_fx.h"

#include <cmath>

#include "model/archive.h"
#include "model/record_io.h"
#include "shell/picture_layer.h"

namespace {

constexpr const char16_t* kPerspectiveClass = u"QM_PerspectiveFX";
constexpr const char16_t* kStretchClass = u"QM_StretchFX";

}  // namespace

// ---- perspective ----

QM_PerspectiveFX::QM_PerspectiveFX() { speed.SetScale(0.02f, 0.0f); }

bool QM_PerspectiveFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kPerspectiveClass, kVersion);
  ar.WriteUInt(upperLimit.value);
  ar.WriteUInt(gain.value);
  ar.WriteLong(waveMode.value);
  ar.WriteUInt(lowerLimit.value);
  return QM_LineBased::Save(ar);
}

bool QM_PerspectiveFX::Load(QM_IOF_Virtual& ar, int version) {
  ReadNotifiedUInt(ar, upperLimit);
  ReadNotifiedUInt(ar, gain);
  if (version < 2) {
    int kind = 0;
    ar.ReadInt(kind);
    // The lower limit takes the upper one's value before either is cleared. A stored limit of 100
    // ends as upper 100, lower 0 for kind 0, as 0 and 100 for kind 1, and as 100 and 100 for
    // another kind.
    lowerLimit.Set(upperLimit.value);
    waveMode.value = kWaveSine;
    if (kind == 0) lowerLimit.Set(0);
    if (kind == 1) upperLimit.Set(0);
  } else {
    ar.ReadInt(waveMode.value);
  }
  if (version > 2) {
    ReadNotifiedUInt(ar, lowerLimit);
  }
  return QM_LineBased::Load(ar);  // reads its own header
}

void QM_PerspectiveFX::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_LineBased::InitDevice(maskTexture);
  UpdatePerspectiveLines();
  BuildGrid();
}

PerspectiveParams QM_PerspectiveFX::Params(float g) const {
  float a = upperLimit.scaled;
  float b = lowerLimit.scaled;
  const int mode = waveMode.value;
  float w = 0.0f;
  if (mode == 0) {
    w = 1.0f;
    b = 0.0f;
  } else if (mode < 2) {
    w = -1.0f;
    a = 0.0f;
  } else {
    w = WaveValue(mode);
  }
  // Dividing by m makes the larger limit 1, and v then runs from -b at w = -1 to a at w = 1.
  // Limits of 0.5 and 0.25 become 1 and 0.5, so w = 0 gives v = 0.25. The limits' real size
  // returns through m in both results, which are 0 when both limits are 0.
  const float m = a > b ? a : b;
  if (m > 0.0f) {
    a /= m;
    b /= m;
  }
  const float v = w * (a + b) / 2.0f + (a - b) / 2.0f;
  // In radians; a timeline value of 0 gives angle 0 and so no tilt.
  const float angle = g * v;
  PerspectiveParams p{};
  p.amplitude = (std::fabs(std::cos(angle)) - 1.0f) * m;
  p.pAmplitude = std::sin(angle) * gain.scaled * m * 10.0f;
  return p;
}

void QM_PerspectiveFX::Render(QM_2D_Light* layer) {
  if (!SetLineParams(layer)) return;  // the scene is drawn through when it was asked for
  const PerspectiveParams p = Params(timing.CurrentValue());
  effect->SetFloat("amplitude", p.amplitude);
  effect->SetFloat("p_amplitude", p.pAmplitude);
  DrawEffect(layer);
}

// ---- stretch ----

QM_StretchFX::QM_StretchFX() { speed.SetScale(0.05f, 0.0f); }

bool QM_StretchFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kStretchClass, kVersion);
  ar.WriteLong(waveMode.value);
  ar.WriteUInt(upperLimit.value);
  ar.WriteUInt(lowerLimit.value);
  return QM_LineBased::Save(ar);
}

bool QM_StretchFX::Load(QM_IOF_Virtual& ar, int) {
  ar.ReadInt(waveMode.value);
  ReadNotifiedUInt(ar, upperLimit);
  ReadNotifiedUInt(ar, lowerLimit);
  return QM_LineBased::Load(ar);  // reads its own header
}

void QM_StretchFX::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_LineBased::InitDevice(maskTexture);
  BuildGrid();
}

// The clock must advance first, or the amplitude would belong to the previous frame.
void QM_StretchFX::Update(float t) {
  QM_FX_Constructor::Update(t);
  const float v = SwingValue(waveMode.value, upperLimit.scaled, lowerLimit.scaled, false);
  amplitude = v * timing.CurrentValue();
}

void QM_StretchFX::Render(QM_2D_Light* layer) {
  if (!SetLineParams(layer)) return;
  effect->SetFloat("amplitude", amplitude);
  DrawEffect(layer);
}
