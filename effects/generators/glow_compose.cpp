/*
 * Draws chosen quad layers of a live object into two masks, then merges both with the scene in a
 * final pass. Nothing is kept here between calls: the effect, the mask pair and the texture sets
 * belong to the generator, the meshes and quad counts to the live object. DrawLayers serves both
 * the masked path and the plain one.
 */
#include "effects/generators/glow_compose.h"

#include "engine/generator_render_obj.h"
#include "engine/particle_generator.h"
#include "model/render_device.h"
#include "model/render_target_pair.h"
#include "model/resource_records.h"
#include "shell/layer_meshes.h"
#include "shell/picture_layer.h"

namespace {

// Draws the listed layers that have their texture; with an effect its "Texture1" is set per
// layer, without one the texture goes to stage 0.
void DrawLayers(QM_TexParticleGenerator& g, QM_2D_Light* renderer, QM_ParticlesObj* object,
                std::initializer_list<GlowLayer> list, bool withEffect) {
  for (const GlowLayer& l : list) {
    // Meshes and quad counts are separate lists, so the index is checked against both.
    if (l.layer >= object->layers.size() || l.layer >= object->quadCounts.size()) continue;
    IDirect3DTexture9* tex = GlowLayerTexture(g, l.textureSet);
    if (!tex) continue;
    const IndexedMeshView mesh = ViewOfIndexedMesh(object->layers[l.layer]);
    if (withEffect) {
      g.effectObject->SetTexture("Texture1", tex);
      renderer->DrawQuadRange(mesh, &g.effectObject, 0, object->quadCounts[l.layer]);
    } else {
      if (IDirect3DDevice9* device = GetCurrentDevice()) device->SetTexture(0, tex);
      renderer->DrawQuadRange(mesh, nullptr, 0, object->quadCounts[l.layer]);
    }
  }
}

}  // namespace

IDirect3DTexture9* GlowLayerTexture(const QM_TexParticleGenerator& g, unsigned int set) {
  if (set >= g.textureSets.size() || !g.textureSets[set]) return nullptr;
  return g.textureSets[set]->CurrentTexture();
}

void DrawGlowCompose(QM_TexParticleGenerator& g, QM_2D_Light* renderer, QM_ParticlesObj* object,
                     std::initializer_list<GlowLayer> sprites, std::initializer_list<GlowLayer> glows) {
  if (!renderer || !object) return;
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device) return;
  if (!g.effectObject || !g.maskTarget || !g.maskTarget->Current()) {
    if (g.NeedsSceneTexture()) renderer->DrawScenePassThrough();
    DrawLayers(g, renderer, object, glows, false);
    DrawLayers(g, renderer, object, sprites, false);
    return;
  }
  RenderTargetPair& mask = *g.maskTarget;
  g.effectObject->SetTechnique("BlendMask_Max");
  mask.Begin(&mask);
  renderer->PushViewport(mask.Width(), mask.Height(), 3);
  // The mask blend keeps the brighter value, so without clearing, pixels of an earlier frame would
  // stay in the mask.
  ClearTarget(device, 0x00000000);
  DrawLayers(g, renderer, object, sprites, true);
  // Flip hands back the finished sprite side and makes the other side the target. The pointer is
  // kept because after the glow pass `Current` means the glow side.
  IDirect3DTexture9* spriteMask = mask.Flip();
  ClearTarget(device, 0x00000000);
  DrawLayers(g, renderer, object, glows, true);
  // The mask must stop being the render target before the final pass samples it, and the viewport
  // must return to the picture's size.
  mask.End();
  renderer->PopViewport();

  if (g.NeedsSceneTexture()) renderer->DrawScenePassThrough();
  g.effectObject->SetTechnique("Main");
  IDirect3DTexture9** scene = renderer->SceneTexture();
  g.effectObject->SetTexture("Texture1", scene ? *scene : nullptr);
  g.effectObject->SetTexture("Texture2", mask.Current());
  g.effectObject->SetTexture("Texture3", spriteMask);
  renderer->DrawPrimitivesWithEffect(renderer->PictureQuad(), &g.effectObject);
}
