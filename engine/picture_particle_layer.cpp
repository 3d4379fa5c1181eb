/*
 * Adapts a picture layer to the ParticleLayer interface by forwarding each call, and registers the
 * lookup that returns the adapter.
 */
#include "engine/picture_particle_layer.h"

#include "shell/picture_layer.h"

namespace {

class PictureLayerServices final : public ParticleLayer {
 public:
  void PushViewport(int width, int height, int mode) override { layer->PushViewport(width, height, mode); }
  void PopViewport() override { layer->PopViewport(); }
  void DrawPictureQuadWithEffect(ID3DXEffect* effect) override { layer->DrawPictureQuadWithEffect(effect); }
  IDirect3DTexture9* SceneTexture() override { return *layer->SceneTexture(); }

  QM_2D_Light* layer = nullptr;
};

}  // namespace

ParticleLayer* PictureParticleLayer(QM_2D_Light* layer) {
  if (!layer) return nullptr;
  static PictureLayerServices services;
  // Each call points the one shared object at another layer, so a pointer returned earlier then
  // serves the newest layer too.
  services.layer = layer;
  return &services;
}

void InstallPictureParticleLayer() { SetParticleLayerQuery(&PictureParticleLayer); }
