/*
 * Simulates a water surface as a grid of heights and velocities and turns it into a refracting
 * mesh. Resize sets the grid and its buffers and has to come first; AddDrop then disturbs
 * velocities, Step advances the water and rewrites the vertex buffer, and Draw sends the mesh as
 * one strip. The index buffer depends only on the grid's size and is filled once, while the
 * vertices change with each step. Both buffers are in the default pool, so they must be released
 * before a device reset and built again after it.
 */
#include "shaderfx/layers/water_ring_grid.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "crt/checked.h"
#include "crt/msrand.h"
#include "model/render_device.h"
#include "win32/objbase.h"

using platform::SafeRelease;

// Follows the current rounding mode, by default halves to even, so 2.5 gives 2 and 3.5 gives 4.
int RoundToInt(float f) { return crt::CheckedFloatToInt<int>(std::nearbyint(f)); }

// Indexed by the cosine of the angle between normal and eye direction, in steps of 1/256. Entries
// a and b are set so that (n * a + l) * b is the refracted ray by Snell's law with ratio 1.333.
// Built on first use and shared by all grids.
const std::array<RefractionEntry, 256>& WaterRefractionTable() {
  static const std::array<RefractionEntry, 256> table = [] {
    std::array<RefractionEntry, 256> t{};
    for (int i = 0; i < 256; ++i) {
      // Dividing by 256 keeps the cosine below 1, so sinI is never 0 and the divisions below are
      // defined.
      const double cosI = i / 256.0;
      const double sinI = std::sin(std::acos(cosI));
      const double sinT = sinI / 1.333;
      const double cosT = std::cos(std::asin(sinT));
      t[i].a = static_cast<float>(cosT * (sinI / sinT) - cosI);
      t[i].b = static_cast<float>(-(sinT / sinI));
      const unsigned k = 255u - static_cast<unsigned>(i);
      // Only alpha is set, and it grows as the view flattens: entry 0 gives 255 cubed >> 16 = 253,
      // entry 128 gives 31 and entry 255 gives 0.
      t[i].colour = static_cast<D3DCOLOR>(((k * k * k) >> 16) << 24);
    }
    return t;
  }();
  return table;
}

WaterRingGrid::~WaterRingGrid() { ReleaseBuffers(); }

void WaterRingGrid::BuildRefractionTable() {
  if (!table_) table_ = &WaterRefractionTable();
}

void WaterRingGrid::ReleaseBuffers() {
  SafeRelease(vertexBuffer_);
  SafeRelease(indexBuffer_);
}

// Starts again from calm water. With density 1, equal sides and rowFactor 1 it asks for 128 x 128
// cells, which take 32768 indices.
void WaterRingGrid::Resize(float density, float width, float depth, float rowFactor) {
  // The column count is bounded before it is converted, so that a huge density cannot
  // overflow it; a row count past the cell cap leaves no columns at all.
  const float c0f = std::clamp(density * 128.0f, 0.0f, static_cast<float>(kWaterMaxCells));
  const unsigned c0 = crt::CheckedFloatToInt<unsigned>(c0f);
  const float r0f = depth / width * static_cast<float>(c0) * rowFactor;
  // Zero depth over zero width gives NaN, which a clamp would let through to the integer
  // conversion.
  const float r0bounded = std::isnan(r0f) ? 0.0f : std::clamp(r0f, 0.0f, static_cast<float>(kWaterMaxCells));
  const unsigned r0 = crt::CheckedFloatToInt<unsigned>(r0bounded);
  // Both counts are made even because the rings of SpiralStrip shrink by two each time and then
  // close exactly.
  columns_ = c0 & ~1u;
  rows_ = r0 & ~1u;
  // The product is formed in 64 bits so that it cannot wrap before the comparison. rows_ cannot be
  // 0 here, as the product would then be 0.
  if (static_cast<unsigned long long>(columns_) * rows_ > kWaterMaxCells) columns_ = (kWaterMaxCells / rows_) & ~1u;
  cellCount_ = columns_ * rows_;
  vertexCount_ = cellCount_;
  indexCount_ = 2 * cellCount_;
  width_ = width;
  depth_ = depth;
  inverseWidth_ = 1.0f / width;
  inverseDepth_ = 1.0f / depth;
  cells_.assign(cellCount_, WaterCell{0.0f, 0.0f});
  scratch_.assign(columns_, 0.0f);
  // BuildBuffers creates only what is missing, so buffers of the old size have to go first.
  ReleaseBuffers();
  BuildBuffers();
}

