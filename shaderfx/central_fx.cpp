/*
 * Four shader effects that work about a centre point: pushing the picture out or in, circular
 * waves, an elliptical turn and a twist. Update, where a class overrides it, runs the base update
 * and then turns the settings and the clock into one signed strength or angle. Render converts
 * that and the centre into shader parameters and draws, scaled by the timeline value where the
 * effect uses it. Save and Load nest the records: a class's own fields come first, then the record
 * of QM_CentralBased with its own header, so both must keep the same field order.
 */
#include "shaderfx/central_fx.h"

#include <cmath>

#include "d3dx9/d3dx9math.h"

#include "model/resource_manager.h"
#include "model/timing.h"
#include "shell/picture_layer.h"

namespace {

// Save writes these names into the class headers of the records, so changing one changes the saved
// format.
constexpr const char16_t* kExpandClass = u"QM_ExpandFX";
constexpr const char16_t* kRadialWaveClass = u"QM_RadialWaveFX";
constexpr const char16_t* kRotationClass = u"QM_RotationFX";
constexpr const char16_t* kBendClass = u"QM_BendFX";
constexpr const char16_t* kCommonRes = u"common_res.dll";


// a / b, 0 where b has no size (a picture or screen not yet known).
float Ratio(float a, float b) { return b > 0.0f ? a / b : 0.0f; }

}  // namespace

// ---- expand ----

QM_ExpandFX::QM_ExpandFX() {
  speed.SetScale(0.02f, 0.0f);
  speed.Set(50);
  effectLink = QM_FileLink3::ConstructResource(kExpandEffectId, kCommonRes);
}

bool QM_ExpandFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kExpandClass, kVersion);
  ar.WriteUInt(amplitude.value);
  ar.WriteUInt(backAmplitude.value);
  ar.WriteLong(mode.value);
  return QM_CentralBased::Save(ar);
}

// The caller has already read this class's header and passes its version in; the header read below
// belongs to the base record. Fields must be read in the order Save writes them.
bool QM_ExpandFX::Load(QM_IOF_Virtual& ar, int version) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  amplitude.Set(v);
  ar.ReadUInt(v);
  backAmplitude.Set(v);
  ar.ReadInt(mode.value);
  // So -2 becomes 0 (steady outward), -1 becomes 1 (steady inward) and 0 becomes 2, the first of
  // the wave motions in Update.
  if (version < 2) mode.value += 2;  // old records number the motions from -2
  const ClassHeader header = ReadClassHeader(ar);
  return QM_CentralBased::Load(ar, header.version);
}

void QM_ExpandFX::Update(float t) {
  QM_FX_Constructor::Update(t);
  const float a = amplitude.scaled;
  const float b = backAmplitude.scaled;
  const int m = mode.value;
  // The default covers mode 1: a steady pull inward by the back amplitude.
  float s = -b;
  if (m > 1) {
    // Maps a wave from -1 to 1 onto the span from -b to a. With a = 0.6 and b = 0.2, a wave of 1
    // gives 0.4 + 0.2 = 0.6, and -1 gives -0.4 + 0.2 = -0.2.
    s = WaveValue(m) * (a + b) / 2.0f + (a - b) / 2.0f;
  } else if (m == 0) {
    s = a;
  }
  expansion = s * timing.CurrentValue();
}

// Splits the signed expansion into two non-negative amounts, outward first and inward second, at
// most one of them non-zero: 0.3 becomes {0.3, 0} and -0.2 becomes {0, 0.2}.
void QM_ExpandFX::AmplitudeParam(float out[2]) const {
  if (expansion > 0.0f) {
    out[0] = expansion;
    out[1] = 0.0f;
  } else {
    out[0] = 0.0f;
    out[1] = std::fabs(expansion);
  }
}

void QM_ExpandFX::Render(QM_2D_Light* layer) {
  if (SetCommonParams(layer)) {
    const float c[2] = {Ratio(centre.value.x, static_cast<float>(layer->PictureWidth())),
                        Ratio(centre.value.y, static_cast<float>(layer->PictureHeight()))};
    effect->SetFloatArray("Center", c, 2);
    float amp[2];
    AmplitudeParam(amp);
    effect->SetFloatArray("amplitude", amp, 2);
  }
  ApplyAndDraw(layer);  // without an effect: nothing, or the scene drawn through
}

// ---- radial wave ----

