/*
 * Builds and draws a flat grid of triangles whose vertices are spread evenly between four corner
 * vertices. Build makes the index and vertex buffers together, SetCorners then fills the vertices,
 * and Draw submits them. The column and row counts tie the steps together: they stay zero until
 * both buffers exist, so SetCorners does nothing on a mesh that was not built. Device access goes
 * through the current device, which must be set before Build and Draw.
 */
#include "shell/grid_mesh.h"

#include "model/render_device.h"
#include "win32/objbase.h"

using platform::SafeRelease;

GridIndices& BuildGridIndices(GridIndices& record, int W, int H) {
  SafeRelease(record.indexBuffer);
  record.triangleCount = 0;
  record.lock = nullptr;
  // The product is taken in 64 bits so that large sizes cannot overflow before the comparison. 256
  // x 256 gives exactly 65536 and passes, since its highest index, 65535, still fits a WORD.
  if (W < 2 || H < 2 || static_cast<long long>(W) * H > kMaxGridVertices) return record;
  // Six indices per cell, divided by three: 3 x 3 vertices give 12 * 2 / 3 = 8 triangles for 4
  // cells.
  const UINT triangles = static_cast<UINT>(((6 * W - 6) * (H - 1)) / 3);
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || FAILED(device->CreateIndexBuffer(triangles * 3 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                  D3DPOOL_MANAGED, &record.indexBuffer, nullptr))) {
    record.indexBuffer = nullptr;
    return record;
  }
  record.triangleCount = triangles;
  void* p = nullptr;
  if (SUCCEEDED(record.indexBuffer->Lock(0, 0, &p, 0)) && p) {
    record.lock = p;
    auto* idx = static_cast<WORD*>(p);
    for (int r = 0; r < H - 1; ++r) {
      for (int c = 0; c < W - 1; ++c) {
        // a is the cell's corner in row r and b the one below it in the next row. With W = 3 the
        // first cell has a = 0 and b = 3, giving triangles 0, 1, 3 and 3, 1, 4, which share the
        // edge 1-3.
        const int a = r * W + c;
        const int b = (r + 1) * W + c;
        *idx++ = static_cast<WORD>(a);
        *idx++ = static_cast<WORD>(a + 1);
        *idx++ = static_cast<WORD>(b);
        *idx++ = static_cast<WORD>(b);
        *idx++ = static_cast<WORD>(a + 1);
        *idx++ = static_cast<WORD>(b + 1);
      }
    }
    record.indexBuffer->Unlock();
  }
  record.lock = nullptr;
  return record;
}

void CreateXyzTexBuffer(XyzTexBuffer& holder, UINT count, DWORD usage, D3DPOOL pool) {
  SafeRelease(holder.vertexBuffer);
  holder.vertexCount = count;
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || count == 0 ||
      FAILED(device->CreateVertexBuffer(count * sizeof(XyzTexVertex), usage, kFvfXyzTex, pool, &holder.vertexBuffer,
                                        nullptr))) {
    holder.vertexBuffer = nullptr;
  }
}

GridMesh::GridMesh(const GridMesh& other)
    : TexturedQuad(other), indexBuffer(other.indexBuffer), columns(other.columns), rows(other.rows) {
  if (indexBuffer) indexBuffer->AddRef();
  words[0] = other.words[0];
  words[1] = other.words[1];
}

GridMesh::~GridMesh() {
  SafeRelease(indexBuffer);
  SafeRelease(vertexBuffer);
}

void GridMesh::Build(int cols, int rowCount) {
  SafeRelease(indexBuffer);
  SafeRelease(vertexBuffer);
  columns = rows = 0;
  vertexCount = primitiveCount = 0;
  words[0] = words[1] = 0;
  if (cols < 1 || rowCount < 1 || static_cast<long long>(cols + 1) * (rowCount + 1) > kMaxGridVertices) return;
  GridIndices indices;
  BuildGridIndices(indices, cols + 1, rowCount + 1);
  XyzTexBuffer vertices;
  CreateXyzTexBuffer(vertices, static_cast<UINT>((cols + 1) * (rowCount + 1)), D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
  // A mesh needs both buffers, so if one creation failed the other is released and the mesh stays
  // empty. On success the local records' references pass to the members, which is why there is no
  // AddRef.
  if (!indices.indexBuffer || !vertices.vertexBuffer) {
    SafeRelease(indices.indexBuffer);
    SafeRelease(vertices.vertexBuffer);
    return;
  }
  indexBuffer = indices.indexBuffer;
  vertexBuffer = vertices.vertexBuffer;
  vertexCount = vertices.vertexCount;
  primitiveType = D3DPT_TRIANGLELIST;
  primitiveCount = indices.triangleCount;
  words[0] = indices.triangleCount;
  words[1] = indices.triangleCount * 3;
  columns = cols;
  rows = rowCount;
}

// Steps down the left edge (c0 to c2) and the right edge (c1 to c3), then across each row between
// the two points. The differences are already divided by the cell count, so lerp takes a whole
// index, not a fraction: for x from 0 to 10 and C = 4 the step is 2.5 and column 3 lands on 7.5.
void GridMesh::SetCorners(const XyzTexVertex& c0, const XyzTexVertex& c1, const XyzTexVertex& c2,
                          const XyzTexVertex& c3) {
  if (columns < 1 || rows < 1) return;
  const int C = columns, R = rows;
  const UINT bytes = static_cast<UINT>((C + 1) * (R + 1)) * sizeof(XyzTexVertex);
  auto* v = static_cast<XyzTexVertex*>(LockAll(bytes));
  if (!v) return;
  const float fc = 1.0f / static_cast<float>(C);
  const float fr = 1.0f / static_cast<float>(R);
  auto lerp = [](const XyzTexVertex& a, const XyzTexVertex& d, float t) {
    return XyzTexVertex{a.x + d.x * t, a.y + d.y * t, a.z + d.z * t, a.u + d.u * t, a.v + d.v * t};
  };
  auto diff = [](const XyzTexVertex& a, const XyzTexVertex& b, float s) {
    return XyzTexVertex{(a.x - b.x) * s, (a.y - b.y) * s, (a.z - b.z) * s, (a.u - b.u) * s, (a.v - b.v) * s};
  };
  const XyzTexVertex dL = diff(c2, c0, fr);
  const XyzTexVertex dR = diff(c3, c1, fr);
  for (int i = 0; i <= R; ++i) {
    const XyzTexVertex L = lerp(c0, dL, static_cast<float>(i));
    const XyzTexVertex Rt = lerp(c1, dR, static_cast<float>(i));
    const XyzTexVertex d = diff(Rt, L, fc);
    for (int j = 0; j <= C; ++j) v[i * (C + 1) + j] = lerp(L, d, static_cast<float>(j));
  }
  Unlock();
}

void GridMesh::Draw() const {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || !vertexBuffer || !indexBuffer) return;
  device->SetFVF(kFvfXyzTex);
  device->SetStreamSource(0, vertexBuffer, 0, sizeof(XyzTexVertex));
  device->SetIndices(indexBuffer);
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, primitiveCount);
}
