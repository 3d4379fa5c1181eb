/*
 * Feeds three displacement shaders that share one clock and differ in the shape of the pattern:
 * along a line, out from a centre, or around it. Every Render first calls SetCommonParams and
 * stops if that fails, then sets its own values, and ends in ShiftAndDraw, which adds the cycle
 * position and draws. Anything a shader needs must therefore be set before ShiftAndDraw. The grid
 * is built in InitDevice, after the base class has done its part.
 */
#include "shaderfx/corvane_fx.h"

#include <cmath>

#include "model/archive.h"
#include "model/record_io.h"
#include "shell/picture_layer.h"

namespace {

constexpr const char16_t* kLinearClass = u"QM_CorvaneLinear";
constexpr const char16_t* kRadialClass = u"QM_CorvaneRadial";
constexpr const char16_t* kVorticalClass = u"QM_CorvaneVortical";

// The last steps of every corvane render: the cycle position, then the draw.
void ShiftAndDraw(QM_FX_Constructor& fx, QM_2D_Light* layer) {
  fx.effect->SetFloat("Shift", CorvaneShift(fx.speed.localTime));
  fx.DrawEffect(layer);
}

}  // namespace

float CorvaneShift(float localTime) {
  // floor rounds towards minus infinity, so a negative time also lands within the cycle:
  // -1.5707964 gives x = -0.25 and a shift of 0.75, while 9.424778 gives 1.5 and 0.5.
  const float x = localTime / 6.2831855f;
  return x - std::floor(x);
}

// ---- linear ----

QM_CorvaneLinear::QM_CorvaneLinear() {
  speed.SetScale(0.1f, 0.0f);
  magnitude.SetScale(0.002f, 0.0f);
}

bool QM_CorvaneLinear::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kLinearClass, kVersion);
  return QM_DirectionBased::Save(ar);
}

bool QM_CorvaneLinear::Load(QM_IOF_Virtual& ar, int) {
  // Save writes two headers, this class's and then the base part's. The first is not read here, so
  // the caller must have consumed it; the second supplies the version for the base Load.
  const ClassHeader header = ReadClassHeader(ar);
  return QM_DirectionBased::Load(ar, header.version);
}

void QM_CorvaneLinear::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_FX_Constructor::InitDevice(maskTexture);
  BuildGrid();
}

void QM_CorvaneLinear::DirectionParam(float out[2]) const {
  // The length of the result is the amount itself when the direction is a unit vector: (0.6, 0.8)
  // with 0.1 gives (0.06, 0.08).
  const float s = magnitude.scaled;
  out[0] = directionVector.x * s;
  out[1] = directionVector.y * s;
}

void QM_CorvaneLinear::Render(QM_2D_Light* layer) {
  if (!SetCommonParams(layer)) return;  // the scene is drawn through when it was asked for
  float d[2];
  DirectionParam(d);
  effect->SetFloatArray("Direction", d, 2);
  ShiftAndDraw(*this, layer);
}

// ---- radial ----

QM_CorvaneRadial::QM_CorvaneRadial() { speed.SetScale(0.1f, 0.0f); }

bool QM_CorvaneRadial::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kRadialClass, kVersion);
  ar.WriteUInt(amplitude.value);
  ar.WriteLong(axisMode.value);
  return QM_CentralBased::Save(ar);
}

bool QM_CorvaneRadial::Load(QM_IOF_Virtual& ar, int version) {
  ReadNotifiedUInt(ar, amplitude);
  // Cleared before the version test, so loading a version 1 record into an object already in use
  // does not keep its old axis mode.
  axisMode.value = 0;
  if (version > 1) ar.ReadInt(axisMode.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_CentralBased::Load(ar, header.version);
}

void QM_CorvaneRadial::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_CentralBased::InitDevice(maskTexture);
  BuildGrid();
}

void QM_CorvaneRadial::AmplitudeParam(float out[2]) const {
  const float a = amplitude.scaled;
  out[0] = axisMode.value == 0 ? 0.0f : a;
  out[1] = axisMode.value == 0 ? a : 0.0f;
}

void QM_CorvaneRadial::Render(QM_2D_Light* layer) {
  if (!SetCommonParams(layer)) return;
  float c[2];
  CentreParam(layer, c);
  effect->SetFloatArray("Center", c, 2);
  float a[2];
  AmplitudeParam(a);
  effect->SetFloatArray("Amplitude", a, 2);
  ShiftAndDraw(*this, layer);
}

// ---- vortical ----

QM_CorvaneVortical::QM_CorvaneVortical() { speed.SetScale(0.1f, 0.0f); }

bool QM_CorvaneVortical::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kVorticalClass, kVersion);
  ar.WriteUInt(ellipseDeform.value);
  ar.WriteUInt(ellipseAngle.value);
  ar.WriteLong(reverse.value);
  ar.WriteUInt(amplitude.value);
  return QM_CentralBased::Save(ar);
}

bool QM_CorvaneVortical::Load(QM_IOF_Virtual& ar, int) {
  ReadNotifiedUInt(ar, ellipseDeform);
  ar.ReadUInt(ellipseAngle.value);
  ar.ReadInt(reverse.value);
  ReadNotifiedUInt(ar, amplitude);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_CentralBased::Load(ar, header.version);
}

void QM_CorvaneVortical::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_CentralBased::InitDevice(maskTexture);
  BuildGrid();
}

void QM_CorvaneVortical::EllipseRotations(D3DXMATRIX& plus, D3DXMATRIX& minus) const {
  // The stored angle is in degrees and D3DX takes radians, so 90 becomes about 1.5708. The two
  // matrices are inverses: applying one after the other brings a point back to where it was.
  const float angle = static_cast<float>(ellipseAngle.value) * D3DX_PI / 180.0f;
  D3DXMatrixRotationZ(&plus, angle);
  D3DXMatrixRotationZ(&minus, -angle);
}

float QM_CorvaneVortical::AmplitudeParam() const {
  // Only the value 1 reverses; 2 or -1 leaves the sign alone, unlike the flags tested against 0.
  return reverse.value == 1 ? -amplitude.scaled : amplitude.scaled;
}

void QM_CorvaneVortical::Render(QM_2D_Light* layer) {
  // Nothing below tests effect again, so this early return is what guards the calls that follow.
  if (!SetCommonParams(layer)) return;
  float c[2];
  CentreParam(layer, c);
  effect->SetFloatArray("Center", c, 2);
  D3DXMATRIX plus;
  D3DXMATRIX minus;
  EllipseRotations(plus, minus);
  effect->SetMatrix("r_matrix2", &plus);
  effect->SetMatrix("r_matrix3", &minus);
  effect->SetFloat("ElipsDeform", ellipseDeform.scaled);
  effect->SetFloat("Amplitude", AmplitudeParam());
  ShiftAndDraw(*this, layer);
}
