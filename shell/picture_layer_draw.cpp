// The drawing operations of the picture layer. Each sets the states it lists and restores only
// those it lists; the effect passes run with Begin flags 0, so the effect restores what its
// passes change.
#include "model/render_device.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"

namespace {

// View and projection of the current context; false when there is nothing to draw with.
bool CommonTransforms(IDirect3DDevice9*& d, RenderContext*& context) {
  d = GetCurrentDevice();
  context = CurrentRenderContext();
  if (!d || !context) return false;
  d->SetTransform(D3DTS_VIEW, &context->view);
  d->SetTransform(D3DTS_PROJECTION, &context->projection);
  return true;
}

// A null frame stands for an object without a placement of its own: it gets the identity as local
// matrix, because WorldMatrix reads through the pointer it is given. The context still applies its
// camera or plain world on top.
void SetWorldOf(IDirect3DDevice9* d, const RenderContext& context, const QM_Frame* frame) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXMATRIX world;
  context.WorldMatrix(&world, frame ? &frame->world : &identity);
  d->SetTransform(D3DTS_WORLD, &world);
}

// Runs draw once for each pass of the effect. The callable should issue draw calls only: the
// callers here set the transforms, vertex format and buffers once before the loop, and every pass
// shares them.
template <class Draw>
void PassLoop(ID3DXEffect* effect, Draw draw) {
  UINT passes = 0;
  // When Begin fails there is no technique to close, so the loop and End are both skipped. The
  // transforms and buffers the caller has already set stay on the device.
  if (FAILED(effect->Begin(&passes, 0))) return;
  for (UINT i = 0; i < passes; ++i) {
    effect->BeginPass(i);
    draw();
    effect->EndPass();
  }
  effect->End();
}

// Callers hold the address of an effect slot, so a missing slot and an empty slot both come out as
// null and need one test.
ID3DXEffect* EffectOf(ID3DXEffect** holder) { return holder ? *holder : nullptr; }

// The common body of the whole-mesh effect draws. The stride must be the byte size of one vertex
// of the given fvf, or the device reads positions and coordinates from the wrong offsets.
void DrawIndexedWithEffect(const IndexedMeshView& mesh, ID3DXEffect** holder, DWORD fvf, UINT stride) {
  // A mesh without its buffers, or without an effect that could be made, draws nothing and
  // leaves the device as it was.
  if (!mesh.vertexBuffer || !mesh.indexBuffer || !EffectOf(holder)) return;
  IDirect3DDevice9* d = nullptr;
  RenderContext* context = nullptr;
  if (!CommonTransforms(d, context)) return;
  SetWorldOf(d, *context, mesh.frame);
  d->SetIndices(mesh.indexBuffer);
  d->SetFVF(fvf);
  d->SetStreamSource(0, mesh.vertexBuffer, 0, stride);
  PassLoop(EffectOf(holder), [&] { d->DrawIndexedPrimitive(mesh.primitiveType, 0, 0, mesh.vertexCount, 0, mesh.triangleCount); });
}

// Quads [first, first + count) of a quad mesh: start index first x 6 and count x 2 triangles.
// The quad index buffer covers one block of kQuadIndexBlock quads, shared by every block of
// vertices, so a range past the first block is drawn block by block from the block's base
// vertex; ranges within the first block are the one draw above.
void DrawQuadBlocks(IDirect3DDevice9* d, const IndexedMeshView& mesh, UINT first, UINT count) {
  const UINT quads = mesh.vertexCount / 4;
  // Either test is enough for one draw: the range ends inside the first block, or the mesh has no
  // second block. The range is not cut to the mesh here, so the caller keeps first + count within
  // its quads.
  if (first + count <= kQuadIndexBlock || quads <= kQuadIndexBlock) {
    d->DrawIndexedPrimitive(mesh.primitiveType, 0, 0, mesh.vertexCount, first * 6, count * 2);
    return;
  }
  if (first >= quads) return;
  // The line above guarantees first < quads, so this subtraction cannot wrap below zero. A range
  // that runs past the last quad is shortened to end there.
  if (count > quads - first) count = quads - first;
  // Each turn draws up to the end of the current block. With blocks of B quads and a mesh of 2B
  // quads, first = B - 2 and count = 5 give two draws: 2 quads at start index (B - 2) * 6 with
  // base vertex 0, then 3 quads at start index 0 with base vertex 4B.
  while (count > 0) {
    const UINT block = first / kQuadIndexBlock;
    const UINT within = first % kQuadIndexBlock;
    UINT n = kQuadIndexBlock - within;
    if (n > count) n = count;
    // The device adds the base vertex to every index it reads, which is how the indices of the
    // first block reach the vertices of a later one.
    const INT base = static_cast<INT>(block * kQuadIndexBlock * 4);
    // The last block may be partly filled. In a mesh of B + 10 quads the second block has 40
    // vertices left, and the draw must not claim more than the buffer holds.
    UINT vertices = mesh.vertexCount - block * kQuadIndexBlock * 4;
    if (vertices > kQuadIndexBlock * 4) vertices = kQuadIndexBlock * 4;
    d->DrawIndexedPrimitive(mesh.primitiveType, base, 0, vertices, within * 6, n * 2);
    first += n;
    count -= n;
  }
}

}  // namespace

