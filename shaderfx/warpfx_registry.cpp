/*
 * Ties the stored names of seven warp, cloud and day-to-night effects to their classes. For the
 * perspective and stretch effects the strings must equal the names that Save writes into the class
 * header.
 */
#include "shaderfx/warpfx_registry.h"

#include "model/class_registry.h"
#include "shaderfx/cloud_fx.h"
#include "shaderfx/corvane_fx.h"
#include "shaderfx/day_night_fx.h"
#include "shaderfx/perspective_fx.h"

void RegisterWarpCloudNightReaders() {
  RegisterObjectReader<QM_PerspectiveFX>(u"QM_PerspectiveFX");
  RegisterObjectReader<QM_StretchFX>(u"QM_StretchFX");
  RegisterObjectReader<QM_CorvaneLinear>(u"QM_CorvaneLinear");
  RegisterObjectReader<QM_CorvaneRadial>(u"QM_CorvaneRadial");
  RegisterObjectReader<QM_CorvaneVortical>(u"QM_CorvaneVortical");
  RegisterObjectReader<QM_CloudFX>(u"QM_CloudFX");
  RegisterObjectReader<QM_DayToNight>(u"QM_DayToNight");
}
