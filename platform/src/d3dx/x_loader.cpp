// D3DXLoadMeshFromX*: the X reader's merged geometry as a mesh of format XYZ | NORMAL | TEX1.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "crt/wstr.h"
#include "platform/src/d3dx/buffer.h"
#include "platform/src/d3dx/mesh.h"
#include "platform/src/d3dx/x_file.h"

namespace {

using platform::fx::Mesh;

// Shared by both entry points. A parse failure and a file without triangles both give
// D3DXERR_INVALIDDATA; the reader's reason text is dropped here.
HRESULT LoadX(const void* data, std::size_t size, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
              ID3DXBuffer** materials, ID3DXBuffer** effect_instances, DWORD* num_materials, ID3DXMesh** out) {
  // Cleared before any check, so an early return leaves no stale pointers. Materials and effect
  // instances are never filled in, hence the count of 0.
  if (materials) *materials = nullptr;
  if (effect_instances) *effect_instances = nullptr;
  if (num_materials) *num_materials = 0;
  if (adjacency) *adjacency = nullptr;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!data) return D3DERR_INVALIDCALL;
  std::string error;
  auto geometry = platform::fx::ReadXFile(std::span(static_cast<const BYTE*>(data), size), error);
  if (!geometry || geometry->vertices.empty() || geometry->indices.empty()) return D3DXERR_INVALIDDATA;
  // The copy below relies on XVertex matching the vertex format byte for byte: 12 bytes of
  // position, 12 of normal and 8 of texture coordinates.
  static_assert(sizeof(platform::fx::XVertex) == 32);
  Mesh* mesh = Mesh::Create(options, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, device,
                            static_cast<DWORD>(geometry->vertices.size()),
                            static_cast<DWORD>(geometry->indices.size() / 3));
  if (!mesh) return D3DXERR_INVALIDDATA;  // beyond 16-bit indices without D3DXMESH_32BIT
  std::memcpy(mesh->VertexBytes(), geometry->vertices.data(), geometry->vertices.size() * 32);
  // Indices go through SetIndex, not a block copy, because the mesh may hold them in 16 bits while
  // the reader delivers 32.
  for (std::size_t i = 0; i < geometry->indices.size(); ++i) mesh->SetIndex(i, geometry->indices[i]);
  if (adjacency) {
    // Three DWORDs a face, so 12 faces give 36 entries and 144 bytes.
    std::vector<DWORD> adj = mesh->Adjacency();
    *adjacency = platform::fx::MakeBuffer(adj.data(), adj.size() * sizeof(DWORD));
  }
  *out = mesh;
  return S_OK;
}

}  // namespace

HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effect_instances,
                                  DWORD* num_materials, ID3DXMesh** mesh) {
  // Null data or a null mesh pointer is turned down by LoadX.
  return LoadX(data, size, options, device, adjacency, materials, effect_instances, num_materials, mesh);
}

HRESULT D3DXLoadMeshFromXW(LPCWSTR path, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effect_instances, DWORD* num_materials,
                           ID3DXMesh** mesh) {
  if (mesh) *mesh = nullptr;
  if (!path || !mesh) return D3DERR_INVALIDCALL;
  std::ifstream in(crt::Utf8FromUtf16(std::u16string_view(path, crt::WcsLen(path))), std::ios::binary);
  if (!in) return D3DERR_NOTFOUND;
  in.seekg(0, std::ios::end);
  std::streamoff n = in.tellg();
  // Tested before the buffer is allocated. A failed tellg returns -1 and is caught here as well.
  if (n < 0 || static_cast<std::uint64_t>(n) > platform::fx::kMaxXBytes) return D3DXERR_INVALIDDATA;
  in.seekg(0);
  std::vector<char> bytes(static_cast<std::size_t>(n));
  // A read that delivers fewer than n bytes fails, so a partial file is not parsed.
  if (!in.read(bytes.data(), n)) return D3DXERR_INVALIDDATA;
  return LoadX(bytes.data(), bytes.size(), options, device, adjacency, materials, effect_instances, num_materials,
               mesh);
}
