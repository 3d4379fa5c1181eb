// The sprite effects of the demo show, made in code for the document writer.
#pragma once

#include "effects/sprites/flow_sprites.h"
#include "effects/sprites/god_rays_sparkles.h"

// Shafts of warm light falling slantwise through the canopy of a forest: shafts of the shared
// resource library added to the scene, drifting and slowly brightening and fading.
QM_GodRayConstructor* NewDemoGodRays();
// Glitter on the lower part of a picture (the water of a lake): twinkles of the shared
// resource library flashing up and dying away.
QM_SparkleConstructor* NewDemoSparkles();
// Rain falling slantwise over a picture: streaks of the shared resource library that brighten
// and fade as they fall and are made afresh when they have faded.
QM_RainConstructor* NewDemoRain();
// Autumn leaves drifting across a picture on the wind, wobbling as they go, fading out beyond
// the right and bottom edges and coming back in from the left and top after a while.
QM_FlowConstructor* NewDemoLeaves();
