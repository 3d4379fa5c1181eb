// The geometry records the picture layer's drawing operations take: a view of any indexed
// mesh, the picture quad, instanced meshes with their frames, and the interfaces of the sprite
// and grid objects that draw through the layer.
#pragma once

#include <vector>

#include "d3d9/d3d9.h"
#include "model/file_link.h"
#include "model/resource_records.h"
#include "shell/grid_mesh.h"
#include "shell/textured_quad.h"

// The fields of an indexed mesh that a draw reads (buffers not owned).
struct IndexedMeshView {
  const QM_Frame* frame = nullptr;  // its world matrix places the mesh
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  UINT vertexCount = 0;
  D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  UINT triangleCount = 0;
};

// Quads whose indices one index block of a quad mesh holds (16-bit indices).
inline constexpr UINT kQuadIndexBlock = 16384;

// The view of any indexed mesh record (a transform node with vertexBuffer, vertexCount,
// primitiveType, indexBuffer and triangleCount).
template <class Mesh>
IndexedMeshView ViewOfIndexedMesh(const Mesh& mesh) {
  IndexedMeshView v;
  v.frame = &mesh;
  v.vertexBuffer = mesh.vertexBuffer;
  v.vertexCount = mesh.vertexCount;
  v.primitiveType = mesh.primitiveType;
  v.indexBuffer = mesh.indexBuffer;
  v.triangleCount = mesh.triangleCount;
  return v;
}
// A grid keeps its triangle count in its first word.
IndexedMeshView ViewOfGrid(const GridMesh& grid);

// The picture quad: a strip of four XYZ|TEX1 vertices spanning the picture in picture pixels,
// with the picture's texture.
class PictureMesh : public TexturedQuad {
 public:
  PictureMesh() = default;
  PictureMesh(const PictureMesh&) = delete;
  PictureMesh& operator=(const PictureMesh&) = delete;

  // The buffer, then the texture coordinates (0, 1), (0, 0), (1, 1), (1, 0).
  void Build();
  // A managed write-only buffer of 80 bytes (FVF 0x102): 4 vertices, a strip of 2 triangles.
  void CreateBuffer();
  // The textures of the link from the current resource manager (none: no texture, size 0).
  void LoadTexture(const QM_FileLink3& link);
  void SetTexture(const TextureInfo& picture);
  // Positions (0, h), (0, 0), (w, h), (w, 0).
  void SetSize(UINT width, UINT height);
  // A copy of the texture at 128 << n pixels square becomes the picture.
  void SetTextureFromSurface(IDirect3DTexture9* source, int n);

  TextureInfo info;
};

// A mesh drawn once per instance frame (XYZ|NORMAL|TEX1 vertices, 32 bytes). The buffers and
// the texture are held with references; the frames are not owned.
class InstancedMesh : public QM_Frame {
 public:
  InstancedMesh() = default;
  InstancedMesh(const InstancedMesh&) = delete;
  InstancedMesh& operator=(const InstancedMesh&) = delete;
  ~InstancedMesh();

  // Texture 0, indices, FVF 0x112 and stream 0.
  void Bind() const;

  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  UINT vertexCount = 0;
  D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  UINT triangleCount = 0;
  IDirect3DTexture9* texture = nullptr;
  bool transparent = false;  // blended, and the back faces drawn as well
  std::vector<QM_Frame*> instances;
};

inline constexpr DWORD kFvfInstanced = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
inline constexpr DWORD kFvfColorTex = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// What the layer needs of a sprite array object to draw it.
class SpriteArraySource {
 public:
  virtual ~SpriteArraySource() = default;
  // The sprite quads (XYZ|DIFFUSE|TEX1, 24 bytes); their frame is the geometry's node.
  virtual IndexedMeshView SpriteGeometry() const = 0;
  // The texture of the current animation frame.
  virtual IDirect3DTexture9* FrameTexture() const = 0;
  // The object's extra texture, or null.
  virtual IDirect3DTexture9* ExtraTexture() const = 0;
  // The owning controller's blend setting (0 blended, 1 and 2 additive).
  virtual int BlendSetting() const = 0;
  // The controller's sprite count; asked for each draw.
  virtual UINT SpriteCount() const = 0;
};

// An object that draws a grid through the layer: its first operation prepares the draw.
class LayerGridObject {
 public:
  virtual ~LayerGridObject() = default;
  virtual void PrepareGrid(int a) = 0;

  GridMesh grid;
  IDirect3DTexture9* texture = nullptr;  // not owned
};

// Texture 0, indices, FVF 0x102 and stream 0 of a grid object.
void BindGridObject(const LayerGridObject& object);
// Texture 0 of the current frame, indices, FVF 0x142 and stream 0 of a sprite array.
void BindSpriteGeometry(const SpriteArraySource& sprites);
