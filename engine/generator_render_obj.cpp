/*
 * Turns particles into coloured, textured quads in per-layer vertex buffers and draws those
 * buffers, through an offscreen mask where one exists. A layer has to be sized with ResizeLayer
 * and locked with LockLayer before SetQuad writes anything into it, and unlocked before it is
 * drawn. SetQuad also records each quad's bounding rectangle for GetCoverRects, while quadCounts
 * tells the drawing passes how much of a buffer to use. The quad builders share one vertex order,
 * two vertices on one edge and then two on the opposite edge, which the texture coordinates rely
 * on.
 */
#include "engine/generator_render_obj.h"

#include <cmath>

#include "d3dx9/d3dx9math.h"
#include "engine/particle_generator.h"
#include "model/render_device.h"
#include "model/render_target_pair.h"
#include "model/resource_manager.h"
#include "shell/layer_meshes.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"

namespace {

BYTE UnitByte(float x) {
  // Written as a negated comparison because every comparison with NaN is false; a plain x <= 0
  // would let NaN through to the integer cast, which is undefined for it.
  if (!(x > 0.0f)) return 0;  // also NaN
  if (x >= 1.0f) return 255;
  // Adding 0.5 before truncating rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
  return static_cast<BYTE>(static_cast<int>(x * 255.0f + 0.5f));
}

// Texture v runs with y: vertices 0 and 2, which the centred and corner builders place at y + h,
// get v = 1, and vertices 1 and 3 get v = 0. The colour is overwritten too, so a caller's own
// colour must be set after the builder has run.
void SetDefaultTexCoords(PCTQuad& q) {
  static constexpr float kU[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  static constexpr float kV[4] = {1.0f, 0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    q.v[i].u = kU[i];
    q.v[i].v = kV[i];
    q.v[i].colour = 0xFFFFFFFFu;
  }
}

void SetXYZ(DX_V::PCT& v, float x, float y, float z) {
  v.x = x;
  v.y = y;
  v.z = z;
}

}  // namespace

D3DCOLOR GeneratorQuadColor(const SmartColorAlpha& colour, float opacity, float factor) {
  // COLORREF keeps red in the low byte, D3DCOLOR keeps it in bits 16 to 23, hence the unpacking
  // and repacking. Pure red 0x0000FF with alpha byte 255, opacity 0.5 and factor 1 becomes
  // 0x80FF0000.
  const COLORREF c = colour.value;
  const float alpha = opacity * factor * static_cast<float>(colour.Alpha()) / 255.0f;
  const BYTE r = UnitByte(static_cast<float>(c & 0xFF) / 255.0f);
  const BYTE g = UnitByte(static_cast<float>((c >> 8) & 0xFF) / 255.0f);
  const BYTE b = UnitByte(static_cast<float>((c >> 16) & 0xFF) / 255.0f);
  return (static_cast<D3DCOLOR>(UnitByte(alpha)) << 24) | (static_cast<D3DCOLOR>(r) << 16) |
         (static_cast<D3DCOLOR>(g) << 8) | static_cast<D3DCOLOR>(b);
}

D3DCOLOR ColorAlphaToD3D(const SmartColorAlpha& colour) {
  const COLORREF c = colour.value;
  // Swaps red and blue and leaves green in place: value 0x332211 with alpha byte 0x80 becomes
  // 0x80112233.
  return (static_cast<D3DCOLOR>(colour.Alpha()) << 24) | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

PCTQuad& SetQuadCentered(PCTQuad& q, float x, float y, float z, float w, float h) {
  SetDefaultTexCoords(q);
  // At the origin with w = 4 and h = 2 the vertices are (-2, 1), (-2, -1), (2, 1), (2, -1).
  SetXYZ(q.v[0], x - w / 2.0f, y + h / 2.0f, z);
  SetXYZ(q.v[1], x - w / 2.0f, y - h / 2.0f, z);
  SetXYZ(q.v[2], x + w / 2.0f, y + h / 2.0f, z);
  SetXYZ(q.v[3], x + w / 2.0f, y - h / 2.0f, z);
  return q;
}

PCTQuad& SetQuadFromCorner(PCTQuad& q, float x, float y, float z, float w, float h) {
  SetDefaultTexCoords(q);
  SetXYZ(q.v[0], x, y + h, z);
  SetXYZ(q.v[1], x, y, z);
  SetXYZ(q.v[2], x + w, y + h, z);
  SetXYZ(q.v[3], x + w, y, z);
  return q;
}

PCTQuad& SetQuadFromAxes(PCTQuad& q, float cx, float cy, float cz, float ax, float ay, float az, float bx, float by,
                         float bz, float s) {
  SetDefaultTexCoords(q);
  // The axes span the full width and height, so half of each goes to either side of the centre.
  // With a = (4, 0, 0), b = (0, 2, 0) and s = 1 this yields the same corners as SetQuadCentered
  // with w = 4 and h = 2.
  const float k = s / 2.0f;
  ax *= k;
  ay *= k;
  az *= k;
  bx *= k;
  by *= k;
  bz *= k;
  SetXYZ(q.v[0], cx - ax + bx, cy - ay + by, cz - az + bz);
  SetXYZ(q.v[1], cx - ax - bx, cy - ay - by, cz - az - bz);
  SetXYZ(q.v[2], cx + ax + bx, cy + ay + by, cz + az + bz);
  SetXYZ(q.v[3], cx + ax - bx, cy + ay - by, cz + az - bz);
  return q;
}

PCTQuad& SetQuadAlongSegment(PCTQuad& q, float px, float py, float pz, float dx, float dy, float dz, float w0,
                             float w1, float len) {
  float nx = 0.0f, ny = 0.0f;
  // A segment of length 0 has no normal: the band collapses onto the segment.
  if (len != 0.0f && std::isfinite(len)) {
    // Half of the unit normal in the xy plane, so that multiplying by a width moves each side by
    // half of it. For d = (10, 0), len = 10, w0 = 2 and w1 = 4 the normal is (0, 0.5), the start
    // lies at y = 1 and -1 and the end at y = 2 and -2. The caller supplies len; it is not checked
    // against d.
    nx = (-dy) / len * 0.5f;
    ny = dx / len * 0.5f;
  }
  SetXYZ(q.v[0], px + nx * w0, py + ny * w0, pz);
  SetXYZ(q.v[1], px - nx * w0, py - ny * w0, pz);
  SetXYZ(q.v[2], px + nx * w1 + dx, py + ny * w1 + dy, pz + dz);
  SetXYZ(q.v[3], px - nx * w1 + dx, py - ny * w1 + dy, pz + dz);
  return q;
}

PCTQuad& SetQuadFromMediaQuad(const MediaQuad& m, PCTQuad& q) {
  SetDefaultTexCoords(q);
  // Maps corner 0 to texture coordinate (0, 0), corner 1 to (0, 1), corner 2 to (1, 0) and corner
  // 3 to (1, 1).
  static constexpr int kCorner[4] = {1, 0, 3, 2};
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3& c = m.Corner(kCorner[i]).value;
    SetXYZ(q.v[i], c.x, c.y, c.z);
  }
  return q;
}

// ---------------------------------------------------------------------------------------------
// QM_ParticlesObj

QM_ParticlesObj::QM_ParticlesObj(QM_ParticleGenerator* clone) : QM_ABObj(clone), generator(clone) {
  // Called from the body, when the layer vectors are already constructed, so the clone can size
  // layers through this object while it binds.
  if (generator) generator->InitRenderObject(this);
}

QM_ParticlesObj::~QM_ParticlesObj() {
  for (PCTSpriteArray& layer : layers) {
    // A buffer still locked is unlocked while its layer exists; clearing the vector below destroys
    // the layers.
    if (layer.vertexLock && layer.vertexBuffer) layer.vertexBuffer->Unlock();
    layer.vertexLock = nullptr;
  }
  quadCounts.clear();
  rects.clear();
  layers.clear();
}

void QM_ParticlesObj::Render(QM_2D_Light* layer) {
  if (generator) generator->Render(layer, this);
}

// A disabled object answers without asking its generator.
bool QM_ParticlesObj::NeedsSceneTexture() { return enabled != 0 && generator && generator->NeedsSceneTexture(); }

void QM_ParticlesObj::Update(float t) {
  if (generator) generator->Update(t, this);
}

void QM_ParticlesObj::Reserved6(int v, unsigned int) {
  if (generator) generator->Reserved10(v);
}

bool QM_ParticlesObj::HitTest(int x, int y) { return generator && generator->HitTest(x, y); }

bool QM_ParticlesObj::GetCoverRects(CoverRectList& list) {
  // Appends behind whatever the list already holds. A slot that was sized but not rewritten by
  // SetQuad since contributes the rectangle it had before.
  for (const CoverRectList& layer : rects) list.insert(list.end(), layer.begin(), layer.end());
  return false;
}

void QM_ParticlesObj::SetLayerCount(std::size_t n) {
  // The three vectors run in parallel under one layer index. The other methods check the index
  // against layers alone and then use it on rects and quadCounts, so they must be resized
  // together.
  layers.resize(n);
  rects.resize(n);
  quadCounts.resize(n, 0);
}

void QM_ParticlesObj::ResizeLayer(unsigned int layer, unsigned int quads) {
  if (layer >= layers.size()) return;
  if (quads > kMaxLayerQuads) quads = kMaxLayerQuads;
  PCTSpriteArray& mesh = layers[layer];
  // A quad is two triangles, so 100 quads need a triangleCount of 200; a buffer that already has
  // that many is kept.
  if (2ull * quads > mesh.triangleCount) {
    // The old buffer is unlocked before it is replaced, and the pointer into it is dropped. A
    // layer that was locked therefore comes out unlocked when it grows, and the caller has to lock
    // it again before writing.
    if (mesh.vertexLock && mesh.vertexBuffer) mesh.vertexBuffer->Unlock();
    mesh.vertexLock = nullptr;
    mesh.CreateQuadBuffers(quads);
  }
  rects[layer].resize(quads);
  // Follows the request and not the capacity, so a layer that shrank draws only its current quads
  // from the larger buffer.
  quadCounts[layer] = quads;
}

bool QM_ParticlesObj::LockLayer(unsigned int layer) {
  if (layer >= layers.size()) return false;
  PCTSpriteArray& mesh = layers[layer];
  if (!mesh.vertexBuffer) return mesh.vertexLock != nullptr;
  // Locking twice is one lock: the second call succeeds without touching the buffer, and a single
  // UnlockLayer ends it.
  if (mesh.vertexLock) return true;
  void* p = nullptr;
  // Offset 0 and size 0 ask Direct3D for the whole buffer. A failure stores null, which makes
  // SetQuad skip its writes.
  if (FAILED(mesh.vertexBuffer->Lock(0, 0, &p, 0))) p = nullptr;
  mesh.vertexLock = p;
  return p != nullptr;
}

void QM_ParticlesObj::UnlockLayer(unsigned int layer) {
  if (layer >= layers.size()) return;
  PCTSpriteArray& mesh = layers[layer];
  if (!mesh.vertexLock) return;
  mesh.vertexLock = nullptr;
  if (mesh.vertexBuffer) mesh.vertexBuffer->Unlock();
}

void QM_ParticlesObj::SetQuad(unsigned int layer, unsigned int index, const PCTQuad& quad) {
  if (layer >= layers.size()) return;
  PCTSpriteArray& mesh = layers[layer];
  // The caller's index follows its particle list; one beyond the buffers is not written.
  if (!mesh.vertexLock || index >= mesh.QuadCapacity()) return;
  // The locked memory is taken as an array of whole quads, so index counts groups of four
  // vertices.
  static_cast<PCTQuad*>(mesh.vertexLock)[index] = quad;
  float x0 = quad.v[0].x, x1 = quad.v[0].x, y0 = quad.v[0].y, y1 = quad.v[0].y;
  for (int i = 1; i < 4; ++i) {
    x0 = std::fmin(x0, quad.v[i].x);
    x1 = std::fmax(x1, quad.v[i].x);
    y0 = std::fmin(y0, quad.v[i].y);
    y1 = std::fmax(y1, quad.v[i].y);
  }
  // The capacity can exceed the rectangle list, because buffers do not shrink with the request;
  // such a quad is stored without a rectangle. Corners from (-2, -1) to (2, 1) give {-2, -1, 4,
  // 2}: origin, then width and height.
  if (index < rects[layer].size()) rects[layer][index] = CoverRect{x0, y0, x1 - x0, y1 - y0};
}

void QM_ParticlesObj::SetParticleQuad(unsigned int layer, unsigned int index, const PParticle* particle, float size,
                                      float factor, const SmartColorAlpha& colour) {
  if (!particle) return;
  // The size channel is a factor on the base size: 20 with a channel of 1.5 gives a square of side
  // 30. A null particle has already returned, leaving the slot's previous quad in place.
  const float s = size * particle->channels[kChSize];
  PCTQuad q;
  SetQuadCentered(q, particle->position.x, particle->position.y, particle->position.z, s, s);
  const D3DCOLOR c = GeneratorQuadColor(colour, particle->channels[kChOpacity], factor);
  for (DX_V::PCT& v : q.v) v.colour = c;
  SetQuad(layer, index, q);
}

void QM_ParticlesObj::SetRotatedParticleQuad(unsigned int index, const PParticle* particle, float width, float height,
                                             float factor, const SmartColorAlpha& colour) {
  if (!particle) return;
  const float f = particle->channels[kChSize];
  D3DXMATRIX rot;
  D3DXMatrixRotationZ(&rot, particle->channels[kChAngle]);
  // Width and height become two axis vectors which are rotated separately; an angle of pi / 2
  // turns them into (0, f * width) and (-f * height, 0).
  const D3DXVECTOR3 a0(f * width, 0.0f, 0.0f);
  const D3DXVECTOR3 b0(0.0f, f * height, 0.0f);
  D3DXVECTOR3 a, b;
  D3DXVec3TransformCoord(&a, &a0, &rot);
  D3DXVec3TransformCoord(&b, &b0, &rot);
  PCTQuad q;
  const PVec3& p = particle->position;
  // Scale 1, since the size channel is already in both axes.
  SetQuadFromAxes(q, p.x, p.y, p.z, a.x, a.y, a.z, b.x, b.y, b.z, 1.0f);
  const D3DCOLOR c = GeneratorQuadColor(colour, particle->channels[kChOpacity], factor);
  for (DX_V::PCT& v : q.v) v.colour = c;
  SetQuad(0, index, q);
}

// ---------------------------------------------------------------------------------------------
// The drawing passes of the texture generators

bool QM_TexParticleGenerator::CreateMaskTarget() {
  const D3DSURFACE_DESC desc = BackBufferDesc();
  QM_DocResManager* manager = CurrentDocResManager();
  // Looked up afresh on each call; without a manager maskTarget becomes null and DrawBlendMask
  // draws directly.
  maskTarget = manager ? manager->GetRenderTarget(maskKey) : nullptr;
  if (!maskTarget) return false;
  return maskTarget->Create(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
}

const char* QM_TexParticleGenerator::BlendTechnique(int mode) {
  // DrawBlended binds the scene for modes 1 and 2 only, so a technique added here that reads the
  // scene needs its mode added there as well.
  switch (mode) {
    case 1:
      return "Blend_ScreenTex";
    case 2:
      return "Blend_ColorDodgeTex";
    case 3:
      return "Blend_SumTex";
    default:
      return "CommonTex";
  }
}

void QM_TexParticleGenerator::DrawBlendMask(QM_2D_Light* renderer, QM_ParticlesObj* object,
                                            IDirect3DTexture9** texture) {
  if (!renderer || !object || object->layers.empty()) return;
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device) return;
  const IndexedMeshView layer0 = ViewOfIndexedMesh(object->layers[0]);
  const UINT quads = object->quadCounts[0];
  IDirect3DTexture9* tex = texture ? *texture : nullptr;
  // Without a mask target the pass has nothing to draw into: draw straight onto the scene.
  if (effectObject && maskTarget && maskTarget->Current()) {
    effectObject->SetTechnique("BlendMask");
    maskTarget->Begin(maskTarget);
    renderer->PushViewport(maskTarget->Width(), maskTarget->Height(), 3);
    ClearTarget(device, 0x00000000);
    effectObject->SetTexture("Texture1", tex);
    renderer->DrawQuadRange(layer0, &effectObject, 0, quads);
    // The target must be ended before DrawBlended samples it, since Direct3D 9 does not define
    // reading a texture that is still the render target.
    maskTarget->End();
    renderer->PopViewport();
    DrawBlended(renderer);
    return;
  }
  // A scene-composing mode that cannot compose keeps the scene the layer handed over.
  if (NeedsSceneTexture()) renderer->DrawScenePassThrough();
  device->SetTexture(0, tex);
  renderer->DrawQuadRange(layer0, nullptr, 0, quads);
}

void QM_TexParticleGenerator::DrawJoinMask(unsigned int lastLayer, QM_2D_Light* renderer, QM_ParticlesObj* object) {
  if (!renderer || !object) return;
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || !effectObject || !maskTarget || !maskTarget->Current()) return;
  effectObject->SetTechnique("JoinMask");
  maskTarget->Begin(maskTarget);
  renderer->PushViewport(maskTarget->Width(), maskTarget->Height(), 3);
  ClearTarget(device, 0x00FFFFFF);
  // lastLayer is inclusive: 1 draws layers 0 and 1, and a value past the end stops at the last
  // existing layer. This pass only fills the mask; DrawBlended has to follow for it to reach the
  // scene.
  for (unsigned int i = 0; i <= lastLayer && i < object->layers.size(); ++i) {
    IDirect3DTexture9* tex = nullptr;
    // A layer without a texture set of its own (fewer links than layers) draws untextured.
    if (i < textureSets.size() && textureSets[i]) tex = textureSets[i]->CurrentTexture();
    effectObject->SetTexture("Texture1", tex);
    renderer->DrawQuadRange(ViewOfIndexedMesh(object->layers[i]), &effectObject, 0, object->quadCounts[i]);
  }
  maskTarget->End();
  renderer->PopViewport();
}

void QM_TexParticleGenerator::DrawBlended(QM_2D_Light* renderer) {
  if (!renderer) return;
  if (!effectObject || !maskTarget || !maskTarget->Current()) {
    if (NeedsSceneTexture()) renderer->DrawScenePassThrough();
    return;
  }
  const int mode = blendMode.value;
  effectObject->SetTechnique(BlendTechnique(mode));
  IDirect3DTexture9* mask = maskTarget->Current();
  // These two modes take the scene as Texture1 and the mask as Texture2; the others get the mask
  // alone, as Texture1.
  if (mode == 1 || mode == 2) {
    IDirect3DTexture9** scene = renderer->SceneTexture();
    effectObject->SetTexture("Texture1", scene ? *scene : nullptr);
    effectObject->SetTexture("Texture2", mask);
  } else {
    effectObject->SetTexture("Texture1", mask);
  }
  renderer->DrawPrimitivesWithEffect(renderer->PictureQuad(), &effectObject);
}
