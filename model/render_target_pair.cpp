/*
 * Lets off-screen passes draw into one texture while reading the other. Create makes both, Begin
 * saves the device's targets and redirects drawing, Flip swaps the roles between passes, and End
 * puts the saved targets back. The textures belong to the pair, while the device is looked up anew
 * on each call. The free functions create, clear and copy textures for the pair and for other
 * callers.
 */
#include "model/render_target_pair.h"

#include "d3dx9/d3dx9tex.h"
#include "model/render_device.h"
#include "win32/objbase.h"

using platform::ComAssign;
using platform::SafeRelease;

namespace {

HRESULT CreateTargetTexture(IDirect3DTexture9** out, int w, int h) {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || w <= 0 || h <= 0) return E_FAIL;
  return device->CreateTexture(static_cast<UINT>(w), static_cast<UINT>(h), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                               D3DPOOL_DEFAULT, out, nullptr);
}

// Makes level 0 of the texture render target 0.
void TargetLevel0(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
  IDirect3DSurface9* surface = nullptr;
  if (SUCCEEDED(texture->GetSurfaceLevel(0, &surface)) && surface) {
    // The device holds its own reference to the bound surface, so ours can be released at once.
    // Binding target 0 also resets the viewport to the whole surface.
    device->SetRenderTarget(0, surface);
    surface->Release();
  }
}

}  // namespace

void ClearTarget(IDirect3DDevice9* device, D3DCOLOR colour) {
  // Only the colour flag is set, so the Z and stencil arguments have no effect and the clear works
  // with no depth surface bound.
  if (device) device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

HRESULT CreateRenderTargetTexture(IDirect3DTexture9** holder, int w, int h) {
  SafeRelease(*holder);
  return CreateTargetTexture(holder, w, h);
}

HRESULT CopyTopLevel(IDirect3DTexture9* dst, IDirect3DTexture9* src) {
  if (!dst || !src) return E_FAIL;
  IDirect3DSurface9* d = nullptr;
  IDirect3DSurface9* s = nullptr;
  HRESULT hr = dst->GetSurfaceLevel(0, &d);
  if (SUCCEEDED(hr)) hr = src->GetSurfaceLevel(0, &s);
  if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0);
  // Reached on failure too: the first surface may be held even though getting the second one
  // failed.
  SafeRelease(d);
  SafeRelease(s);
  return hr;
}

void CopySurfaceToTexture(IDirect3DTexture9* source, IDirect3DTexture9** out, int w, int h, D3DFORMAT format,
                          int /*unused*/) {
  *out = nullptr;
  if (!source) return;
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || w <= 0 || h <= 0) return;
  // A level count of 0 asks for the full mip chain: 256 x 64 gives nine levels.
  if (FAILED(D3DXCreateTexture(device, static_cast<UINT>(w), static_cast<UINT>(h), 0, 0, format, D3DPOOL_MANAGED, out)) ||
      !*out) {
    *out = nullptr;
    return;
  }
  CopyTopLevel(*out, source);
}

RenderTargetPair::~RenderTargetPair() {
  Release();
  ReleaseSaved();
}

void RenderTargetPair::ReleaseSaved() {
  SafeRelease(savedTarget_);
  SafeRelease(savedDepth_);
}

void RenderTargetPair::Release() {
  SafeRelease(current_);
  SafeRelease(texture_[0]);
  SafeRelease(texture_[1]);
}

bool RenderTargetPair::Create(int w, int h) {
  width_ = w;
  height_ = h;
  if (w == 0 || h == 0) return false;
  Release();
  if (FAILED(CreateTargetTexture(&texture_[0], w, h)) || !texture_[0]) {
    Release();
    return false;
  }
  if (FAILED(CreateRenderTargetTexture(&texture_[1], w, h)) || !texture_[1]) {
    Release();
    return false;
  }
  // current_ holds a reference of its own, which Release gives back separately. index_ survives a
  // new Create, so the current texture may be either of the two.
  ComAssign(current_, texture_[index_ & 1]);
  D3DSURFACE_DESC desc{};
  if (SUCCEEDED(current_->GetLevelDesc(0, &desc))) {
    width_ = static_cast<int>(desc.Width);
    height_ = static_cast<int>(desc.Height);
  }
  return true;
}

bool RenderTargetPair::CreateFromSurface(IDirect3DTexture9* source, int w, int h) {
  const bool made = Create(w, h);
  if (source) {
    // With a source, the requested size replaces the one Create read back from the texture.
    width_ = w;
    height_ = h;
    if (made) CopyTopLevel(current_, source);
  }
  return made;
}

IDirect3DTexture9* RenderTargetPair::Flip() {
  if (!texture_[0] || !texture_[1]) return current_;
  // Starting at index 0, this returns texture 0 and makes texture 1 current. The returned pointer
  // carries no extra reference, so it must not be released by the caller or used after Release.
  IDirect3DTexture9* before = texture_[index_ & 1];
  index_ = (index_ + 1) % 2;
  ComAssign(current_, texture_[index_]);
  if (IDirect3DDevice9* device = GetCurrentDevice()) {
    TargetLevel0(device, current_);
    ClearTarget(device, 0xFF000000u);
  }
  return before;
}

void RenderTargetPair::Begin(RenderTargetPair* pair) {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device) return;
  // There is one set of saved surfaces, so calls do not nest: a second Begin before End drops the
  // first set and saves whatever is bound by then.
  ReleaseSaved();
  device->GetRenderTarget(0, &savedTarget_);
  device->GetDepthStencilSurface(&savedDepth_);
  // Drawing may go to another pair, but the saved surfaces stay in this object, so End must be
  // called on the same object as Begin.
  RenderTargetPair* p = pair ? pair : this;
  if (!p->current_) return;
  TargetLevel0(device, p->current_);
  // Direct3D 9 needs a depth surface at least as large as the target; with none bound, the sizes
  // cannot clash.
  device->SetDepthStencilSurface(nullptr);
}

void RenderTargetPair::End() {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (device && savedTarget_) {
    device->SetRenderTarget(0, savedTarget_);
    // A null savedDepth_ means none was bound at Begin, and passing null restores exactly that.
    device->SetDepthStencilSurface(savedDepth_);
  }
  ReleaseSaved();
}
