// The vertex of every quad mesh of the engine (DX_V::PCT), the quad of four such vertices
// (PCTQuad) and the mesh chain that holds them: a vertex buffer (QM_SimpleMesh), with a 16-bit
// index buffer (QM_IndexedMesh), used as an array of quads (QM_SpriteArrayT).
//
// 16-bit indices address 65536 vertices, 16384 quads. An array of more quads keeps one block
// of 16384 quads' indices, shared by every block of vertices; DrawQuads draws block by block
// with the block's base vertex, so no index ever wraps. A draw of all quads at once from
// vertex 0 does not fit the index buffer and the device refuses it.
#pragma once

#include <cstdint>

#include "d3d9/d3d9.h"
#include "model/render_device.h"
#include "shell/textured_quad.h"
#include "win32/objbase.h"

namespace DX_V {
// x, y, z, diffuse colour (ARGB), u, v: 24 bytes, FVF XYZ | DIFFUSE | TEX1.
struct PCT {
  float x, y, z;
  D3DCOLOR colour;
  float u, v;
  static constexpr DWORD FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
};
static_assert(sizeof(PCT) == 24 && PCT::FVF == 0x142);
}  // namespace DX_V

// Four vertices: 0 left-bottom, 1 left-top, 2 right-bottom, 3 right-top; drawn as the
// triangles 0, 1, 2 and 2, 1, 3.
struct PCTQuad {
  DX_V::PCT v[4];

  // The rectangle (y downwards) with the default texture coordinates and one colour.
  void Set(float left, float top, float right, float bottom, float z, D3DCOLOR colour);
};
static_assert(sizeof(PCTQuad) == 96);

// Quads one index block addresses.
inline constexpr UINT kQuadsPerIndexBlock = 16384;
// Quads whose vertex bytes still fit in 32 bits; larger arrays are refused.
inline constexpr UINT kMaxQuads = 0xFFFFFFFFu / sizeof(PCTQuad);

template <class V>
class QM_SimpleMesh : public QM_Frame {
 public:
  QM_SimpleMesh() = default;
  QM_SimpleMesh(const QM_SimpleMesh& other)
      : QM_Frame(other),
        vertexBuffer(other.vertexBuffer),
        vertexLock(other.vertexLock),
        vertexCount(other.vertexCount),
        primitiveType(other.primitiveType),
        primitiveCount(other.primitiveCount) {
    if (vertexBuffer) vertexBuffer->AddRef();
  }
  QM_SimpleMesh& operator=(const QM_SimpleMesh& other) {
    if (this == &other) return *this;
    QM_Frame::operator=(other);
    platform::ComAssign(vertexBuffer, other.vertexBuffer);
    vertexLock = other.vertexLock;
    vertexCount = other.vertexCount;
    primitiveType = other.primitiveType;
    primitiveCount = other.primitiveCount;
    return *this;
  }
  ~QM_SimpleMesh() { platform::SafeRelease(vertexBuffer); }

  // A write-only managed buffer of count vertices on the current device; a triangle list.
  // A count whose bytes do not fit in 32 bits makes no buffer.
  void CreateVertexBuffer(UINT count) {
    platform::SafeRelease(vertexBuffer);
    const std::uint64_t bytes = std::uint64_t{count} * sizeof(V);
    IDirect3DDevice9* device = GetCurrentDevice();
    if (device && count > 0 && bytes <= 0xFFFFFFFFull &&
        FAILED(device->CreateVertexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, V::FVF, D3DPOOL_MANAGED,
                                          &vertexBuffer, nullptr))) {
      vertexBuffer = nullptr;
    }
    vertexCount = vertexBuffer ? count : 0;
    primitiveCount = 0;
    primitiveType = D3DPT_TRIANGLELIST;
  }

  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  void* vertexLock = nullptr;
  UINT vertexCount = 0;
  D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLESTRIP;
  UINT primitiveCount = 0;
};