// The stride of 20 belongs to kFvfXyzTex; change the two together.
void QM_2D_Light::DrawMeshWithEffect(const IndexedMeshView& mesh, ID3DXEffect** effect) {
  DrawIndexedWithEffect(mesh, effect, kFvfXyzTex, 20);
}

// The colour adds 4 bytes to each vertex, hence 24 instead of 20.
void QM_2D_Light::DrawColorMeshWithEffect(const IndexedMeshView& mesh, ID3DXEffect** effect) {
  DrawIndexedWithEffect(mesh, effect, kFvfColorTex, 24);
}

void QM_2D_Light::DrawPrimitivesWithEffect(const TexturedQuad& mesh, ID3DXEffect** holder) {
  // As the indexed draws: nothing without the quad's buffer or an effect.
  if (!mesh.vertexBuffer || !EffectOf(holder)) return;
  IDirect3DDevice9* d = nullptr;
  RenderContext* context = nullptr;
  if (!CommonTransforms(d, context)) return;
  // The quad is passed as its own frame, so its own world matrix places it.
  SetWorldOf(d, *context, &mesh);
  d->SetFVF(kFvfXyzTex);
  d->SetStreamSource(0, mesh.vertexBuffer, 0, 20);
  PassLoop(EffectOf(holder), [&] { d->DrawPrimitive(mesh.primitiveType, 0, mesh.primitiveCount); });
}

// A missing effect does not stop this draw, unlike the whole-mesh ones: the range is then drawn
// through the fixed texture stages. Both routes use the same vertex layout and the same block
// splitting.
void QM_2D_Light::DrawQuadRange(const IndexedMeshView& mesh, ID3DXEffect** holder, UINT firstQuad, UINT quadCount) {
  IDirect3DDevice9* d = nullptr;
  RenderContext* context = nullptr;
  if (!CommonTransforms(d, context)) return;
  ID3DXEffect* effect = EffectOf(holder);
  SetWorldOf(d, *context, mesh.frame);
  if (effect) {
    d->SetIndices(mesh.indexBuffer);
    d->SetFVF(kFvfColorTex);
    d->SetStreamSource(0, mesh.vertexBuffer, 0, 24);
    // The split happens inside the pass, so a range over two blocks issues two draws in every
    // pass.
    PassLoop(effect, [&] { DrawQuadBlocks(d, mesh, firstQuad, quadCount); });
    return;
  }
  // This route sets no texture, so the one bound to stage 0 before the call is used, multiplied by
  // the vertex colour. The blend and stage states stay set after the draw.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetIndices(mesh.indexBuffer);
  d->SetFVF(kFvfColorTex);
  d->SetStreamSource(0, mesh.vertexBuffer, 0, 24);
  DrawQuadBlocks(d, mesh, firstQuad, quadCount);
}

