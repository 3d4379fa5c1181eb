/*
 * Owns the draw batches of one particle system and fills in their colours, texture coordinates and
 * quad counts. Update and Render pass straight to the control, which calls back into PrepareBatch
 * and FillQuadColor while it writes its quads. batches and quadCounts run in parallel, one entry
 * per batch, and SetBatchCount resizes them together. A batch has to be prepared before its quads
 * are written, since that makes the room and sets the count DrawBatch uses.
 */
#include "engine/particle_system_mech.h"

#include <cmath>

#include "engine/particle_system_ctrl.h"
#include "shell/render_context.h"

namespace {

BYTE ChannelByte(float x) {
  // The limits are tested first because converting a float beyond the range of BYTE is undefined.
  // In between, 0.5 becomes 127.5 + 0.5 and so 128.
  if (x >= 1.0f) return 255;
  if (!(x > 0.0f)) return 0;  // NaN included
  return static_cast<BYTE>(x * 255.0f + 0.5f);
}

}  // namespace

ParticleQuadColour::ParticleQuadColour(const SmartColorAlpha& colour) : alpha_(static_cast<float>(colour.Alpha())) {
  const COLORREF c = colour.value;
  const float red = static_cast<float>(c & 0xFF) / 255.0f;
  const float green = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  const float blue = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  // COLORREF keeps red in its low byte and D3DCOLOR keeps blue there, so the two change places:
  // 0x000000FF, pure red, becomes 0x00FF0000.
  rgb_ = (static_cast<D3DCOLOR>(ChannelByte(red)) << 16) | (static_cast<D3DCOLOR>(ChannelByte(green)) << 8) |
         static_cast<D3DCOLOR>(ChannelByte(blue));
}

D3DCOLOR ParticleQuadColour::operator()(float factor) const {
  // An alpha of 200 with factor 0.5 gives 100 / 255, which comes back as byte 100; with factor 2
  // it saturates at 255.
  const float alpha = alpha_ * factor / 255.0f;
  return (static_cast<D3DCOLOR>(ChannelByte(alpha)) << 24) | rgb_;
}

D3DCOLOR ParticleQuadColor(const SmartColorAlpha& colour, float factor) { return ParticleQuadColour(colour)(factor); }

void FillQuadColor(const SmartColorAlpha& colour, PCTQuad& quad, float factor) {
  const D3DCOLOR c = ParticleQuadColor(colour, factor);
  for (DX_V::PCT& v : quad.v) v.colour = c;
}

VKI_ParticleSystemMech::VKI_ParticleSystemMech(VKI_ParticleSystemCtrl* clone) : QM_ABObj(clone), control(clone) {
  if (!control) return;
  // Binding comes before Reset, whose pre-run may already emit and so finds the live object and
  // textures in place. The batch vectors are constructed by now, so an override may size them.
  control->InitRenderObject(this);
  control->Reset();
}

VKI_ParticleSystemMech::~VKI_ParticleSystemMech() {
  quadCounts.clear();
  batches.clear();
  // The clone is deleted by the base; it must not reach back into this object meanwhile.
  if (control) control->renderObject = nullptr;
}

void VKI_ParticleSystemMech::Render(QM_2D_Light* layer) {
  if (control) control->Render(layer);
}

bool VKI_ParticleSystemMech::NeedsSceneTexture() { return control && control->appearance.GlowDrawMode() == 2; }

void VKI_ParticleSystemMech::Update(float t) {
  if (control) control->Update(t);
}

int VKI_ParticleSystemMech::GetObjectKind() { return control ? control->GetObjectKind() : 8; }

void VKI_ParticleSystemMech::SetBatchCount(std::size_t n) {
  batches.resize(n);
  // Added batches start with a count of 0 and draw no quads until they are prepared.
  quadCounts.resize(n, 0);
}

