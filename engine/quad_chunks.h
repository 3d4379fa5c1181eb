// The chunked quad mesh: more quads than one 16-bit index buffer reaches, held in chunks of at
// most 16383 quads, each with its own buffers and texture, drawn with the fixed-function stages.
#pragma once

#include <vector>

#include "d3d9/d3d9.h"
#include "engine/quad_mesh.h"
#include "win32/objbase.h"

// Quads of one chunk at most: every vertex index of a chunk fits in 16 bits.
inline constexpr unsigned int kQuadsPerChunk = 16383;

class QuadChunk : public QM_IndexedMesh<DX_V::PCT> {
 public:
  QuadChunk() = default;
  QuadChunk(const QuadChunk& other);
  QuadChunk& operator=(const QuadChunk& other);
  ~QuadChunk();

  // Buffers for n quads, indices written, every quad at the origin with colour 0 and the
  // default texture coordinates. An empty chunk has no buffers.
  void Prepare(unsigned int n);
  void SetTexture(IDirect3DTexture9* t) { platform::ComAssign(texture, t); }

  IDirect3DTexture9* texture = nullptr;  // one reference held
  BYTE flag = 0;
};

class QuadChunkArray {
 public:
  // quads / 16383 + 1 chunks (an exact multiple gets an empty chunk more), chunk k with
  // min(quads - 16383 k, 16383) quads and chunk 0's texture.
  void Resize(unsigned int quads);
  // Locks every chunk's vertex buffer into its vertexLock (chunks without one are skipped).
  void LockAll();
  void UnlockAll();
  void SetTexture(IDirect3DTexture9** texture);
  // Fixed-function draw of every chunk with quads; returns the draw calls made.
  int Draw();

  unsigned int quadCount = 0;
  std::vector<QuadChunk> chunks;
};
