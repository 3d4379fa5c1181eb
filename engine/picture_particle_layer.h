// The picture layer seen as the particle systems' drawing services: installed once at start-up,
// it lets a particle system drawn by a picture layer blur its glow and read the scene.
#pragma once

#include "engine/particle_appearance.h"

class QM_2D_Light;

// Installs the query that turns a picture layer into its particle drawing services.
void InstallPictureParticleLayer();
// The services of one layer (a view valid while the layer lives; one view for all layers, as
// the layers are drawn one after another in one thread).
ParticleLayer* PictureParticleLayer(QM_2D_Light* layer);
