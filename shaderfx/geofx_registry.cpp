/*
 * Connects the class names found in documents to the readers of the geometric effects, and lays a
 * newly made effect over a whole picture.
 */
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

// Only the corners change here; a grid already built keeps its old vertices until UpdateGeometry
// runs.
void PlaceFxOverPicture(QM_FX_Constructor& fx, const char16_t* name, float w, float h) {
  fx.name = name;
  fx.corners.corner0.value = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  fx.corners.corner1.value = D3DXVECTOR3(0.0f, h, 0.0f);
  fx.corners.corner2.value = D3DXVECTOR3(w, 0.0f, 0.0f);
  fx.corners.corner3.value = D3DXVECTOR3(w, h, 0.0f);
}
