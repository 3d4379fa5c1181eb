// X files through assimp: every mesh of every frame, in frame order, moved by its frame
// transforms and merged into one mesh. assimp turns X data into its right-handed space with
// upward v; asking for left-handed output gives back Direct3D's positions, winding and v.
// assimp repeats a vertex for every face corner; corners with equal position, normal and uv are
// joined again, so that computed normals are shared as the file's own vertices share them.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "crt/wstr.h"
#include "platform/src/d3dx/buffer.h"
#include "platform/src/d3dx/mesh.h"

namespace {

using platform::fx::Mesh;

struct Vertex {
  float pos[3];
  float normal[3];
  float uv[2];
};

struct Builder {
  std::vector<Vertex> vertices;
  std::vector<DWORD> indices;
  bool tooLarge = false;

  void AddMesh(const aiMesh* m, const aiMatrix4x4& world) {
    aiMatrix3x3 normalMatrix(world);
    normalMatrix.Inverse().Transpose();
    std::unordered_map<std::string, DWORD> joined;
    std::vector<DWORD> local(m->mNumVertices);
    for (unsigned v = 0; v < m->mNumVertices; ++v) {
      Vertex out{};
      aiVector3D p = world * m->mVertices[v];
      out.pos[0] = p.x; out.pos[1] = p.y; out.pos[2] = p.z;
      if (m->mNormals) {
        aiVector3D n = normalMatrix * m->mNormals[v];
        out.normal[0] = n.x; out.normal[1] = n.y; out.normal[2] = n.z;
      }
      if (m->mTextureCoords[0]) {
        out.uv[0] = m->mTextureCoords[0][v].x;
        out.uv[1] = m->mTextureCoords[0][v].y;
      }
      std::string key(reinterpret_cast<const char*>(&out), sizeof(out));
      auto [it, fresh] = joined.emplace(key, static_cast<DWORD>(vertices.size()));
      if (fresh) vertices.push_back(out);
      local[v] = it->second;
    }
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
      const aiFace& face = m->mFaces[f];
      if (face.mNumIndices != 3) continue;  // points and lines left by the triangulation
      bool ok = true;
      for (unsigned k = 0; k < 3; ++k) ok = ok && face.mIndices[k] < m->mNumVertices;
      if (!ok) continue;
      for (unsigned k = 0; k < 3; ++k) indices.push_back(local[face.mIndices[k]]);
    }
    if (vertices.size() > platform::fx::kMaxMeshVertices || indices.size() / 3 > platform::fx::kMaxMeshFaces)
      tooLarge = true;
  }

  void AddNode(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent, int depth) {
    if (tooLarge || depth > 256) return;
    aiMatrix4x4 world = parent * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes && !tooLarge; ++i)
      if (node->mMeshes[i] < scene->mNumMeshes) AddMesh(scene->mMeshes[node->mMeshes[i]], world);
    for (unsigned i = 0; i < node->mNumChildren; ++i) AddNode(scene, node->mChildren[i], world, depth + 1);
  }
};

HRESULT LoadX(const void* data, std::size_t size, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
              ID3DXBuffer** materials, ID3DXBuffer** effect_instances, DWORD* num_materials, ID3DXMesh** out) {
  if (materials) *materials = nullptr;
  if (effect_instances) *effect_instances = nullptr;
  if (num_materials) *num_materials = 0;
  if (adjacency) *adjacency = nullptr;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!data || size < 16 || size > platform::fx::kMaxMeshBytes) return D3DXERR_INVALIDDATA;
  if (std::memcmp(data, "xof ", 4) != 0) return D3DXERR_INVALIDDATA;

  Assimp::Importer importer;
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* scene = importer.ReadFileFromMemory(
      data, size, aiProcess_Triangulate | aiProcess_ConvertToLeftHanded | aiProcess_SortByPType, "x");
  if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) return D3DXERR_INVALIDDATA;

  Builder b;
  b.AddNode(scene, scene->mRootNode, aiMatrix4x4(), 0);
  if (b.tooLarge || b.vertices.empty() || b.indices.empty()) return D3DXERR_INVALIDDATA;

  Mesh* mesh = Mesh::Create(options, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, device,
                            static_cast<DWORD>(b.vertices.size()), static_cast<DWORD>(b.indices.size() / 3));
  if (!mesh) return D3DXERR_INVALIDDATA;
  std::memcpy(mesh->VertexBytes(), b.vertices.data(), b.vertices.size() * sizeof(Vertex));
  for (std::size_t i = 0; i < b.indices.size(); ++i) mesh->SetIndex(i, b.indices[i]);
  if (adjacency) {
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
  if (n < 0 || static_cast<std::uint64_t>(n) > platform::fx::kMaxMeshBytes) return D3DXERR_INVALIDDATA;
  in.seekg(0);
  std::vector<char> bytes(static_cast<std::size_t>(n));
  if (!in.read(bytes.data(), n)) return D3DXERR_INVALIDDATA;
  return LoadX(bytes.data(), bytes.size(), options, device, adjacency, materials, effect_instances, num_materials,
               mesh);
}
