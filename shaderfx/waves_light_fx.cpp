/*
 * Draws four effects into a slide: directional waves, two kinds of flickering light and an
 * underwater ripple. Render turns the base part's local time, and in three of them the timeline
 * value, into shader values, and the two lights share the sine and noise pulses. Three classes
 * finish through ApplyAndDraw, even without an effect, while the second light binds its textures
 * and technique and draws by itself. Records hold a class header, the class's fields and then the
 * base record with its own header, in the order Load reads them.
 */
#include "shaderfx/waves_light_fx.h"

#include <cmath>

#include "engine/value_noise.h"
#include "model/archive.h"
#include "model/smart_timing.h"
#include "shell/picture_layer.h"

namespace {

constexpr const char16_t* kWavesClass = u"QM_WavesFX";
constexpr const char16_t* kLightClass = u"QM_LightFX";
constexpr const char16_t* kLightIIClass = u"QM_LightFX_II";
constexpr const char16_t* kUnderwaterClass = u"QM_UnderwaterFX";
constexpr const char16_t* kCommonRes = u"common_res.dll";


// Swings between 0 and 1 with a period of 2 pi / 0.2, about 31.4 units of local time, and starts
// at 0.5.
float SinePulse(float localTime) {
  return static_cast<float>((std::sin(0.2 * static_cast<double>(localTime)) + 1.0) * 0.5);
}

// Noise n becomes (n + 1) / 2, so -1 gives 0 and 1 gives 1; nothing clamps a value outside that
// range.
float NoisePulse(float localTime) {
  return static_cast<float>((PerlinNoise1D(2, static_cast<double>(10.0f * localTime), 75.0, 0.5) + 1.0) * 0.5);
}

// The fourth component is 0, so the vector is treated as a direction: a translation in r would not
// move it.
D3DXVECTOR4 Rotated(float x, float y, const D3DXMATRIX& r) {
  const D3DXVECTOR4 in(x, y, 0.0f, 0.0f);
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &in, &r);
  return out;
}

}  // namespace

// Modes from 2 up flicker by noise, mode 1 switches off and on, and 0 or a negative mode follows
// the sine. The test in mode 1 is strict: at time 0 the sine pulse is exactly 0.5 and gives 0,
// then the light is on until about 15.7.
float LightPulse(int flickerMode, float localTime) {
  if (flickerMode >= 2) return NoisePulse(localTime);
  float v = SinePulse(localTime);
  if (flickerMode == 1) v = v > 0.5f ? 1.0f : 0.0f;
  return v;
}

// The pulses are numbered one higher than in LightPulse, because 0 and unknown modes mean a steady
// light here. A mode of one function must not be passed to the other.
float LightIIPulse(int flickerMode, float localTime) {
  switch (flickerMode) {
    case 1:
      return SinePulse(localTime);
    case 2:
      return SinePulse(localTime) > 0.5f ? 1.0f : 0.0f;
    case 3:
      return NoisePulse(localTime);
    default:
      return 1.0f;
  }
}

// The strings have to match the technique names in the effect, "Linear_Dodge" without the prefix
// of the others. Null tells Render to keep the technique already set.
const char* LightIITechnique(int blendMode) {
  switch (blendMode) {
    case 0:
      return "Blend_Normal";
    case 1:
      return "Blend_Screen";
    case 2:
      return "Blend_ColorDodge";
    case 3:
      return "Linear_Dodge";
    case 4:
      return "Blend_Sum";
    default:
      return nullptr;
  }
}

// ---- QM_WavesFX ----

QM_WavesFX::QM_WavesFX() {
  speed.Set(25);
  effectLink = QM_FileLink3::ConstructResource(kWavesEffectId, kCommonRes);
  BindCallbacks();
}

// The callbacks are bound afresh because they must refer to this object and its own members. The
// vectors are not copied but computed from the copied angle.
QM_WavesFX::QM_WavesFX(const QM_WavesFX& other)
    : QM_FX_Constructor(other),
      waveAmplitude(other.waveAmplitude),
      waveLength(other.waveLength),
      direction(other.direction.value),
      normalAlongDirection(other.normalAlongDirection.value) {
  BindCallbacks();
  OnDirectionChanged();
}

// Clears the list in the body, while the two members it was bound to still exist.
QM_WavesFX::~QM_WavesFX() { callbacks_.Clear(); }

void QM_WavesFX::BindCallbacks() {
  callbacks_.object = this;
  // The list is part of the object it points to, so it must not own it.
  callbacks_.ownsObject = false;
  callbacks_.AddCallbackCtrl(&QM_WavesFX::OnDirectionChanged, &direction);
  callbacks_.AddCallbackCtrl(&QM_WavesFX::OnDirectionChanged, &normalAlongDirection);
}

