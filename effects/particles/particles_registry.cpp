/*
 * Ties the class name in a record to the type that reads it, for the burst, the fountain and the
 * fountain's three variants.
 */
#include "effects/particles/particles_registry.h"

#include "effects/particles/burst_particles.h"
#include "model/class_registry.h"

void RegisterParticleSystemReaders() {
  RegisterObjectReader<VKI_BurstPtclSys>(kBurstPtclSysClass);
  RegisterObjectReader<VKI_FontainPtclSys>(kFontainPtclSysClass);
  RegisterObjectReader<QM_PtclFire>(kPtclFireClass);
  RegisterObjectReader<QM_WaterJet>(kWaterJetClass);
  RegisterObjectReader<QM_LightBeams>(kLightBeamsClass);
}
