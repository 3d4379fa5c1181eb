#include "shaderfx/geofx_registry.h"

#include "model/class_registry.h"
#include "shaderfx/pattern_fx.h"
#include "shaderfx/waves_light_fx.h"

void RegisterGeometricEffectReaders() {
  RegisterObjectReader<QM_PatternBrush>(u"QM_PatternBrush");
  RegisterObjectReader<QM_PatternBrushC>(u"QM_PatternBrushC");
  RegisterObjectReader<QM_BackgroundCopy>(u"QM_BackgroundCopy");
  RegisterObjectReader<QM_WavesFX>(u"QM_WavesFX");
  RegisterObjectReader<QM_LightFX>(u"QM_LightFX");
  RegisterObjectReader<QM_LightFX_II>(u"QM_LightFX_II");
}