template <class V>
class QM_IndexedMesh : public QM_SimpleMesh<V> {
 public:
  QM_IndexedMesh() = default;
  QM_IndexedMesh(const QM_IndexedMesh& other)
      : QM_SimpleMesh<V>(other),
        indexBuffer(other.indexBuffer),
        triangleCount(other.triangleCount),
        indexLock(other.indexLock) {
    if (indexBuffer) indexBuffer->AddRef();
  }
  QM_IndexedMesh& operator=(const QM_IndexedMesh& other) {
    if (this == &other) return *this;
    QM_SimpleMesh<V>::operator=(other);
    platform::ComAssign(indexBuffer, other.indexBuffer);
    triangleCount = other.triangleCount;
    indexLock = other.indexLock;
    return *this;
  }
  // The index buffer first, then the vertex buffer.
  ~QM_IndexedMesh() { platform::SafeRelease(indexBuffer); }

  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  UINT triangleCount = 0;
  void* indexLock = nullptr;
};

template <class V>
class QM_SpriteArrayT : public QM_IndexedMesh<V> {
 public:
  QM_SpriteArrayT() = default;
  QM_SpriteArrayT(const QM_SpriteArrayT&) = default;
  QM_SpriteArrayT& operator=(const QM_SpriteArrayT&) = default;

  UINT QuadCapacity() const { return this->triangleCount / 2; }

  // Buffers for n quads: 4n vertices, the indices of min(n, 16384) quads. A count beyond
  // kMaxQuads (or a failed creation) leaves the array without buffers and a capacity of 0.
  void CreateQuadBuffers(UINT n) {
    platform::SafeRelease(this->indexBuffer);
    this->triangleCount = 0;
    if (n == 0 || n > kMaxQuads) {
      this->CreateVertexBuffer(0);
      return;
    }
    this->CreateVertexBuffer(4 * n);
    IDirect3DDevice9* device = GetCurrentDevice();
    if (!device || !this->vertexBuffer) return;
    const UINT quads = n < kQuadsPerIndexBlock ? n : kQuadsPerIndexBlock;
    if (FAILED(device->CreateIndexBuffer(quads * 6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                         D3DPOOL_MANAGED, &this->indexBuffer, nullptr))) {
      this->indexBuffer = nullptr;
      return;
    }
    this->triangleCount = 2 * n;
    void* p = nullptr;
    if (SUCCEEDED(this->indexBuffer->Lock(0, 0, &p, 0)) && p) {
      this->indexLock = p;
      auto* idx = static_cast<WORD*>(p);
      for (UINT i = 0; i < quads; ++i) {
        const WORD b = static_cast<WORD>(4 * i);
        idx[6 * i + 0] = b;
        idx[6 * i + 1] = static_cast<WORD>(b + 1);
        idx[6 * i + 2] = static_cast<WORD>(b + 2);
        idx[6 * i + 3] = static_cast<WORD>(b + 2);
        idx[6 * i + 4] = static_cast<WORD>(b + 1);
        idx[6 * i + 5] = static_cast<WORD>(b + 3);
      }
      this->indexBuffer->Unlock();
      this->indexLock = nullptr;
    }
  }

  // Binds the buffers and draws quads [first, first + count) block by block; the count is
  // limited to the capacity. Returns the number of draw calls made.
  int DrawQuads(UINT first, UINT count) const {
    IDirect3DDevice9* device = GetCurrentDevice();
    const UINT capacity = QuadCapacity();
    if (!device || !this->vertexBuffer || !this->indexBuffer || first >= capacity) return 0;
    if (count > capacity - first) count = capacity - first;
    device->SetFVF(V::FVF);
    device->SetStreamSource(0, this->vertexBuffer, 0, sizeof(V));
    device->SetIndices(this->indexBuffer);
    int calls = 0;
    while (count > 0) {
      const UINT block = first / kQuadsPerIndexBlock;
      const UINT within = first % kQuadsPerIndexBlock;
      UINT n = kQuadsPerIndexBlock - within;
      if (n > count) n = count;
      const INT base = static_cast<INT>(block * kQuadsPerIndexBlock * 4);
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, within * 4, n * 4, within * 6, n * 2);
      ++calls;
      first += n;
      count -= n;
    }
    return calls;
  }
};

using PCTSpriteArray = QM_SpriteArrayT<DX_V::PCT>;
