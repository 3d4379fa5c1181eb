/*
 * Gathers the libraries' separate installers into one call, made before a show is loaded.
 */
#include "app/program_tables.h"

#include "effects/generators/generators_registry.h"
#include "effects/particles/particles_registry.h"
#include "effects/sprites/sprites_registry.h"
#include "engine/picture_particle_layer.h"
#include "shaderfx/layers/layer_registry.h"
#include "shaderfx/shaderfx_registry.h"

// Must bear repeated calls in one process: the load benchmark binds a new show each iteration.
void InstallProgramTables() {
  InstallPictureParticleLayer();
  RegisterShaderEffectReaders();
  RegisterEffectLayerReaders();
  RegisterParticleSystemReaders();
  RegisterSpriteEffectReaders();
  RegisterGeneratorEffectReaders();
}
