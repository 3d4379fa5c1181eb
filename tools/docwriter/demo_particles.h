// The particle systems of the demo show, made in code for the document writer.
#pragma once

#include "effects/particles/burst_particles.h"

// A jet of water rising from the lake of a picture of the given size and falling back as
// spray: soft discs of the shared resource library drawn with its particle effect.
QM_WaterJet* NewDemoWaterJet(float pictureWidth, float pictureHeight);
