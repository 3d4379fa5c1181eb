/*
 * Prepares the geometry that layers draw: it fills the picture quad, keeps its size in step with
 * its texture, and binds instanced, grid and sprite meshes to the device. A PictureMesh needs
 * Build before its corner positions can be written, because SetSize writes into the buffer Build
 * creates. The bind functions only set device state and leave the draw call to the caller.
 */
#include "shell/layer_meshes.h"

#include "model/render_device.h"
#include "model/render_target_pair.h"
#include "model/resource_manager.h"
#include "win32/objbase.h"

using platform::SafeRelease;

IndexedMeshView ViewOfGrid(const GridMesh& grid) {
  IndexedMeshView v;
  v.frame = &grid;
  v.vertexBuffer = grid.vertexBuffer;
  v.vertexCount = grid.vertexCount;
  v.primitiveType = grid.primitiveType;
  v.indexBuffer = grid.indexBuffer;
  v.triangleCount = grid.words[0];
  return v;
}

void PictureMesh::CreateBuffer() { TexturedQuad::CreateBuffer(4 * sizeof(XyzTexVertex), kFvfXyzTex); }

void PictureMesh::Build() {
  CreateBuffer();
  auto* v = static_cast<XyzTexVertex*>(LockAll(4 * sizeof(XyzTexVertex)));
  if (!v) return;
  // The order matches the positions in SetSize: vertex 2, for example, has texture coordinate (1,
  // 1) and position (w, h).
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    v[i].u = uv[i][0];
    v[i].v = uv[i][1];
  }
  Unlock();
}

void PictureMesh::LoadTexture(const QM_FileLink3& link) {
  TextureInfo picture;
  if (QM_DocResManager* manager = CurrentDocResManager()) {
    if (TextureSet* set = manager->GetTextures(link)) picture = MakeTextureInfo(*set);
  }
  // Assigned even when nothing was found, so a failed lookup clears the previous picture instead
  // of leaving it in place.
  info = picture;
  SetTexture(info);
}

void PictureMesh::SetTexture(const TextureInfo& picture) {
  platform::ComAssign(texture, picture.texture);
  SetSize(picture.width, picture.height);
}

void PictureMesh::SetSize(UINT width, UINT height) {
  auto* v = static_cast<XyzTexVertex*>(LockAll(4 * sizeof(XyzTexVertex)));
  if (!v) return;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float xy[4][2] = {{0, h}, {0, 0}, {w, h}, {w, 0}};
  for (int i = 0; i < 4; ++i) {
    v[i].x = xy[i][0];
    v[i].y = xy[i][1];
    v[i].z = 0.0f;
  }
  Unlock();
}

void PictureMesh::SetTextureFromSurface(IDirect3DTexture9* source, int n) {
  // n = 2 gives 512 and n = 7 gives 16384; an n outside 0 to 7 falls back to 128.
  const int side = (n >= 0 && n < 8) ? (128 << n) : 128;
  IDirect3DTexture9* copy = nullptr;
  // A known four-byte format (B, G, R, A in memory): the layers that read the copy's texels
  // rely on it.
  CopySurfaceToTexture(source, &copy, side, side, D3DFMT_A8R8G8B8);
  if (!copy) return;
  // Only info.texture changes here; the quad's texture member and its size stay as they are until
  // SetTexture is called.
  platform::ComAssign(info.texture, copy);
  copy->Release();
}

InstancedMesh::~InstancedMesh() {
  SafeRelease(texture);
  SafeRelease(indexBuffer);
  SafeRelease(vertexBuffer);
}

void InstancedMesh::Bind() const {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  d->SetTexture(0, texture);
  d->SetIndices(indexBuffer);
  d->SetFVF(kFvfInstanced);
  // The stride of 32 is position 12, normal 12 and texture coordinates 8 bytes, so it must change
  // together with kFvfInstanced.
  d->SetStreamSource(0, vertexBuffer, 0, 32);
}

void BindGridObject(const LayerGridObject& object) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  d->SetTexture(0, object.texture);
  d->SetIndices(object.grid.indexBuffer);
  d->SetFVF(kFvfXyzTex);
  d->SetStreamSource(0, object.grid.vertexBuffer, 0, 20);
}

void BindSpriteGeometry(const SpriteArraySource& sprites) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  const IndexedMeshView g = sprites.SpriteGeometry();
  d->SetTexture(0, sprites.FrameTexture());
  d->SetIndices(g.indexBuffer);
  d->SetFVF(kFvfColorTex);
  // 24 bytes are position 12, diffuse color 4 and texture coordinates 8.
  d->SetStreamSource(0, g.vertexBuffer, 0, 24);
}
