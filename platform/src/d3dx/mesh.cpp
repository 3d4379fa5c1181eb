/*
 * Keeps an indexed triangle mesh in byte arrays and implements the D3DX mesh operations on it.
 * DescribeFvf turns a vertex format code into byte offsets, which cloning and normal computation
 * use to find each element. Create fixes the format, index width and initial sizes; Index and
 * SetIndex then hide whether indices take 16 or 32 bits. Locks hand out the live arrays, so
 * callers may store whatever indices they like, and code that follows an index into vertex data
 * checks its range first. The free functions at the end work out vertex sizes, normals and
 * bounding spheres.
 */
#include "platform/src/d3dx/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <numeric>
#include <unordered_map>

#include "platform/src/d3dx/buffer.h"

namespace platform::fx {

// Walks the elements in the fixed order in which Direct3D lays them out, with `off` as the running
// byte offset. XYZ, normal and one 2-float texture set give offsets 0, 12 and 24 and a stride of
// 32. On false the output may be partly filled.
bool DescribeFvf(DWORD fvf, FvfLayout& out) {
  out = FvfLayout{};
  UINT off = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case 0: break;
    case D3DFVF_XYZ: out.position = 0; out.positionFloats = 3; off = 12; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: out.position = 0; out.positionFloats = 4; off = 16; break;
    case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4: case D3DFVF_XYZB5:
      out.position = 0;
      out.positionFloats = 3;
      off = 12 + 4 * (((fvf & 0xE) - D3DFVF_XYZ) / 2);
      break;
    default: return false;
  }
  if (fvf & D3DFVF_NORMAL) {
    // Direct3D does not allow normals together with pre-transformed positions.
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) return false;
    out.normal = static_cast<int>(off);
    off += 12;
  }
  // Point size only moves the later elements along; its own offset is not recorded.
  if (fvf & D3DFVF_PSIZE) off += 4;
  if (fvf & D3DFVF_DIFFUSE) { out.diffuse = static_cast<int>(off); off += 4; }
  if (fvf & D3DFVF_SPECULAR) { out.specular = static_cast<int>(off); off += 4; }
  DWORD count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (count > 8) return false;
  out.texCount = static_cast<int>(count);
  for (DWORD i = 0; i < count; ++i) {
    // The 2-bit size code of each set is not the float count: code 0 means 2 floats, 1 means 3, 2
    // means 4 and 3 means 1. Set i has its code at bit 16 + 2 * i.
    static constexpr int kFloats[4] = {2, 3, 4, 1};
    int n = kFloats[(fvf >> (16 + 2 * i)) & 3];
    out.tex[i] = static_cast<int>(off);
    out.texFloats[i] = n;
    off += 4 * static_cast<UINT>(n);
  }
  // Bits above the used texture sizes, and the reserved ones, must be clear.
  DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR;
  for (DWORD i = 0; i < count; ++i) known |= 3u << (16 + 2 * i);
  if (fvf & ~known) return false;
  // A negative offset means that the element is absent, and a mesh vertex has to have a position.
  if (out.position < 0) return false;
  out.stride = off;
  return true;
}

// All arguments are checked before anything is allocated. The new mesh starts with zeroed
// vertices, indices and attributes and holds its own reference to the device, if one is given.
Mesh* Mesh::Create(DWORD options, DWORD fvf, IDirect3DDevice9* device, DWORD vertices, DWORD faces) {
  FvfLayout layout;
  if (!DescribeFvf(fvf, layout)) return nullptr;
  if (vertices == 0 || faces == 0 || vertices > kMaxMeshVertices || faces > kMaxMeshFaces) return nullptr;
  // 16-bit indices cannot address more vertices than this.
  if (!(options & D3DXMESH_32BIT) && vertices > 0xFFFFu) return nullptr;
  auto* m = new (std::nothrow) Mesh();
  if (!m) return nullptr;
  m->options_ = options;
  m->fvf_ = fvf;
  m->layout_ = layout;
  m->vertices_ = vertices;
  m->faces_ = faces;
  m->vertexBytes_.assign(static_cast<std::size_t>(vertices) * layout.stride, 0);
  m->indexBytes_.assign(static_cast<std::size_t>(faces) * 3 * (m->Wide() ? 4 : 2), 0);
  m->attributes_.assign(faces, 0);
  m->device_ = device;
  if (device) device->AddRef();
  return m;
}

Mesh::~Mesh() {
  if (device_) device_->Release();
}

// The caller receives its own reference and must release it. A mesh created without a device
// writes null and reports failure.
HRESULT Mesh::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  if (device_) device_->AddRef();
  return device_ ? S_OK : D3DERR_INVALIDCALL;
}

