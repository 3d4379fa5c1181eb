#include "demo_warps.h"

#include "shaderfx/geofx_registry.h"

namespace {

constexpr char16_t kModule[] = u"common_res.dll";

template <class T>
T* NewWarp(const char16_t* name, int effectId, float w, float h) {
  auto* fx = new T;
  PlaceFxOverPicture(*fx, name, w, h);
  fx->effectLink = QM_FileLink3::ConstructResource(effectId, kModule);
  return fx;
}

}  // namespace

QM_PerspectiveFX* NewDemoTilt(float w, float h) {
  // The hills rock forwards and back about the horizon, a radian each way, once every six
  // seconds and a bit, nearer at the bottom when they lean in.
  auto* tilt = NewWarp<QM_PerspectiveFX>(u"Tilt", kPerspectiveEffectId, w, h);
  tilt->centre.value = D3DXVECTOR3(w * 0.5f, h * 0.45f, 0.0f);
  tilt->lineDirection.value = 0;  // about a level line
  tilt->upperLimit.Set(200);
  tilt->lowerLimit.Set(200);
  tilt->gain.Set(1);
  tilt->waveMode.value = kWaveSine;
  tilt->speed.Set(50);  // one radian a second
  return tilt;
}

QM_StretchFX* NewDemoStretch(float w, float h) {
  // The stone breathes from side to side: widened by up to a third and narrowed back.
  auto* stretch = NewWarp<QM_StretchFX>(u"Breathe", kStretchEffectId, w, h);
  stretch->centre.value = D3DXVECTOR3(w * 0.5f, h * 0.5f, 0.0f);
  stretch->lineDirection.value = 0;  // stretched along x, away from the middle column
  stretch->upperLimit.Set(30);
  stretch->lowerLimit.Set(20);
  stretch->waveMode.value = kWaveSine;
  stretch->speed.Set(30);  // 1.5 radians a second
  return stretch;
}

QM_CorvaneLinear* NewDemoLakeRipples(float w, float h) {
  // Ripples running up the lake towards the far shore, two a second.
  auto* ripples = NewWarp<QM_CorvaneLinear>(u"Lake ripples", kCorvaneLinearEffectId, w, h);
  ripples->direction.Set(90u);
  ripples->magnitude.Set(120);  // shifted by up to 2.4 % of the picture
  ripples->scaleFactor.Set(25);  // half a picture height to a unit: 16 ripples from top to bottom
  ripples->speed.Set(120);
  return ripples;
}

QM_CorvaneRadial* NewDemoRings(float w, float h) {
  // The sky shimmers in rings spreading from the sun's place.
  auto* rings = NewWarp<QM_CorvaneRadial>(u"Heat rings", kCorvaneRadialEffectId, w, h);
  rings->centre.value = D3DXVECTOR3(w * 0.5f, h * 0.35f, 0.0f);
  rings->amplitude.Set(20);  // up to one percent of the picture, up and down
  rings->axisMode.value = 0;
  rings->speed.Set(40);
  return rings;
}

QM_CorvaneVortical* NewDemoSwirl(float w, float h) {
  // The hills swirl to and fro about their middle on wide, slightly turned ellipses.
  auto* swirl = NewWarp<QM_CorvaneVortical>(u"Swirl", kCorvaneVorticalEffectId, w, h);
  swirl->centre.value = D3DXVECTOR3(w * 0.5f, h * 0.6f, 0.0f);
  swirl->amplitude.Set(8);  // 0.04 radians
  swirl->ellipseDeform.Set(500);
  swirl->ellipseAngle.value = 15;
  swirl->speed.Set(25);
  return swirl;
}
