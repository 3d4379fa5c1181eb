/*
 * Ties the stored class name of each particle generator to the C++ class that reads it back.
 */
#include "effects/generators/generators_registry.h"

#include "effects/generators/falling_stars.h"
#include "effects/generators/fireworks.h"
#include "model/class_registry.h"

void RegisterGeneratorEffectReaders() {
  RegisterObjectReader<QM_FallingStars>(kFallingStarsClass);
  RegisterObjectReader<QM_FireworkSimple>(kFireworkSimpleClass);
}
