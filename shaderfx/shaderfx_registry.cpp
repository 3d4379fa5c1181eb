/*
 * Registers the water effect's reader and calls the three group functions, so one call makes all
 * these effects readable from documents.
 */
#include "shaderfx/shaderfx_registry.h"

#include "model/class_registry.h"
#include "shaderfx/geofx_registry.h"
#include "shaderfx/movefx_registry.h"
#include "shaderfx/warpfx_registry.h"
#include "shaderfx/water_fx.h"

void RegisterShaderEffectReaders() {
  RegisterObjectReader<QM_WaterFX>(u"QM_WaterFX");
  RegisterGeometricEffectReaders();
  RegisterMoveFireCentralReaders();
  RegisterWarpCloudNightReaders();
}
