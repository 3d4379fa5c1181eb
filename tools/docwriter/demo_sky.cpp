#include "demo_sky.h"

#include "model/timing.h"
#include "shaderfx/geofx_registry.h"

namespace {

constexpr char16_t kModule[] = u"common_res.dll";

}  // namespace

QM_CloudFX* NewDemoClouds(float w, float h) {
  auto* clouds = new QM_CloudFX;
  clouds->name = u"Clouds";
  // The upper two thirds of the sky, its bottom edge the horizon the clouds recede towards.
  const float horizon = h * 0.65f;
  clouds->corners.Corner(0).value = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  clouds->corners.Corner(1).value = D3DXVECTOR3(0.0f, horizon, 0.0f);
  clouds->corners.Corner(2).value = D3DXVECTOR3(w, 0.0f, 0.0f);
  clouds->corners.Corner(3).value = D3DXVECTOR3(w, horizon, 0.0f);
  clouds->effectLink = QM_FileLink3::ConstructResource(kCloudEffectId, kModule);
  clouds->cloudPicture = QM_ImageFileLink(QM_FileLink3::ConstructResource(kCloudPictureId, kModule));
  clouds->colour1.value = 0x00A09080;  // blue-grey where they are thin
  clouds->colour2.value = 0x00E8F4FF;  // warm white where they are thick
  clouds->threshold.Set(10);  // 1.2: thinned, with more sky between them
  clouds->density.Set(50);    // twice as opaque
  clouds->plane.planeFactor.Set(50);   // half the size at the horizon
  clouds->scaleFactor.Set(200);        // a tile of clouds 1.6 times the picture's height
  clouds->direction.Set(10u);          // to the right and a little up
  clouds->speed.Set(60);               // 0.06 tiles a second
  return clouds;
}

QM_DayToNight* NewDemoNightfall(float w, float h) {
  auto* night = new QM_DayToNight;
  PlaceFxOverPicture(*night, u"Nightfall", w, h);
  night->effectLink = QM_FileLink3::ConstructResource(kDayToNightEffectId, kModule);
  night->mulColor.value = 0x00B08868;  // an evening blue
  night->softLightColor.Set(225, 55, 35);
  night->desaturation.Set(55);
  // Day for half a second, then dusk over four and a half, then night for the rest.
  night->timing.Set(2);
  auto* timeline = static_cast<VKI_ManualTimeLine*>(night->timing.Current());
  timeline->period.Set(6000);
  timeline->intervals.Insert({0.5f, 59.0f, 5.0f, 59.0f});
  return night;
}