// The angle is turned the other way round: direction 90 rotates by 270 degrees and gives a
// directionVector of about (0, -1) and a normal of (1, 0). Above 360 the unsigned difference
// wraps, and the cast makes it negative again: 400 gives -40.
void QM_WavesFX::OnDirectionChanged() {
  const int difference = static_cast<int>(360u - direction.value);
  D3DXMATRIX r;
  D3DXMatrixRotationZ(&r, static_cast<float>(difference) * 3.1415927f / 180.0f);
  directionVector = Rotated(1.0f, 0.0f, r);
  normalVector = normalAlongDirection.value == 0 ? Rotated(0.0f, 1.0f, r) : Rotated(-1.0f, 0.0f, r);
}

bool QM_WavesFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kWavesClass, 1);
  ar.WriteUInt(waveAmplitude.value);
  ar.WriteUInt(waveLength.value);
  ar.WriteUInt(direction.value);
  ar.WriteLong(normalAlongDirection.value);
  return QM_FX_Constructor::Save(ar);
}

bool QM_WavesFX::Load(QM_IOF_Virtual& ar, int) {
  unsigned int u = 0;
  ar.ReadUInt(u);
  waveAmplitude.Set(u);
  ar.ReadUInt(u);
  waveLength.Set(u);
  // Written straight into the value, so no callback runs here; the copy constructor computes the
  // vectors from it.
  ar.ReadUInt(direction.value);
  LONG v = 0;
  ar.ReadLong(v);
  normalAlongDirection.value = v;
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

void QM_WavesFX::Render(QM_2D_Light* layer) {
  if (effect != nullptr) {
    // With normalAlongDirection set, the normal is the negated directionVector too, so the effect
    // receives the same vector twice.
    const float dir[2] = {-directionVector.x, -directionVector.y};
    const float normal[2] = {normalVector.x, normalVector.y};
    effect->SetFloatArray("direction", dir, 2);
    effect->SetFloatArray("direction_n", normal, 2);
    effect->SetFloat("frequency", 1.0f / waveLength.scaled);
    // The timeline value scales the height of the waves only; their length and pace stay as set.
    effect->SetFloat("amplitude", timing.CurrentValue() * waveAmplitude.scaled);
    effect->SetFloat("time", speed.localTime * 0.08f);
  }
  // Called without an effect as well, so that the base part can still draw the scene through.
  ApplyAndDraw(layer);
}

// ---- QM_LightFX ----

QM_LightFX::QM_LightFX() {
  speed.Set(40);
  effectLink = QM_FileLink3::ConstructResource(kLightEffectId, kCommonRes);
}

QM_LightFX::QM_LightFX(const QM_LightFX& other)
    : QM_FX_Constructor(other), multiplier(other.multiplier), flickerMode(other.flickerMode.value) {}

QM_LightFX::~QM_LightFX() = default;

bool QM_LightFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kLightClass, 1);
  ar.WriteUInt(multiplier.value);
  ar.WriteLong(flickerMode.value);
  return QM_FX_Constructor::Save(ar);
}

bool QM_LightFX::Load(QM_IOF_Virtual& ar, int) {
  unsigned int u = 0;
  ar.ReadUInt(u);
  multiplier.Set(u);
  LONG v = 0;
  ar.ReadLong(v);
  flickerMode.value = v;
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

void QM_LightFX::Render(QM_2D_Light* layer) {
  if (effect != nullptr) {
    const float v = LightPulse(flickerMode.value, speed.localTime);
    // The three factors multiply, so the light vanishes when the timeline value or the pulse
    // reaches 0.
    effect->SetFloat("multiplier", timing.CurrentValue() * (multiplier.scaled * v));
  }
  ApplyAndDraw(layer);
}

// ---- QM_LightFX_II ----

QM_LightFX_II::QM_LightFX_II() = default;

QM_LightFX_II::QM_LightFX_II(const QM_LightFX_II& other)
    : QM_FX_Constructor(other),
      opacity(other.opacity),
      flickerMode(other.flickerMode.value),
      blendMode(other.blendMode.value),
      blendColor(other.blendColor.value) {}

QM_LightFX_II::~QM_LightFX_II() = default;

bool QM_LightFX_II::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kLightIIClass, kVersion);
  ar.WriteUInt(opacity.value);
  ar.WriteLong(flickerMode.value);
  ar.WriteLong(blendMode.value);
  // The cast keeps the colour's bits, and Load casts them back.
  ar.WriteLong(static_cast<LONG>(blendColor.value));
  return QM_FX_Constructor::Save(ar);
}