// Walks the grid in rings from the outside in: right along the top, down, left, then up. Each cell
// visited gives one pair, itself and its inner neighbour, so a 4 x 4 grid takes 24 indices for the
// outer ring and 8 for the inner one, 2 * 16 in all.
std::vector<WORD> WaterRingGrid::SpiralStrip(unsigned columns, unsigned rows) {
  const unsigned count = 2 * columns * rows;
  std::vector<WORD> out(count, 0);
  const WORD C = static_cast<WORD>(columns);
  WORD x = 0, y = 0;
  int cw = static_cast<int>(columns), ch = static_cast<int>(rows);
  unsigned written = 0;
  std::size_t at = 0;
  auto emit = [&](WORD a, WORD b) {
    // Pairs past the end are dropped but still counted, since a ring one cell wide can produce
    // more than its share.
    if (at + 1 < out.size()) {
      out[at] = a;
      out[at + 1] = b;
    }
    at += 2;
  };
  while (written < count) {
    const unsigned before = written;
    if (cw > 0) {
      for (int i = 0; i < cw; ++i) {
        emit(static_cast<WORD>(y * C + x), static_cast<WORD>((y + 1) * C + x));
        ++x;
      }
      written += 2 * static_cast<unsigned>(cw);
    }
    // Each side ends one cell too far, so the position is stepped back before turning. x and y are
    // unsigned and may wrap to 65535 for a moment; the next increment brings them back to 0.
    --x;
    ++y;
    if (ch > 1) {
      for (int i = 0; i < ch - 1; ++i) {
        emit(static_cast<WORD>(y * C + x), static_cast<WORD>(y * C + x - 1));
        ++y;
      }
      written += 2 * static_cast<unsigned>(ch - 1);
    }
    --y;
    --x;
    if (cw > 1) {
      for (int i = 0; i < cw - 1; ++i) {
        emit(static_cast<WORD>(y * C + x), static_cast<WORD>((y - 1) * C + x));
        --x;
      }
      written += 2 * static_cast<unsigned>(cw - 1);
    }
    ++x;
    --y;
    if (ch > 2) {
      for (int i = 0; i < ch - 2; ++i) {
        emit(static_cast<WORD>(y * C + x), static_cast<WORD>(y * C + x + 1));
        --y;
      }
      written += 2 * static_cast<unsigned>(ch - 2);
    }
    cw -= 2;
    ch -= 2;
    ++x;
    ++y;
    // A grid of odd size would leave indices no ring reaches: the strip ends there.
    if (written == before) break;
  }
  const WORD cells = static_cast<WORD>(std::min(columns * rows, 0xFFFFu));
  for (WORD& i : out)
    if (columns * rows <= 0xFFFFu && i >= cells) i = 0;
  return out;
}

// Creates whichever buffer is absent, so it can be called again after a failure or after
// ReleaseBuffers.
HRESULT WaterRingGrid::BuildBuffers() {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device) return D3DERR_INVALIDCALL;
  // An empty surface has nothing to hold.
  if (cellCount_ == 0) return S_OK;
  if (!indexBuffer_) {
    HRESULT hr = device->CreateIndexBuffer(indexCount_ * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indexBuffer_, nullptr);
    if (FAILED(hr)) {
      indexBuffer_ = nullptr;
      return hr;
    }
    void* p = nullptr;
    hr = indexBuffer_->Lock(0, 0, &p, 0);
    if (FAILED(hr) || !p) return FAILED(hr) ? hr : E_FAIL;
    const std::vector<WORD> strip = SpiralStrip(columns_, rows_);
    std::copy(strip.begin(), strip.end(), static_cast<WORD*>(p));
    indexBuffer_->Unlock();
  }
  if (!vertexBuffer_) {
    const HRESULT hr = device->CreateVertexBuffer(vertexCount_ * sizeof(WaterVertex), D3DUSAGE_DYNAMIC, kFvfWaterVertex,
                                                  D3DPOOL_DEFAULT, &vertexBuffer_, nullptr);
    if (FAILED(hr)) {
      vertexBuffer_ = nullptr;
      return hr;
    }
  }
  return S_OK;
}

