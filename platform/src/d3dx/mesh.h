// ID3DXMesh held in system memory: vertex bytes of a fixed-function vertex format, 16- or
// 32-bit triangle indices and one attribute a face.
#pragma once

#include <cstddef>
#include <vector>

#include "d3dx9/d3dx9mesh.h"

namespace platform::fx {

// Where the components of a vertex format sit in a vertex (-1 when absent).
struct FvfLayout {
  UINT stride = 0;
  int position = -1;
  int positionFloats = 0;  // 3 (XYZ, XYZBn) or 4 (XYZRHW, XYZW)
  int normal = -1;
  int diffuse = -1;
  int specular = -1;
  int texCount = 0;
  int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int texFloats[8] = {};
};

// False for a format that is not a valid FVF.
bool DescribeFvf(DWORD fvf, FvfLayout& out);

class Mesh final : public platform::ComObject<ID3DXMesh> {
 public:
  // Checks the format; null when it is not valid or the counts do not fit the options.
  static Mesh* Create(DWORD options, DWORD fvf, IDirect3DDevice9* device, DWORD vertices, DWORD faces);
  ~Mesh() override;

  DWORD GetNumFaces() override { return faces_; }
  DWORD GetNumVertices() override { return vertices_; }
  DWORD GetFVF() override { return fvf_; }
  DWORD GetNumBytesPerVertex() override { return layout_.stride; }
  DWORD GetOptions() override { return options_; }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) override;
  HRESULT LockVertexBuffer(DWORD flags, void** data) override;
  HRESULT UnlockVertexBuffer() override { return S_OK; }
  HRESULT LockIndexBuffer(DWORD flags, void** data) override;
  HRESULT UnlockIndexBuffer() override { return S_OK; }
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override;
  HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) override;
  HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override;
  HRESULT UnlockAttributeBuffer() override { return S_OK; }
  HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacency_in, DWORD* adjacency_out, DWORD* face_remap,
                          ID3DXBuffer** vertex_remap) override;

  // ---- Layer-internal ----
  const FvfLayout& Layout() const { return layout_; }
  BYTE* VertexBytes() { return vertexBytes_.data(); }
  // Index i of the index list (faces x 3 entries).
  DWORD Index(std::size_t i) const;
  void SetIndex(std::size_t i, DWORD v);
  bool Wide() const { return (options_ & D3DXMESH_32BIT) != 0; }
  // Adjacency by shared vertex indices: faces x 3 entries.
  std::vector<DWORD> Adjacency() const;

 private:
  Mesh() = default;

  DWORD options_ = 0, fvf_ = 0;
  FvfLayout layout_;
  IDirect3DDevice9* device_ = nullptr;
  DWORD vertices_ = 0, faces_ = 0;
  std::vector<BYTE> vertexBytes_;
  std::vector<BYTE> indexBytes_;
  std::vector<DWORD> attributes_;
};

// Limits on loaded meshes; larger ones are refused.
inline constexpr DWORD kMaxMeshVertices = 1u << 22;
inline constexpr DWORD kMaxMeshFaces = 1u << 22;

}  // namespace platform::fx