// `i` counts indices, not bytes or faces: corner k of face f is f * 3 + k. The copy through memcpy
// avoids reading a wider type directly out of a byte array.
DWORD Mesh::Index(std::size_t i) const {
  if (Wide()) {
    DWORD v;
    std::memcpy(&v, indexBytes_.data() + i * 4, 4);
    return v;
  }
  WORD v;
  std::memcpy(&v, indexBytes_.data() + i * 2, 2);
  return v;
}

void Mesh::SetIndex(std::size_t i, DWORD v) {
  if (Wide()) {
    std::memcpy(indexBytes_.data() + i * 4, &v, 4);
  } else {
    // Nothing is lost for a valid index, since Create limits a 16-bit mesh to 65535 vertices.
    WORD w = static_cast<WORD>(v);
    std::memcpy(indexBytes_.data() + i * 2, &w, 2);
  }
}

// Builds a mesh in another format, copying the elements both layouts have. Elements only the clone
// has stay zero from Create, except for diffuse and w, which get defaults below. The source is not
// changed.
HRESULT Mesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) {
  if (!clone) return D3DERR_INVALIDCALL;
  *clone = nullptr;
  Mesh* c = Create(options, fvf, device, vertices_, faces_);
  if (!c) return D3DERR_INVALIDCALL;
  const FvfLayout& a = layout_;
  const FvfLayout& b = c->layout_;
  for (DWORD v = 0; v < vertices_; ++v) {
    const BYTE* s = vertexBytes_.data() + static_cast<std::size_t>(v) * a.stride;
    BYTE* d = c->vertexBytes_.data() + static_cast<std::size_t>(v) * b.stride;
    // Copies the smaller component count, so going from four floats to three drops w.
    std::memcpy(d + b.position, s + a.position, 4u * static_cast<unsigned>(std::min(a.positionFloats, b.positionFloats)));
    if (a.positionFloats == 3 && b.positionFloats == 4) {
      float one = 1.0f;
      std::memcpy(d + b.position + 12, &one, 4);
    }
    if (a.normal >= 0 && b.normal >= 0) std::memcpy(d + b.normal, s + a.normal, 12);
    if (b.diffuse >= 0) {
      // Opaque white is the neutral colour, so a source without diffuse does not turn black.
      DWORD white = 0xFFFFFFFFu;
      if (a.diffuse >= 0) std::memcpy(d + b.diffuse, s + a.diffuse, 4);
      else std::memcpy(d + b.diffuse, &white, 4);
    }
    if (a.specular >= 0 && b.specular >= 0) std::memcpy(d + b.specular, s + a.specular, 4);
    for (int t = 0; t < std::min(a.texCount, b.texCount); ++t)
      std::memcpy(d + b.tex[t], s + a.tex[t], 4u * static_cast<unsigned>(std::min(a.texFloats[t], b.texFloats[t])));
  }
  // Going through Index and SetIndex converts between 16-bit and 32-bit indices when the options
  // differ.
  for (std::size_t i = 0; i < static_cast<std::size_t>(faces_) * 3; ++i) c->SetIndex(i, Index(i));
  c->attributes_ = attributes_;
  *clone = c;
  return S_OK;
}

// Returns the live storage, so writes take effect at once. The pointer stops being valid when
// OptimizeInplace compacts the vertices.
HRESULT Mesh::LockVertexBuffer(DWORD, void** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = vertexBytes_.data();
  return S_OK;
}

HRESULT Mesh::LockIndexBuffer(DWORD, void** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = indexBytes_.data();
  return S_OK;
}

HRESULT Mesh::LockAttributeBuffer(DWORD, DWORD** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = attributes_.data();
  return S_OK;
}

// With a null table only the count is returned, so a caller can ask for the size first. Otherwise
// at most *size entries are copied, and *size then becomes the full count even if fewer fitted.
HRESULT Mesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) {
  if (!size) return D3DERR_INVALIDCALL;
  // One range a run of equal attributes.
  std::vector<D3DXATTRIBUTERANGE> ranges;
  // Only neighbouring faces are joined: attributes 0, 0, 1, 0 give three ranges. Each range names
  // the whole vertex buffer instead of the part it uses.
  for (DWORD f = 0; f < faces_; ++f) {
    if (ranges.empty() || ranges.back().AttribId != attributes_[f])
      ranges.push_back(D3DXATTRIBUTERANGE{attributes_[f], f, 0, 0, vertices_});
    ++ranges.back().FaceCount;
  }
  if (table) {
    DWORD n = std::min<DWORD>(*size, static_cast<DWORD>(ranges.size()));
    std::copy_n(ranges.begin(), n, table);
  }
  *size = static_cast<DWORD>(ranges.size());
  return S_OK;
}

