// The indexed grid geometry of the full-screen effects: (columns + 1) x (rows + 1) vertices of
// XYZ|TEX1 (20 bytes), two triangles per cell, filled by bilinear interpolation of four
// corners.
#pragma once

#include "d3d9/d3d9.h"
#include "shell/textured_quad.h"

// Grids are limited to what 16-bit indices address.
inline constexpr int kMaxGridVertices = 65536;

// An index buffer with its triangle count and lock pointer.
struct GridIndices {
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  UINT triangleCount = 0;
  void* lock = nullptr;
};

// Two triangles per cell of a grid of W vertices per row and H rows, rows outer. A grid of
// fewer than 2 x 2 or more than kMaxGridVertices vertices gets no buffer and no triangles.
GridIndices& BuildGridIndices(GridIndices& record, int W, int H);

// A vertex buffer holder of XYZ|TEX1 vertices.
struct XyzTexBuffer {
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  void* lock = nullptr;
  UINT vertexCount = 0;
};
// Releases the old buffer and creates one of count vertices (FVF 0x102).
void CreateXyzTexBuffer(XyzTexBuffer& holder, UINT count, DWORD usage, D3DPOOL pool);

class GridMesh : public TexturedQuad {
 public:
  GridMesh() = default;
  // Shares both buffers (references added).
  GridMesh(const GridMesh& other);
  GridMesh& operator=(const GridMesh&) = delete;
  ~GridMesh();

  // Buffers for a grid of columns x rows cells (managed, write-only); sizes beyond the index
  // range or below 1 x 1 make no buffers.
  void Build(int cols, int rows);
  // c0 row 0 column 0, c1 row 0 column C, c2 row R column 0, c3 row R column C.
  void SetCorners(const XyzTexVertex& c0, const XyzTexVertex& c1, const XyzTexVertex& c2, const XyzTexVertex& c3);
  // Draws the grid (FVF 0x102) with the current device state.
  void Draw() const;

  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  DWORD words[2] = {0, 0};  // triangle count and index count of the index buffer
  int columns = 0;
  int rows = 0;
};