QM_RadialWaveFX::QM_RadialWaveFX() {
  speed.Set(50);  // the base scale 1 stays
  effectLink = QM_FileLink3::ConstructResource(kRadialWaveEffectId, kCommonRes);
}

bool QM_RadialWaveFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kRadialWaveClass, kVersion);
  ar.WriteUInt(amplitude.value);
  ar.WriteUInt(waveLength.value);
  ar.WriteUInt(bgScale.value);
  ar.WriteLong(outward.value);
  return QM_CentralBased::Save(ar);
}

bool QM_RadialWaveFX::Load(QM_IOF_Virtual& ar, int version) {
  // Version 1 records carry none of these four fields, so the members keep the values they had and
  // reading goes straight on to the base record.
  if (version > 1) {
    unsigned int v = 0;
    ar.ReadUInt(v);
    amplitude.Set(v);
    ar.ReadUInt(v);
    waveLength.Set(v);
    ar.ReadUInt(v);
    bgScale.Set(v);
    ar.ReadInt(outward.value);
  }
  const ClassHeader header = ReadClassHeader(ar);
  return QM_CentralBased::Load(ar, header.version);
}

// Works out the shader values from the picture size (pw, ph) and the screen size (sw, sh). The
// centre is a fraction of the screen here, while the other effects divide it by the picture size.
// A size of zero gives 0 through Ratio instead of a division by zero.
RadialWaveParams QM_RadialWaveFX::Params(float pw, float ph, float sw, float sh) {
  RadialWaveParams p{};
  p.bgScaleFactor[0] = 1.0f;
  // The height-to-width ratio keeps the scale in step with the picture's shape: 800 x 600 at a
  // scaled bgScale of 75 gives 0.75, and at 150 gives 0.375.
  p.bgScaleFactor[1] = Ratio(ph * (75.0f / bgScale.scaled), pw);  // bgScale is at least 25
  p.center[0] = Ratio(centre.value.x, sw);
  p.center[1] = Ratio(centre.value.y, sh);
  p.frequency = 1.0f / waveLength.scaled;  // waveLength is at least 0.001
  p.amplitude = amplitude.scaled * timing.CurrentValue();
  // The sign of the time sets which way the waves run; a local time of 10 gives 0.8 or -0.8.
  p.time = speed.localTime * (outward.value != 0 ? 0.08f : -0.08f);
  return p;
}

void QM_RadialWaveFX::Render(QM_2D_Light* layer) {
  if (effect != nullptr && layer != nullptr) {
    const ScreenBlock* screen = GetScreenBlock();
    const float sw = screen != nullptr ? static_cast<float>(screen->width) : 0.0f;
    const float sh = screen != nullptr ? static_cast<float>(screen->height) : 0.0f;
    const RadialWaveParams p = Params(static_cast<float>(layer->PictureWidth()),
                                      static_cast<float>(layer->PictureHeight()), sw, sh);
    effect->SetFloatArray("bg_scale_factor", p.bgScaleFactor, 2);
    effect->SetFloatArray("center", p.center, 2);
    effect->SetFloat("frequency", p.frequency);
    effect->SetFloat("amplitude", p.amplitude);
    effect->SetFloat("time", p.time);
  }
  ApplyAndDraw(layer);
}

// ---- rotation ----

QM_RotationFX::QM_RotationFX() {
  speed.SetScale(0.005f, 0.0f);
  timing.clockMode.value = 2;  // the clock runs at the rate of the timeline value
}

bool QM_RotationFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kRotationClass, kVersion);
  ar.WriteUInt(aspect.value);
  ar.WriteUInt(axisAngle.value);
  ar.WriteLong(reverse.value);
  return QM_CentralBased::Save(ar);
}

// The version is not used: records of every version are read with the same three fields.
bool QM_RotationFX::Load(QM_IOF_Virtual& ar, int) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  aspect.Set(v);
  ar.ReadUInt(axisAngle.value);
  ar.ReadInt(reverse.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_CentralBased::Load(ar, header.version);
}

void QM_RotationFX::Update(float t) {
  QM_FX_Constructor::Update(t);
  // Taken after the base update, so a change it makes to the clock counts in the same call.
  angle = reverse.value == 0 ? speed.localTime : -speed.localTime;
}