// Two passes over the faces: the first records every directed edge, the second looks up each edge
// reversed. With faces (0,1,2) and (2,1,3), side 1 of face 0 runs 1 to 2 and side 0 of face 1 runs
// 2 to 1, so adj[1] is 1 and adj[3] is 0. Sides without a neighbour keep 0xFFFFFFFF.
std::vector<DWORD> Mesh::Adjacency() const {
  std::vector<DWORD> adj(static_cast<std::size_t>(faces_) * 3, 0xFFFFFFFFu);
  // Directed edge (a, b) of face f, side k; a neighbour holds the edge (b, a).
  std::unordered_map<std::uint64_t, std::size_t> edges;
  // If several faces share the same directed edge, emplace keeps the first one.
  edges.reserve(adj.size());
  auto key = [](DWORD a, DWORD b) { return (static_cast<std::uint64_t>(a) << 32) | b; };
  for (std::size_t f = 0; f < faces_; ++f)
    for (int k = 0; k < 3; ++k) edges.emplace(key(Index(f * 3 + k), Index(f * 3 + (k + 1) % 3)), f * 3 + k);
  for (std::size_t f = 0; f < faces_; ++f)
    for (int k = 0; k < 3; ++k) {
      auto it = edges.find(key(Index(f * 3 + (k + 1) % 3), Index(f * 3 + k)));
      // The stored value is face * 3 + side, so dividing by 3 gives the face. The comparison keeps
      // a degenerate face from becoming its own neighbour.
      if (it != edges.end() && it->second / 3 != f) adj[f * 3 + k] = static_cast<DWORD>(it->second / 3);
    }
  return adj;
}

// The caller's array must have room for three entries per face.
HRESULT Mesh::GenerateAdjacency(FLOAT, DWORD* adjacency) {
  if (!adjacency) return D3DERR_INVALIDCALL;
  std::vector<DWORD> adj = Adjacency();
  std::copy(adj.begin(), adj.end(), adjacency);
  return S_OK;
}

HRESULT Mesh::OptimizeInplace(DWORD flags, const DWORD*, DWORD* adjacency_out, DWORD* face_remap,
                              ID3DXBuffer** vertex_remap) {
  if (vertex_remap) *vertex_remap = nullptr;
  const std::size_t nIdx = static_cast<std::size_t>(faces_) * 3;
  // Checked before any change, so a bad index leaves the mesh as it was. The compaction below uses
  // indices as subscripts and relies on this.
  for (std::size_t i = 0; i < nIdx; ++i)
    if (Index(i) >= vertices_) return D3DERR_INVALIDCALL;
  // Faces: a stable sort by attribute keeps the file order within each attribute.
  std::vector<DWORD> order(faces_);
  // order[new] is the old face number: attributes 1, 0, 1 sort to the order 1, 0, 2.
  std::iota(order.begin(), order.end(), 0u);
  if (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER))
    std::stable_sort(order.begin(), order.end(),
                     [&](DWORD x, DWORD y) { return attributes_[x] < attributes_[y]; });
  // Faces are rewritten in place, so the old indices and attributes are copied first; otherwise a
  // later face could read an already replaced one.
  std::vector<DWORD> oldIdx(nIdx);
  for (std::size_t i = 0; i < nIdx; ++i) oldIdx[i] = Index(i);
  std::vector<DWORD> oldAttr = attributes_;
  for (std::size_t f = 0; f < faces_; ++f) {
    for (int k = 0; k < 3; ++k) SetIndex(f * 3 + k, oldIdx[order[f] * 3 + k]);
    attributes_[f] = oldAttr[order[f]];
  }
  // Vertices: compaction drops the unused ones, keeping the order of the others.
  std::vector<DWORD> remap(vertices_);  // new index -> old index
  std::iota(remap.begin(), remap.end(), 0u);
  if ((flags & D3DXMESHOPT_COMPACT) && !(flags & D3DXMESHOPT_IGNOREVERTS)) {
    std::vector<bool> used(vertices_, false);
    for (std::size_t i = 0; i < nIdx; ++i) used[Index(i)] = true;
    // The inverse of remap, from old to new index. If vertex 1 of 4 is unused, remap is 0, 2, 3
    // and newOf is 0, 0, 1, 2, where the entry for vertex 1 is never read.
    std::vector<DWORD> newOf(vertices_, 0);
    remap.clear();
    for (DWORD v = 0; v < vertices_; ++v)
      if (used[v]) {
        newOf[v] = static_cast<DWORD>(remap.size());
        remap.push_back(v);
      }
    // Equal sizes mean that every vertex is used, so the mapping is the identity and nothing has
    // to move.
    if (remap.size() != vertices_) {
      std::vector<BYTE> bytes(remap.size() * layout_.stride);
      for (std::size_t v = 0; v < remap.size(); ++v)
        std::memcpy(bytes.data() + v * layout_.stride, vertexBytes_.data() + std::size_t{remap[v]} * layout_.stride,
                    layout_.stride);
      vertexBytes_ = std::move(bytes);
      for (std::size_t i = 0; i < nIdx; ++i) SetIndex(i, newOf[Index(i)]);
      vertices_ = static_cast<DWORD>(remap.size());
    }
  }
  if (face_remap) std::copy(order.begin(), order.end(), face_remap);
  // Computed last, so it describes the new face order and the new vertex numbers.
  if (adjacency_out) {
    std::vector<DWORD> adj = Adjacency();
    std::copy(adj.begin(), adj.end(), adjacency_out);
  }
  if (vertex_remap) *vertex_remap = MakeBuffer(remap.data(), remap.size() * sizeof(DWORD));
  return S_OK;
}

}  // namespace platform::fx

