#include "engine/particle_system_mech.h"

#include <cmath>

#include "engine/particle_system_ctrl.h"
#include "shell/render_context.h"

namespace {

BYTE ChannelByte(float x) {
  if (x >= 1.0f) return 255;
  if (!(x > 0.0f)) return 0;  // NaN included
  return static_cast<BYTE>(x * 255.0f + 0.5f);
}

}  // namespace

D3DCOLOR ParticleQuadColor(const SmartColorAlpha& colour, float factor) {
  const COLORREF c = colour.value;
  const float red = static_cast<float>(c & 0xFF) / 255.0f;
  const float green = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  const float blue = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  const float alpha = static_cast<float>(colour.Alpha()) * factor / 255.0f;
  return (static_cast<D3DCOLOR>(ChannelByte(alpha)) << 24) | (static_cast<D3DCOLOR>(ChannelByte(red)) << 16) |
         (static_cast<D3DCOLOR>(ChannelByte(green)) << 8) | static_cast<D3DCOLOR>(ChannelByte(blue));
}

void FillQuadColor(const SmartColorAlpha& colour, PCTQuad& quad, float factor) {
  const D3DCOLOR c = ParticleQuadColor(colour, factor);
  for (DX_V::PCT& v : quad.v) v.colour = c;
}

VKI_ParticleSystemMech::VKI_ParticleSystemMech(VKI_ParticleSystemCtrl* clone) : QM_ABObj(clone), control(clone) {
  if (!control) return;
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
  quadCounts.resize(n, 0);
}

void VKI_ParticleSystemMech::PrepareBatch(BYTE b, unsigned int n, const FrameTextureSet* set) {
  if (!HasBatch(b)) return;
  if (n > kMaxBatchQuads) n = kMaxBatchQuads;
  PCTSpriteArray& batch = batches[b];
  if (2ull * n > batch.triangleCount) batch.CreateQuadBuffers(n);
  SetBatchTexCoords(b, set);
  // Never more quads than the buffers hold (a failed creation holds none).
  quadCounts[b] = n < batch.QuadCapacity() ? n : batch.QuadCapacity();
}

void VKI_ParticleSystemMech::SetBatchTexCoords(BYTE b, const FrameTextureSet* set) {
  if (!HasBatch(b)) return;
  PCTSpriteArray& batch = batches[b];
  if (!batch.vertexBuffer) return;
  void* memory = nullptr;
  if (FAILED(batch.vertexBuffer->Lock(0, 0, &memory, 0)) || !memory) return;
  const float U = set ? set->uScale : 1.0f;
  const float V = set ? set->vScale : 1.0f;
  float uLow = 0.0f, uHigh = U, vLow = 0.0f, vHigh = V;
  if (control && control->appearance.flipHorizontal.value != 0) std::swap(uLow, uHigh);
  if (control && control->appearance.flipVertical.value != 0) std::swap(vLow, vHigh);
  auto* quads = static_cast<PCTQuad*>(memory);
  const UINT capacity = batch.vertexCount / 4;
  for (UINT i = 0; i < capacity; ++i) {
    PCTQuad& q = quads[i];
    q.v[0].u = uLow;
    q.v[0].v = vHigh;
    q.v[1].u = uLow;
    q.v[1].v = vLow;
    q.v[2].u = uHigh;
    q.v[2].v = vHigh;
    q.v[3].u = uHigh;
    q.v[3].v = vLow;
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
  if (!control) return;
  ::FillQuadColor(control->appearance.colour, quad, factor);
}
