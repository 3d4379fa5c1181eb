// Fuzz target of the X mesh reader: the input is loaded as an X file and, when it loads, taken
// through what the resource manager does with a mesh (clone, normals, compaction, bounding
// sphere); indices must stay inside the vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "d3dx9/d3dx9mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ID3DXBuffer* adjacency = nullptr;
  ID3DXMesh* mesh = nullptr;
  if (FAILED(D3DXLoadMeshFromXInMemory(data, static_cast<DWORD>(size), D3DXMESH_SYSTEMMEM, nullptr, &adjacency,
                                       nullptr, nullptr, nullptr, &mesh)))
    return 0;
  ID3DXMesh* clone = nullptr;
  if (SUCCEEDED(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x112, nullptr, &clone))) {
    D3DXComputeNormals(clone, nullptr);
    clone->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                           static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr, nullptr, nullptr);
    void* v = nullptr;
    void* i = nullptr;
    clone->LockVertexBuffer(0, &v);
    clone->LockIndexBuffer(0, &i);
    for (DWORD k = 0; k < clone->GetNumFaces() * 3; ++k)
      if (static_cast<const WORD*>(i)[k] >= clone->GetNumVertices()) std::abort();
    D3DXVECTOR3 centre;
    float radius;
    D3DXComputeBoundingSphere(static_cast<const D3DXVECTOR3*>(v), clone->GetNumVertices(), 32, &centre, &radius);
    clone->Release();
  }
  adjacency->Release();
  mesh->Release();
  return 0;
}