// Pushes a 3 x 3 patch down by dropStrength in total: 0.25 + 4 * 0.125 + 4 * 0.0625 = 1. The
// centre is kept one cell from the border, so every neighbour exists; this needs three rows and
// columns.
void WaterRingGrid::AddDrop() {
  if (columns_ < 3 || rows_ < 3) return;
  const unsigned c = static_cast<unsigned>(crt::rand()) % (columns_ - 2) + 1;
  const unsigned r = static_cast<unsigned>(crt::rand()) % (rows_ - 2) + 1;
  const float s = dropStrength;
  auto at = [&](unsigned row, unsigned col) -> float& { return cells_[row * columns_ + col].velocity; };
  at(r, c) -= 0.25f * s;
  at(r, c - 1) -= 0.125f * s;
  at(r, c + 1) -= 0.125f * s;
  at(r - 1, c) -= 0.125f * s;
  at(r + 1, c) -= 0.125f * s;
  at(r - 1, c - 1) -= 0.0625f * s;
  at(r - 1, c + 1) -= 0.0625f * s;
  at(r + 1, c - 1) -= 0.0625f * s;
  at(r + 1, c + 1) -= 0.0625f * s;
}

void WaterRingGrid::Relax() {
#if defined(__SSE__)
  // The rings' far tails decay into subnormal numbers, which the processor takes a hundred
  // times longer over; they are read and written as 0 for the step (nothing visible is that
  // small), and the caller's mode is restored.
  const unsigned mode = _mm_getcsr();
  _mm_setcsr(mode | 0x8040u);  // flush to zero, denormals are zero
#endif
  for (int sub = 0; sub < 4; ++sub) SubStep();
#if defined(__SSE__)
  _mm_setcsr(mode);
#endif
}

// The sub-step's first loop has no dependency between cells: GCC vectorises it only at its
// highest level (clang does at every optimising level).
#if defined(__GNUC__) && !defined(__clang__)
#define ORVALIS_VECTORISED __attribute__((optimize("O3")))
#else
#define ORVALIS_VECTORISED
#endif

// Heights pull towards the average of their eight neighbours: velocities come first for the whole
// grid, heights second. The first and last row and column 0 are held at rest.
ORVALIS_VECTORISED void WaterRingGrid::SubStep() {
  const unsigned C = columns_, R = rows_;
  if (cellCount_ == 0) return;
  WaterCell* cells = cells_.data();
  const float damp = damping, gain = waveGain;
  {
    float mean = 0.0f;
    for (unsigned r = 0; r < R; ++r) {
      WaterCell* row = cells + static_cast<std::size_t>(r) * C;
      if (r == 0 || r == R - 1) {
        for (unsigned c = 0; c < C; ++c) row[c] = WaterCell{0.0f, 0.0f};
        continue;
      }
      const WaterCell* up = row - C;
      const WaterCell* down = row + C;
      row[0] = WaterCell{0.0f, 0.0f};
      // The velocity pass changes no height of an interior row, so the row's new velocities
      // are independent of each other: they are worked out first, then stored and summed in
      // the cells' order. The last column's right-hand neighbour is column 0 of its row.
      float* next = scratch_.data();
      auto velocity = [&](unsigned c, unsigned n) {
        // The weights, 4/12 for the diagonals and 4/6 for the sides, add up to 1, so level water
        // gets no push.
        const float a = (up[c - 1].height + up[n].height + down[c - 1].height + down[n].height) * 0.083333336f +
                        (row[c - 1].height + up[c].height + row[n].height + down[c].height) * 0.16666667f;
        return damp * row[c].velocity + 0.25f * (a - row[c].height);
      };
      for (unsigned c = 1; c + 1 < C; ++c) next[c] = velocity(c, c + 1);
      if (C >= 2) next[C - 1] = velocity(C - 1, 0);
      for (unsigned c = 1; c < C; ++c) {
        row[c].velocity = next[c];
        mean += row[c].height + next[c];
      }
    }
    mean = mean / static_cast<float>(cellCount_);
    // Subtracting the mean stops the surface from drifting up or down: with a gain of 1 the
    // heights sum to 0, apart from rounding. Border cells end at -mean and are zeroed in the next
    // sub-step.
    for (unsigned i = 0; i < cellCount_; ++i) cells[i].height = cells[i].height + gain * cells[i].velocity - mean;
  }
}

