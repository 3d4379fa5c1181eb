/*
 * Splits a large run of quads into chunks of at most kQuadsPerChunk, each with its own vertex
 * buffer and 16-bit index buffer, and draws each filled chunk with one call. Resize builds the
 * chunks and gives them all the texture of the first. LockAll then exposes their vertex memory
 * through vertexLock, and UnlockAll has to follow before Draw.
 */
#include "engine/quad_chunks.h"

#include <algorithm>

#include "model/render_device.h"

// ---- QuadChunk --------------------------------------------------------------------------------

QuadChunk::QuadChunk(const QuadChunk& other)
    : QM_IndexedMesh<DX_V::PCT>(other), texture(other.texture), flag(other.flag) {
  // The copy is a second owner; this reference balances the release in its destructor.
  if (texture) texture->AddRef();
}

QuadChunk& QuadChunk::operator=(const QuadChunk& other) {
  if (this == &other) return *this;
  QM_IndexedMesh<DX_V::PCT>::operator=(other);
  platform::ComAssign(texture, other.texture);
  flag = other.flag;
  return *this;
}

QuadChunk::~QuadChunk() { platform::SafeRelease(texture); }

void QuadChunk::Prepare(unsigned int n) {
  n = std::min(n, kQuadsPerChunk);
  platform::SafeRelease(indexBuffer);
  // With the count at zero first, every early return below leaves a chunk that Draw skips.
  triangleCount = 0;
  if (n == 0) {
    CreateVertexBuffer(0);
    return;
  }
  CreateVertexBuffer(4 * n);
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || !vertexBuffer) return;
  triangleCount = 2 * n;
  if (FAILED(device->CreateIndexBuffer(6 * n * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                       &indexBuffer, nullptr))) {
    indexBuffer = nullptr;
    triangleCount = 0;
    return;
  }
  void* p = nullptr;
  if (SUCCEEDED(indexBuffer->Lock(0, 0, &p, 0)) && p) {
    indexLock = p;
    auto* idx = static_cast<WORD*>(p);
    for (unsigned int i = 0; i < n; ++i) {
      const WORD b = static_cast<WORD>(4 * i);
      // The triangles share the edge between corners 1 and 2: quad 1 gets 4, 5, 6 and 6, 5, 7.
      const WORD quad[6] = {b, static_cast<WORD>(b + 1), static_cast<WORD>(b + 2),
                            static_cast<WORD>(b + 2), static_cast<WORD>(b + 1), static_cast<WORD>(b + 3)};
      std::copy(quad, quad + 6, idx + 6 * i);
    }
    indexLock = nullptr;
    indexBuffer->Unlock();
  }
  void* v = nullptr;
  if (SUCCEEDED(vertexBuffer->Lock(0, 0, &v, 0)) && v) {
    auto* quads = static_cast<PCTQuad*>(v);
    for (unsigned int i = 0; i < n; ++i) {
      const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
      for (int k = 0; k < 4; ++k) quads[i].v[k] = DX_V::PCT{0, 0, 0, 0, uv[k][0], uv[k][1]};
    }
    vertexBuffer->Unlock();
  }
}

// ---- QuadChunkArray ---------------------------------------------------------------------------

void QuadChunkArray::Resize(unsigned int quads) {
  // An exact multiple gets one extra, empty chunk, which Draw skips, and zero quads still give one
  // chunk, so chunks[0] exists.
  chunks.resize(quads / kQuadsPerChunk + 1);
  IDirect3DTexture9* first = chunks[0].texture;
  // This extra reference keeps the texture alive while the loop replaces the chunks' textures,
  // chunk 0's own included.
  if (first) first->AddRef();
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const unsigned int done = static_cast<unsigned int>(k) * kQuadsPerChunk;
    chunks[k].Prepare(std::min(quads - done, kQuadsPerChunk));
    chunks[k].SetTexture(first);
  }
  platform::SafeRelease(first);
  quadCount = quads;
}

void QuadChunkArray::LockAll() {
  for (QuadChunk& c : chunks) {
    if (!c.vertexBuffer) continue;
    void* p = nullptr;
    // vertexLock is set only when the lock succeeds, which tells UnlockAll which buffers to
    // unlock.
    if (SUCCEEDED(c.vertexBuffer->Lock(0, 0, &p, 0))) c.vertexLock = p;
  }
}

void QuadChunkArray::UnlockAll() {
  for (QuadChunk& c : chunks) {
    if (!c.vertexBuffer) continue;
    if (c.vertexLock) c.vertexBuffer->Unlock();
    c.vertexLock = nullptr;
  }
}

void QuadChunkArray::SetTexture(IDirect3DTexture9** texture) {
  for (QuadChunk& c : chunks) c.SetTexture(texture ? *texture : nullptr);
}

int QuadChunkArray::Draw() {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return 0;
  int calls = 0;
  for (QuadChunk& c : chunks) {
    if (!c.vertexBuffer || !c.indexBuffer || c.triangleCount == 0) continue;
    d->SetTexture(0, c.texture);
    d->SetIndices(c.indexBuffer);
    d->SetFVF(DX_V::PCT::FVF);
    d->SetStreamSource(0, c.vertexBuffer, 0, sizeof(DX_V::PCT));
    d->DrawIndexedPrimitive(c.primitiveType, 0, 0, c.vertexCount, 0, c.triangleCount);
    ++calls;
  }
  return calls;
}
