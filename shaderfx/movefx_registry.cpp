/*
 * Ties the stored names of seven effect classes to the classes that read their records. The
 * strings belong to the document format, so a renamed class keeps its old string.
 */
#include "shaderfx/movefx_registry.h"

#include "model/class_registry.h"
#include "shaderfx/central_fx.h"
#include "shaderfx/fire_fx.h"
#include "shaderfx/move_fx.h"

void RegisterMoveFireCentralReaders() {
  RegisterObjectReader<QM_MoveFX>(u"QM_MoveFX");
  RegisterObjectReader<QM_WaterfallFX>(u"QM_WaterfallFX");
  RegisterObjectReader<QM_FireFX>(u"QM_FireFX");
  RegisterObjectReader<QM_ExpandFX>(u"QM_ExpandFX");
  RegisterObjectReader<QM_RadialWaveFX>(u"QM_RadialWaveFX");
  RegisterObjectReader<QM_RotationFX>(u"QM_RotationFX");
  RegisterObjectReader<QM_BendFX>(u"QM_BendFX");
}