// Fills one vertex per cell, centred on the origin. out must hold vertexCount_ entries. Neighbours
// wrap round at the edges, and the even counts from Resize keep C - 1 and R - 1 above 0.
void WaterRingGrid::WriteVertices(WaterVertex* out, const D3DXVECTOR3& eye) const {
  const unsigned C = columns_, R = rows_;
  if (cellCount_ == 0) return;
  const std::array<RefractionEntry, 256>& table = table_ ? *table_ : WaterRefractionTable();
  const float dx = width_ / static_cast<float>(C - 1);
  const float dz = depth_ / static_cast<float>(R - 1);
  const float k = 1.0f - 0.05f * refractionDepth;
  const WaterCell* cells = cells_.data();
  auto h = [&](unsigned r, unsigned c) { return cells[static_cast<std::size_t>(r) * C + c].height; };
  float z = -depth_ / 2.0f;
  for (unsigned r = 0; r < R; ++r, z += dz) {
    const unsigned ru = r == 0 ? R - 1 : r - 1;
    const unsigned rd = r + 1 == R ? 0 : r + 1;
    float x = -width_ / 2.0f;
    for (unsigned c = 0; c < C; ++c, x += dx) {
      const unsigned cl = c == 0 ? C - 1 : c - 1;
      const unsigned cr = c + 1 == C ? 0 : c + 1;
      const float y = h(r, c);
      const float d1 = h(ru, cl) - h(rd, cr);
      const float d2 = h(ru, cr) - h(rd, cl);
      const float dv = h(ru, c) - h(rd, c);
      const float dh = h(r, cl) - h(r, cr);
      // x sums the three left heights minus the three right ones, z the row before minus the row
      // after; calm water gives (0, 1, 0).
      D3DXVECTOR3 n(dh + d1 - d2, 1.0f, dv + d1 + d2);
      D3DXVec3Normalize(&n, &n);
      D3DXVECTOR3 l(eye.x - x, eye.y - y, eye.z - z);
      D3DXVec3Normalize(&l, &l);
      // An eye below the surface gives a negative product, which the clamp turns into entry 0.
      const int i = std::clamp(RoundToInt(255.0f * D3DXVec3Dot(&n, &l)), 0, 255);
      const RefractionEntry& e = table[static_cast<std::size_t>(i)];
      const D3DXVECTOR3 t = (n * e.a + l) * e.b;
      const D3DXVECTOR3 q(x, y - 20.0f, z);
      // Solves |q + s * t| = 35 for the distance s along the ray, with the sphere's centre at (0,
      // 20, 0). From the origin straight down, B is about 40 and D about 4900, so s is (70 - 40) /
      // 2 = 15 before the scaling by refractionDepth.
      const float B = 2.0f * D3DXVec3Dot(&t, &q);
      const float D = B * B - 4.0f * (D3DXVec3Dot(&q, &q) - 1225.0f);
      // A ray that misses the sphere (a wide surface) travels as if it grazed it.
      const double root = std::sqrt(static_cast<double>(std::max(D, 0.0f)));
      const float s = static_cast<float>((root - B) * 0.5 * refractionDepth);
      WaterVertex& w = out[static_cast<std::size_t>(r) * C + c];
      w.x = x;
      w.y = y;
      w.z = z;
      w.nx = n.x;
      w.ny = n.y;
      w.nz = n.z;
      w.colour = e.colour;
      // The surface centre maps to 0.5. A refractionDepth of 1 makes k 0.95, so without
      // displacement the edges fall at 0.025 and 0.975.
      w.u = k * (x + s * t.x) * inverseWidth_ + 0.5f;
      w.v = k * (z + s * t.z) * inverseDepth_ + 0.5f;
    }
  }
}

// The water moves on even when there is no vertex buffer to write to, so the rings do not stall
// while it is absent.
HRESULT WaterRingGrid::Step(const D3DXVECTOR3& eye) {
  Relax();
  if (cellCount_ == 0 || !vertexBuffer_) return cellCount_ == 0 ? S_OK : D3DERR_INVALIDCALL;
  void* p = nullptr;
  const HRESULT hr = vertexBuffer_->Lock(0, 0, &p, 0);
  if (FAILED(hr) || !p) return FAILED(hr) ? hr : E_FAIL;
  WriteVertices(static_cast<WaterVertex*>(p), eye);
  vertexBuffer_->Unlock();
  return S_OK;
}

HRESULT WaterRingGrid::Draw() {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device) return D3DERR_INVALIDCALL;
  // The lower bound also keeps indexCount_ - 2, the number of triangles in the strip, from
  // wrapping below 0.
  if (!vertexBuffer_ || !indexBuffer_ || indexCount_ < 3) return D3DERR_INVALIDCALL;
  HRESULT hr = device->SetFVF(kFvfWaterVertex);
  if (SUCCEEDED(hr)) hr = device->SetStreamSource(0, vertexBuffer_, 0, sizeof(WaterVertex));
  if (SUCCEEDED(hr)) hr = device->SetIndices(indexBuffer_);
  if (SUCCEEDED(hr)) hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, vertexCount_, 0, indexCount_ - 2);
  return FAILED(hr) ? hr : S_OK;
}