// Draws one bound mesh once per non-null frame, changing only the world matrix and the culling
// between draws. A transparent mesh goes through the list twice, so one side of every instance is
// drawn before the other side of any.
void QM_2D_Light::DrawMeshInstances(const InstancedMesh& mesh) {
  IDirect3DDevice9* d = nullptr;
  RenderContext* context = nullptr;
  if (!CommonTransforms(d, context)) return;
  if (mesh.transparent) d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  mesh.Bind();
  const auto loop = [&](bool front) {
    for (const QM_Frame* frame : mesh.instances) {
      if (!frame) continue;
      SetWorldOf(d, *context, frame);
      // Only the low byte of the flag counts. With flag 0 the first loop culls CW and the second
      // CCW; with flag 1 it is the other way round. An opaque mesh gets the first loop only.
      const bool ccw = ((frame->flag & 0xFF) != 0) == front;
      d->SetRenderState(D3DRS_CULLMODE, ccw ? D3DCULL_CCW : D3DCULL_CW);
      d->DrawIndexedPrimitive(mesh.primitiveType, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
    }
  };
  loop(true);
  if (mesh.transparent) loop(false);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void QM_2D_Light::DrawSpriteArray(const SpriteArraySource& sprites) {
  IDirect3DDevice9* d = nullptr;
  RenderContext* context = nullptr;
  if (!CommonTransforms(d, context)) return;
  const IndexedMeshView g = sprites.SpriteGeometry();
  SetWorldOf(d, *context, g.frame);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  IDirect3DTexture9* extra = sprites.ExtraTexture();
  const int blend = sprites.BlendSetting();
  // Without an extra texture, any nonzero setting makes the sprites add to the target. With one,
  // this first draw always blends by alpha, and the setting is looked at again for the second
  // draw.
  d->SetRenderState(D3DRS_DESTBLEND, (!extra && blend != 0) ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
  BindSpriteGeometry(sprites);
  d->DrawIndexedPrimitive(g.primitiveType, 0, 0, g.vertexCount, 0, 2 * sprites.SpriteCount());
  // The second layer repeats the same sprites, two triangles each, with the extra texture. Its
  // colour is taken without the vertex colour, while alpha is still modulated; only setting 1
  // makes this layer additive.
  if (extra) {
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTexture(0, extra);
    if (blend == 1) d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->DrawIndexedPrimitive(g.primitiveType, 0, 0, g.vertexCount, 0, 2 * sprites.SpriteCount());
  }
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Walks the mesh's children, not its instances, and finishes both sides of one child before the
// next. The order of the children therefore decides what is blended over what.
void QM_2D_Light::DrawMeshInstancesTwoSided(const InstancedMesh& mesh) {
  IDirect3DDevice9* d = nullptr;
  RenderContext* context = nullptr;
  if (!CommonTransforms(d, context)) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // Colour and alpha both come from argument 1 alone. The arguments are not set here, so the draws
  // below that switch argument 1 to the vertex colour put it back to the texture.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  mesh.Bind();
  for (const QM_Frame* child : mesh.children) {
    if (!child) continue;
    SetWorldOf(d, *context, child);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->DrawIndexedPrimitive(mesh.primitiveType, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    d->DrawIndexedPrimitive(mesh.primitiveType, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
  }
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void QM_2D_Light::DrawGridMesh(LayerGridObject& object, int a, int /*b*/) {
  IDirect3DDevice9* d = nullptr;
  RenderContext* context = nullptr;
  if (!CommonTransforms(d, context)) return;
  // The grid is prepared before its buffers are bound and before its counts are read for the draw.
  object.PrepareGrid(a);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  BindGridObject(object);
  d->DrawIndexedPrimitive(object.grid.primitiveType, 0, 0, object.grid.vertexCount, 0, object.grid.words[0]);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // Turned off last so that later draws use their texture coordinates as they stand. Mirrored
  // addressing and the disabled depth test remain in force.
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// Needs only a device: no context is read and no transform is set. Argument 1 is switched to the
// vertex colour for this draw alone, while blending stays on.
void QM_2D_Light::DrawColorQuad(const TexturedQuad* quad) {
  if (!quad) return;
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetFVF(kFvfScreenColor);
  d->SetStreamSource(0, quad->vertexBuffer, 0, 20);
  d->DrawPrimitive(quad->primitiveType, 0, quad->primitiveCount);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

void QM_2D_Light::DrawTexturedQuad(const TexturedQuad& quad) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  // Alpha becomes the product of both arguments, so a texture alpha of 0.5 with a second argument
  // of 0.5 gives 0.25. It returns to argument 1 alone after the draw.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTexture(0, quad.texture);
  d->SetFVF(kFvfScreenTex);
  d->SetStreamSource(0, quad.vertexBuffer, 0, 28);
  d->DrawPrimitive(quad.primitiveType, 0, quad.primitiveCount);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

// Works as DrawColorQuad does, but with 16-byte vertices that pass through the device's
// transforms. None is set here, so world, view and projection must already be in place.
void DrawDiffuseMesh(const TexturedQuad& mesh) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetFVF(kFvfColor);
  d->SetStreamSource(0, mesh.vertexBuffer, 0, 16);
  d->DrawPrimitive(mesh.primitiveType, 0, mesh.primitiveCount);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}
