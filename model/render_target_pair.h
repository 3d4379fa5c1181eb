// Render-target textures: the pair of targets drawn into alternately by off-screen passes,
// and the copy of a rendered surface into a managed texture.
#pragma once

#include "d3d9/d3d9.h"

// Two render-target textures (A8R8G8B8, default pool) used alternately.
class RenderTargetPair {
 public:
  RenderTargetPair() = default;
  RenderTargetPair(const RenderTargetPair&) = delete;
  RenderTargetPair& operator=(const RenderTargetPair&) = delete;
  ~RenderTargetPair();

  // Both textures at w x h; false (and no textures) when either side is 0 or a creation fails.
  // On success width and height are those of the current texture's level 0.
  bool Create(int w, int h);
  // Create, then level 0 of the source copied into the current texture (triangle filter).
  bool CreateFromSurface(IDirect3DTexture9* source, int w, int h);
  // Releases the current texture and both textures.
  void Release();
  // Switches to the other texture, makes it render target 0 and clears it to opaque black;
  // returns the texture drawn into before. Without textures nothing switches and the current
  // texture (null) is returned.
  IDirect3DTexture9* Flip();
  // Saves render target 0 and the depth-stencil surface, then draws into the current texture
  // with no depth-stencil. Without textures the targets are saved but left as they are, so
  // that End still restores them.
  void Begin(RenderTargetPair* pair);
  // Restores and releases the saved surfaces.
  void End();

  IDirect3DTexture9* Current() const { return current_; }
  IDirect3DTexture9* Texture(int i) const { return texture_[i & 1]; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Index() const { return index_; }

 private:
  void ReleaseSaved();

  IDirect3DTexture9* current_ = nullptr;
  IDirect3DTexture9* texture_[2] = {nullptr, nullptr};
  IDirect3DSurface9* savedTarget_ = nullptr;
  IDirect3DSurface9* savedDepth_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int index_ = 0;
};

// Releases the holder's texture, then a w x h render-target texture into it.
HRESULT CreateRenderTargetTexture(IDirect3DTexture9** holder, int w, int h);
// out := a managed w x h texture with a full mip chain whose level 0 is a copy of the source's
// level 0 (triangle filter); null when the source is null or the copy cannot be made.
void CopySurfaceToTexture(IDirect3DTexture9* source, IDirect3DTexture9** out, int w, int h, D3DFORMAT format,
                          int unused = 0);
// Level 0 of src copied into level 0 of dst with the triangle filter.
HRESULT CopyTopLevel(IDirect3DTexture9* dst, IDirect3DTexture9* src);
// Clear of render target 0 with no rectangles, Z 1, stencil 0.
void ClearTarget(IDirect3DDevice9* device, D3DCOLOR colour);
