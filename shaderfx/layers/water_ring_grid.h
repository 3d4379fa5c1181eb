// The water surface of the water-ring layer: a grid of cells, each a height and a vertical
// velocity, on which random drops start rings that spread, reflect and die away. Every frame
// four relaxation sub-steps advance it and its vertex buffer is rebuilt: positions from the
// heights, normals, and texture coordinates that look the picture up through a refracting
// layer of water. It draws itself as one indexed triangle strip spiralling in from the edge.
#pragma once

#include <array>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"

struct WaterCell {
  float height;
  float velocity;
};
static_assert(sizeof(WaterCell) == 8);

// For a unit normal n and a unit vector l towards the eye with n.l = i / 255, (a n + l) b is
// the refracted ray's direction; the colour's alpha falls from 253 to 0 along the table.
struct RefractionEntry {
  float a;
  float b;
  D3DCOLOR colour;
};

struct WaterVertex {  // FVF XYZ | NORMAL | DIFFUSE | TEX1
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR colour;
  float u, v;
};
static_assert(sizeof(WaterVertex) == 36);
inline constexpr DWORD kFvfWaterVertex = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The largest grid: its vertices are reached by 16-bit indices.
inline constexpr unsigned kWaterMaxCells = 0x10000;

// The nearest integer, halves to the even neighbour; outside values saturate (NaN gives 0).
int RoundToInt(float f);
// The process-wide refraction table (index of refraction 1.333), filled on first use.
const std::array<RefractionEntry, 256>& WaterRefractionTable();

class WaterRingGrid {
 public:
  WaterRingGrid() = default;
  WaterRingGrid(const WaterRingGrid&) = delete;
  WaterRingGrid& operator=(const WaterRingGrid&) = delete;
  ~WaterRingGrid();

  // Points the grid at the process-wide table (once).
  void BuildRefractionTable();
  // The grid for the density (128 columns a unit), the extents and the row factor: even column
  // and row counts, at most 65,536 cells (the columns reduced), every cell still; then both
  // buffers made again. A grid of no cells keeps an empty surface that draws nothing.
  void Resize(float density, float width, float depth, float rowFactor);
  // Creates whichever buffer is missing; the first failure is returned.
  HRESULT BuildBuffers();
  // Drops both buffers (device loss); the cells stay.
  void ReleaseBuffers();
  // One drop at a random interior cell (column drawn first); none on a grid of fewer than
  // 3 columns or rows.
  void AddDrop();
  // Four sub-steps, then the vertex buffer rewritten for the eye position.
  HRESULT Step(const D3DXVECTOR3& eye);
  // The strip, with the caller's transforms, texture and states.
  HRESULT Draw();

  // The four relaxation sub-steps alone.
  void Relax();
  // One sub-step: the velocity pass in place, the mean, the height pass.
  void SubStep();
  // The vertices of the current heights seen from the eye (one per cell).
  void WriteVertices(WaterVertex* out, const D3DXVECTOR3& eye) const;
  // The spiral strip of a C x R grid (2 C R indices; any index past the cells is 0).
  static std::vector<WORD> SpiralStrip(unsigned columns, unsigned rows);

  unsigned Columns() const { return columns_; }
  unsigned Rows() const { return rows_; }
  unsigned CellCount() const { return cellCount_; }
  unsigned IndexCount() const { return indexCount_; }
  float Width() const { return width_; }
  float Depth() const { return depth_; }
  std::vector<WaterCell>& Cells() { return cells_; }
  const std::vector<WaterCell>& Cells() const { return cells_; }
  IDirect3DVertexBuffer9* VertexBuffer() const { return vertexBuffer_; }
  IDirect3DIndexBuffer9* IndexBuffer() const { return indexBuffer_; }

  float waveGain = 1.0f;
  float dropStrength = 0.5f;
  float damping = 0.99f;
  float refractionDepth = 0.2f;

 private:
  float width_ = 0.0f;
  float depth_ = 0.0f;
  float inverseWidth_ = 1.0f;
  float inverseDepth_ = 1.0f;
  unsigned indexCount_ = 0;
  unsigned vertexCount_ = 0;
  std::vector<WaterCell> cells_;
  std::vector<float> scratch_;  // one row of new velocities
  const std::array<RefractionEntry, 256>* table_ = nullptr;
  unsigned columns_ = 4;
  unsigned rows_ = 4;
  unsigned cellCount_ = 16;
  IDirect3DIndexBuffer9* indexBuffer_ = nullptr;
  IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
};