bool QM_LightFX_II::Load(QM_IOF_Virtual& ar, int version) {
  unsigned int u = 0;
  ar.ReadUInt(u);
  opacity.Set(u);
  LONG v = 0;
  ar.ReadLong(v);
  flickerMode.value = v;
  ar.ReadLong(v);
  blendMode.value = v;
  ar.ReadLong(v);
  blendColor.value = static_cast<COLORREF>(v);
  const ClassHeader header = ReadClassHeader(ar);
  QM_FX_Constructor::Load(ar, header.version);
  // Done after the base record is read, so that nothing read there replaces the link. A version 1
  // record with mode 3 is drawn as "Blend_Sum", while from version 2 on mode 3 selects
  // "Linear_Dodge".
  if (version < 2) {
    effectLink = QM_FileLink3::ConstructResource(kLightIIEffectId, kCommonRes);
    if (blendMode.value == 3) blendMode.Set(4);
  }
  return true;
}

void QM_LightFX_II::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_FX_Constructor::InitDevice(maskTexture);
  BuildGrid();
}

// A COLORREF keeps red in its lowest byte: 0x0080FF gives red 1, green about 0.5 and blue 0.
// Opacity, timeline value and pulse are multiplied into the fourth component.
void QM_LightFX_II::BlendColor(float g, float out[4]) const {
  const COLORREF c = blendColor.value;
  out[0] = static_cast<float>(c & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  out[3] = opacity.scaled * (g * LightIIPulse(flickerMode.value, speed.localTime));
}

void QM_LightFX_II::Render(QM_2D_Light* layer) {
  if (layer == nullptr) return;
  // With nothing to draw, an effect that works on the scene must still pass it through, or the
  // slide would lose its image.
  if (effect == nullptr || layer->PictureWidth() == 0 || layer->PictureHeight() == 0) {
    if (NeedsSceneTexture() != 0) layer->DrawScenePassThrough();
    return;
  }
  float color[4];
  BlendColor(timing.CurrentValue(), color);
  effect->SetFloatArray("BlendColor", color, 4);
  effect->SetTexture("Mask", *GetMask());
  effect->SetTexture("Background", *layer->SceneTexture());
  if (const char* technique = LightIITechnique(blendMode.value)) {
    effect->SetTechnique(technique);
  } else if (NeedsSceneTexture() != 0) {
    // The technique is kept as it is; should it blend rather than cover, the slide keeps its
    // image under it.
    layer->DrawScenePassThrough();
  }
  layer->DrawPrimitivesWithEffect(layer->PictureQuad(), &effect);
}

// ---- QM_UnderwaterFX ----

QM_UnderwaterFX::QM_UnderwaterFX() {
  speed.Set(25);
  effectLink = QM_FileLink3::ConstructResource(kUnderwaterEffectId, kCommonRes);
}

QM_UnderwaterFX::QM_UnderwaterFX(const QM_UnderwaterFX& other)
    : QM_FX_Constructor(other), waveAmplitude(other.waveAmplitude), waveLength(other.waveLength) {}

QM_UnderwaterFX::~QM_UnderwaterFX() = default;

bool QM_UnderwaterFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kUnderwaterClass, 1);
  ar.WriteUInt(waveAmplitude.value);
  ar.WriteUInt(waveLength.value);
  return QM_FX_Constructor::Save(ar);
}

bool QM_UnderwaterFX::Load(QM_IOF_Virtual& ar, int) {
  unsigned int u = 0;
  ar.ReadUInt(u);
  waveAmplitude.Set(u);
  ar.ReadUInt(u);
  waveLength.Set(u);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

// The horizontal frequency is widened by the aspect ratio so that waves are equally dense per
// pixel both ways: a scaled length of 0.5 on 800 x 600 gives 2.667 and 2, and 2.667 / 800 equals 2
// / 600. The height is tested because it is the divisor.
void QM_UnderwaterFX::Render(QM_2D_Light* layer) {
  if (effect != nullptr && layer != nullptr && layer->PictureHeight() != 0) {
    const float pw = static_cast<float>(layer->PictureWidth());
    const float ph = static_cast<float>(layer->PictureHeight());
    const float f = 1.0f / waveLength.scaled;
    const float frequency[2] = {f * (pw / ph), f};
    effect->SetFloatArray("frequency", frequency, 2);
    // Unlike in QM_WavesFX, the timeline value does not enter the amplitude.
    effect->SetFloat("amplitude", waveAmplitude.scaled);
    effect->SetFloat("time", speed.localTime * 0.08f);
  }
  ApplyAndDraw(layer);
}
