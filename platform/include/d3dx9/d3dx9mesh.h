// D3DX meshes: X files (text and binary) read into one merged triangle mesh held in system
// memory, its clones, compaction, normals and bounding spheres.
#pragma once

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9core.h"
#include "d3dx9/d3dx9math.h"

constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_MANAGED = 0x220;
constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr DWORD D3DXMESH_WRITEONLY = 0x088;

constexpr DWORD D3DXMESHOPT_COMPACT = 0x01000000;
constexpr DWORD D3DXMESHOPT_ATTRSORT = 0x02000000;
constexpr DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;
constexpr DWORD D3DXMESHOPT_STRIPREORDER = 0x08000000;
constexpr DWORD D3DXMESHOPT_IGNOREVERTS = 0x10000000;

struct D3DXATTRIBUTERANGE {
  DWORD AttribId;
  DWORD FaceStart;
  DWORD FaceCount;
  DWORD VertexStart;
  DWORD VertexCount;
};

struct ID3DXMesh;

struct ID3DXBaseMesh : IUnknown {
  virtual DWORD GetNumFaces() = 0;
  virtual DWORD GetNumVertices() = 0;
  virtual DWORD GetFVF() = 0;
  virtual DWORD GetNumBytesPerVertex() = 0;
  virtual DWORD GetOptions() = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // A copy in another vertex format: the components both formats hold are copied, the others
  // are zero.
  virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) = 0;
  // The vertex bytes (vertices x GetNumBytesPerVertex) and the indices (faces x 3, 16-bit, or
  // 32-bit for D3DXMESH_32BIT), valid until the unlock.
  virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
  virtual HRESULT UnlockVertexBuffer() = 0;
  virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
  virtual HRESULT UnlockIndexBuffer() = 0;
  virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
  // Three entries a face: the face across each edge, or 0xFFFFFFFF.
  virtual HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) = 0;
};

struct ID3DXMesh : ID3DXBaseMesh {
  static constexpr IID kIID = {0x4020E5C2, 0x1403, 0x4929, {0x88, 0x3F, 0xE2, 0xE8, 0x49, 0xFA, 0xC1, 0x95}};
  virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
  virtual HRESULT UnlockAttributeBuffer() = 0;
  // COMPACT drops the vertices no face uses (the others keep their order); the faces keep
  // their order (every face has attribute 0, and the vertex-cache order is the file order).
  virtual HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacency_in, DWORD* adjacency_out, DWORD* face_remap,
                                  ID3DXBuffer** vertex_remap) = 0;
};
using LPD3DXMESH = ID3DXMesh*;
using LPD3DXBASEMESH = ID3DXBaseMesh*;

// Reads an X file (text, binary, or their compressed forms): every mesh of every frame, in file
// order, with its frame transforms applied, merged into one mesh of format XYZ | NORMAL | TEX1
// keeping the file's vertices (normals as the file gives them one to a vertex, else 0).
// Materials and effect instances are not read: *materials and *effect_instances are set to null
// and *num_materials to 0. Data that is not a well-formed X file fails with D3DXERR_INVALIDDATA.
HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effect_instances,
                                  DWORD* num_materials, ID3DXMesh** mesh);
HRESULT D3DXLoadMeshFromXW(LPCWSTR path, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effect_instances, DWORD* num_materials,
                           ID3DXMesh** mesh);

// Each vertex normal := the normalised sum of the normals of the faces using that vertex index
// (seams stay split). The mesh needs a normal in its format.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD* adjacency);

// Centre := the mean of the positions, radius := the largest distance to it.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* first_position, DWORD num_vertices, DWORD stride,
                                  D3DXVECTOR3* center, FLOAT* radius);

// Bytes of one vertex of a format (0 for a format that is not a valid FVF).
UINT D3DXGetFVFVertexSize(DWORD fvf);
