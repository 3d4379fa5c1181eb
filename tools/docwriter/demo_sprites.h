// The sprite effects of the demo show, made in code for the document writer.
#pragma once

#include "effects/sprites/god_rays_sparkles.h"

// Shafts of warm light falling slantwise through the canopy of a forest: shafts of the shared
// resource library added to the scene, drifting and slowly brightening and fading.
QM_GodRayConstructor* NewDemoGodRays();
// Glitter on the lower part of a picture (the water of a lake): twinkles of the shared
// resource library flashing up and dying away.
QM_SparkleConstructor* NewDemoSparkles();