void VKI_ParticleSystemMech::PrepareBatch(BYTE b, unsigned int n, const FrameTextureSet* set, unsigned int written) {
  if (!HasBatch(b)) return;
  if (n > kMaxBatchQuads) n = kMaxBatchQuads;
  PCTSpriteArray& batch = batches[b];
  // A quad is two triangles, so 10 quads need a triangleCount of 20. A smaller request keeps the
  // larger buffers.
  if (2ull * n > batch.triangleCount) batch.CreateQuadBuffers(n);
  SetBatchTexCoords(b, set, written);
  // Never more quads than the buffers hold (a failed creation holds none).
  quadCounts[b] = n < batch.QuadCapacity() ? n : batch.QuadCapacity();
}

VKI_ParticleSystemMech::QuadTexCoords VKI_ParticleSystemMech::BaseTexCoords(const FrameTextureSet* set) const {
  const float U = set ? set->uScale : 1.0f;
  const float V = set ? set->vScale : 1.0f;
  float uLow = 0.0f, uHigh = U, vLow = 0.0f, vHigh = V;
  // A flip swaps the two ends of the range: with uScale 0.75, u becomes 0.75, 0.75, 0, 0 instead
  // of 0, 0, 0.75, 0.75.
  if (control && control->appearance.flipHorizontal.value != 0) std::swap(uLow, uHigh);
  if (control && control->appearance.flipVertical.value != 0) std::swap(vLow, vHigh);
  return {{uLow, uLow, uHigh, uHigh}, {vHigh, vLow, vHigh, vLow}};
}

void VKI_ParticleSystemMech::SetBatchTexCoords(BYTE b, const FrameTextureSet* set, unsigned int first) {
  if (!HasBatch(b)) return;
  PCTSpriteArray& batch = batches[b];
  if (!batch.vertexBuffer) return;
  const UINT capacity = batch.vertexCount / 4;
  // Nothing is left to fill when the writer covers the whole capacity, so the lock is saved.
  if (first >= capacity) return;
  void* memory = nullptr;
  if (FAILED(batch.vertexBuffer->Lock(0, 0, &memory, 0)) || !memory) return;
  const QuadTexCoords base = BaseTexCoords(set);
  auto* quads = static_cast<PCTQuad*>(memory);
  for (UINT i = first; i < capacity; ++i) {
    PCTQuad& q = quads[i];
    for (int k = 0; k < 4; ++k) {
      q.v[k].u = base.u[k];
      q.v[k].v = base.v[k];
    }
  }
  batch.vertexBuffer->Unlock();
}

void VKI_ParticleSystemMech::DrawBatch(ID3DXEffect* fx, const char* technique, BYTE b) {
  if (!fx || !HasBatch(b)) return;
  const PCTSpriteArray& batch = batches[b];
  D3DXMATRIX w, wv, wvp;
  const RenderContext* context = CurrentRenderContext();
  if (context) {
    context->WorldMatrix(&w, &batch.world);
    D3DXMatrixMultiply(&wv, &w, &context->view);
    D3DXMatrixMultiply(&wvp, &wv, &context->projection);
  } else {
    wvp = batch.world;
  }
  // Matrix and technique are set before Begin; a parameter changed inside a pass would need
  // CommitChanges to take effect.
  fx->SetMatrix("wvpMatrix", &wvp);
  if (technique) fx->SetTechnique(technique);
  UINT passes = 0;
  if (FAILED(fx->Begin(&passes, 0))) return;
  for (UINT i = 0; i < passes; ++i) {
    fx->BeginPass(i);
    // Block by block, so that no 16-bit index wraps past 16384 quads.
    batch.DrawQuads(0, quadCounts[b]);
    fx->EndPass();
  }
  fx->End();
}

void VKI_ParticleSystemMech::FillQuadColor(PCTQuad& quad, float factor) const {
  // Without a control the quad keeps its colour. The call below needs its leading :: because this
  // member hides the free function of the same name.
  if (!control) return;
  ::FillQuadColor(control->appearance.colour, quad, factor);
}
