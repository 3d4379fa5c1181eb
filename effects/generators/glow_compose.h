// The glow composition of the generators that draw sprites with a larger glow around each
// (falling stars, fireworks, lightning): the sprite layers are drawn into one side of the
// generator's mask pair and the glow layers into the other, each keeping the brightest value of
// every pixel ("BlendMask_Max"), then both are composed over the slide in one full-picture pass
// ("Main": Texture1 the scene, Texture2 the glows, Texture3 the sprites).
#pragma once

#include <initializer_list>

#include "d3d9/d3d9.h"

class QM_2D_Light;
class QM_ParticlesObj;
class QM_TexParticleGenerator;

// One layer of the live object drawn into the mask with the generator's texture set.
struct GlowLayer {
  unsigned int layer;
  unsigned int textureSet;
};

// The generator's texture set's current texture, or null when it has no such set.
IDirect3DTexture9* GlowLayerTexture(const QM_TexParticleGenerator& generator, unsigned int textureSet);

// The two mask passes and the composition. A layer whose texture set the generator lacks (fewer
// image links than layers) is not drawn. The composition blends over the target, so when the
// generator asked for the scene (the layer then hands it a fresh target) the scene is drawn
// through first. Without an effect or a mask target the layers are drawn straight over the
// scene, glows first.
void DrawGlowCompose(QM_TexParticleGenerator& generator, QM_2D_Light* renderer, QM_ParticlesObj* object,
                     std::initializer_list<GlowLayer> sprites, std::initializer_list<GlowLayer> glows);
