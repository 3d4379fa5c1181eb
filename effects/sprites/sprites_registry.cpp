/*
 * Pairs each sprite constructor type with its class constant in the object reader registry. The
 * template argument and the constant on a line must belong together, because documents are read
 * through this table; a further sprite effect needs its own line here.
 */
#include "effects/sprites/sprites_registry.h"

#include "effects/sprites/fish_ghost_birds.h"
#include "effects/sprites/flow_sprites.h"
#include "effects/sprites/fog_lightning.h"
#include "effects/sprites/god_rays_sparkles.h"
#include "model/class_registry.h"

void RegisterSpriteEffectReaders() {
  RegisterObjectReader<QM_GodRayConstructor>(kGodRayConstructorClass);
  RegisterObjectReader<QM_SparkleConstructor>(kSparkleConstructorClass);
  RegisterObjectReader<QM_FlowConstructor>(kFlowConstructorClass);
  RegisterObjectReader<QM_RainConstructor>(kRainConstructorClass);
  RegisterObjectReader<QM_FishConstructor>(kFishConstructorClass);
  RegisterObjectReader<QM_GhostConstructor>(kGhostConstructorClass);
  RegisterObjectReader<QM_BirdConstructor>(kBirdConstructorClass);
  RegisterObjectReader<QM_FogConstructor>(kFogConstructorClass);
  RegisterObjectReader<QM_LightingConstructor>(kLightingConstructorClass);
}