// Builds the 2 x 2 matrix, row by row, that moves points along an ellipse whose axes have the
// ratio k and are tilted by axisAngle degrees.
void QM_RotationFX::CoordTransform(float out[4]) const {
  float k = aspect.scaled;
  if (!(k > 0.0f) || !std::isfinite(k)) k = 1.0f;  // -sin / k would be infinite
  D3DXMATRIX r;
  D3DXMatrixRotationZ(&r, angle);
  // Scaling one sine term by k and dividing the other by it makes the path an ellipse while the
  // determinant stays 1, so areas are kept. At 90 degrees with k = 2, (1, 0) goes to (0, 2) and
  // (0, 1) to (-0.5, 0).
  r._12 *= k;
  r._21 /= k;
  const float beta = static_cast<float>(axisAngle.value);
  D3DXMATRIX plus;
  D3DXMATRIX minus;
  D3DXMatrixRotationZ(&plus, beta * D3DX_PI / 180.0f);
  D3DXMatrixRotationZ(&minus, beta * -D3DX_PI / 180.0f);
  D3DXMATRIX m;
  // D3DX matrices act on row vectors, so the leftmost factor applies first: turn back by beta, go
  // round the upright ellipse, turn forward by beta. Swapping plus and minus would tilt the
  // ellipse the other way.
  D3DXMatrixMultiply(&m, &minus, &r);
  D3DXMatrixMultiply(&m, &m, &plus);
  out[0] = m._11;
  out[1] = m._12;
  out[2] = m._21;
  out[3] = m._22;
}

void QM_RotationFX::Render(QM_2D_Light* layer) {
  if (effect != nullptr && layer != nullptr) {
    float m[4];
    CoordTransform(m);
    effect->SetFloatArray("coord_transf", m, 4);
    const float offset[2] = {-Ratio(centre.value.x, static_cast<float>(layer->PictureWidth())),
                             -Ratio(centre.value.y, static_cast<float>(layer->PictureHeight()))};
    effect->SetFloatArray("offset", offset, 2);
    // Only in clock mode 1 does the timeline value go into the fourth component; in the other
    // modes it stays 1.
    const float mix[4] = {1.0f, 1.0f, 1.0f, timing.clockMode.value == 1 ? timing.CurrentValue() : 1.0f};
    effect->SetFloatArray("mix_color", mix, 4);
  }
  ApplyAndDraw(layer);
}

// ---- bend ----

QM_BendFX::QM_BendFX() { speed.SetScale(0.02f, 0.0f); }

bool QM_BendFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kBendClass, kVersion);
  ar.WriteUInt(amplitude.value);
  ar.WriteUInt(backAmplitude.value);
  ar.WriteUInt(bend.value);
  ar.WriteLong(mode.value);
  return QM_CentralBased::Save(ar);
}

bool QM_BendFX::Load(QM_IOF_Virtual& ar, int version) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  amplitude.Set(v);
  ar.ReadUInt(v);
  backAmplitude.Set(v);
  ar.ReadUInt(v);
  bend.Set(v);
  ar.ReadInt(mode.value);
  // So -3 becomes 0, -2 becomes 1, and -1 and 0 become the wave motions 2 and 3.
  if (version < 2) mode.value += 3;  // old records number the motions from -3
  const ClassHeader header = ReadClassHeader(ar);
  return QM_CentralBased::Load(ar, header.version);
}

void QM_BendFX::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_CentralBased::InitDevice(maskTexture);
  BuildGrid();
}

void QM_BendFX::Update(float t) {
  QM_FX_Constructor::Update(t);
  const float a = amplitude.scaled;
  const float b = backAmplitude.scaled;
  const int m = mode.value;
  if (m > 1) {
    // The wave swings the angle between -b and a, as in the expand effect: with a = 0.5 and b =
    // 0.1, a wave of 0 gives the midpoint 0.2. The steady modes below use only a, with mode 0
    // turning the negative way.
    bendAngle = WaveValue(m) * (a + b) / 2.0f + (a - b) / 2.0f;
  } else {
    bendAngle = m == 0 ? -a : a;
  }
}

void QM_BendFX::Render(QM_2D_Light* layer) {
  if (!SetCommonParams(layer)) return;  // draws the scene through when it asked for it
  const float c[2] = {Ratio(centre.value.x, static_cast<float>(layer->PictureWidth())),
                      Ratio(centre.value.y, static_cast<float>(layer->PictureHeight()))};
  effect->SetFloatArray("Center", c, 2);
  // The timeline value is applied here and not in Update, so bendAngle holds the angle at full
  // strength.
  effect->SetFloat("Angle", timing.CurrentValue() * bendAngle);
  effect->SetFloat("Bend", bend.scaled);
  DrawEffect(layer);
}