using platform::fx::Mesh;

UINT D3DXGetFVFVertexSize(DWORD fvf) {
  platform::fx::FvfLayout l;
  return platform::fx::DescribeFvf(fvf, l) ? l.stride : 0;
}

// Adds up unit face normals at each corner, then normalizes the sums, so a large triangle weighs
// no more than a small one. Vertices that no usable face touches get a zero normal.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* base, const DWORD*) {
  auto* mesh = dynamic_cast<Mesh*>(base);
  if (!mesh || mesh->Layout().normal < 0 || mesh->Layout().positionFloats != 3) return D3DERR_INVALIDCALL;
  const auto& L = mesh->Layout();
  const DWORD nv = mesh->GetNumVertices();
  BYTE* vb = mesh->VertexBytes();
  auto pos = [&](DWORD v) {
    D3DXVECTOR3 p;
    std::memcpy(&p, vb + std::size_t{v} * L.stride + L.position, 12);
    return p;
  };
  std::vector<D3DXVECTOR3> sum(nv, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  for (std::size_t f = 0; f < mesh->GetNumFaces(); ++f) {
    DWORD i0 = mesh->Index(f * 3), i1 = mesh->Index(f * 3 + 1), i2 = mesh->Index(f * 3 + 2);
    if (i0 >= nv || i1 >= nv || i2 >= nv) continue;
    D3DXVECTOR3 a = pos(i1) - pos(i0), b = pos(i2) - pos(i0);
    // Cross product of the two edges from corner 0, so winding decides the direction: (0,0,0),
    // (1,0,0), (0,1,0) gives (0,0,1).
    D3DXVECTOR3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Written as a negation so that NaN is skipped too, along with faces of zero area.
    if (!(len > 0.0f) || !std::isfinite(len)) continue;
    n /= len;
    sum[i0] += n;
    sum[i1] += n;
    sum[i2] += n;
  }
  for (DWORD v = 0; v < nv; ++v) {
    D3DXVECTOR3 n = sum[v];
    float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0.0f && std::isfinite(len)) n /= len;
    std::memcpy(vb + std::size_t{v} * L.stride + L.normal, &n, 12);
  }
  return S_OK;
}

// Centres the sphere on the average of the points, so it encloses them but need not be the
// smallest. Points at x = 0, 0 and 3 give centre 1 and radius 2, where 1.5 would do.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* first, DWORD num, DWORD stride, D3DXVECTOR3* center,
                                  FLOAT* radius) {
  if (!first || !center || !radius || stride < 12) return D3DERR_INVALIDCALL;
  const BYTE* base = reinterpret_cast<const BYTE*>(first);
  auto at = [&](DWORD i) {
    D3DXVECTOR3 p;
    std::memcpy(&p, base + std::size_t{i} * stride, 12);
    return p;
  };
  D3DXVECTOR3 c(0.0f, 0.0f, 0.0f);
  for (DWORD i = 0; i < num; ++i) c += at(i);
  // With no points the division is skipped, and the result is a zero centre and radius.
  if (num) c /= static_cast<float>(num);
  float r2 = 0.0f;
  for (DWORD i = 0; i < num; ++i) {
    D3DXVECTOR3 d = at(i) - c;
    // Squared distances are compared, so one square root at the end is enough.
    r2 = std::max(r2, d.x * d.x + d.y * d.y + d.z * d.z);
  }
  *center = c;
  *radius = std::sqrt(r2);
  return S_OK;
}
