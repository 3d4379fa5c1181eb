/*
 * Redirects a layer's drawing into a reduced off-screen texture, blurs it there and returns that
 * texture. BeginCapture needs both targets, so a source size and Resize come first. It keeps the
 * device's own surfaces aside until BlurAndRestore has bounced the picture between the two targets
 * and put them back. Each pass pair ends in target 0, which is why that one is returned.
 */
#include "shell/blur_surface.h"

#include <algorithm>

#include "model/render_device.h"
#include "model/render_target_pair.h"
#include "model/resource_records.h"
#include "win32/objbase.h"

using platform::SafeRelease;

VKI_BlurSurface::VKI_BlurSurface() : hook_(&VKI_BlurSurface::Resize, this, &reduction) {}

VKI_BlurSurface::~VKI_BlurSurface() {
  ReleaseTargets();
  SafeRelease(savedDepth);
  SafeRelease(savedTarget);
  SafeRelease(effect);
}

void VKI_BlurSurface::SetEffect(ID3DXEffect* fx) {
  // The new reference is taken before the old one is dropped, so setting the effect already held
  // cannot destroy it.
  if (fx) fx->AddRef();
  SafeRelease(effect);
  effect = fx;
}

void VKI_BlurSurface::ReleaseTargets() {
  SafeRelease(target[0]);
  SafeRelease(target[1]);
}

// Direct3D 9 refuses to reset a device while default-pool textures like these are still alive.
void VKI_BlurSurface::OnDeviceLost() { ReleaseTargets(); }

void VKI_BlurSurface::OnDeviceReset() {
  if (sourceWidth != 0 && sourceHeight != 0) Resize();
}

void VKI_BlurSurface::Resize() {
  // The cap keeps k at 20 or more: a reduction of 90 counts as 80, so a width of 640 becomes 128.
  const unsigned p = std::min(reduction.value, 80u);
  const int k = 100 - static_cast<int>(p);
  targetWidth = std::max(1, static_cast<int>(static_cast<float>(sourceWidth * k) / 100.0f));
  targetHeight = std::max(1, static_cast<int>(static_cast<float>(sourceHeight * k) / 100.0f));
  ReleaseTargets();
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device) return;
  for (IDirect3DTexture9*& t : target) {
    if (FAILED(device->CreateTexture(static_cast<UINT>(targetWidth), static_cast<UINT>(targetHeight), 1,
                                     D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr))) {
      // The slot stays null, and BeginCapture then refuses to start.
      t = nullptr;
    }
  }
}

namespace {
void TargetLevel0(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
  IDirect3DSurface9* s = nullptr;
  if (SUCCEEDED(texture->GetSurfaceLevel(0, &s)) && s) {
    device->SetRenderTarget(0, s);
    s->Release();
  }
}
}  // namespace

bool VKI_BlurSurface::BeginCapture(BlurLayer& layer) {
  IDirect3DDevice9* device = GetCurrentDevice();
  capturing_ = false;
  if (!device || !target[0] || !target[1]) return false;
  SafeRelease(savedTarget);
  SafeRelease(savedDepth);
  device->GetRenderTarget(0, &savedTarget);
  device->GetDepthStencilSurface(&savedDepth);
  TargetLevel0(device, target[0]);
  device->SetDepthStencilSurface(nullptr);
  // This has to follow the target change, because SetRenderTarget resets the viewport to the whole
  // new target.
  layer.PushViewport(targetWidth, targetHeight, kPicPosPassThrough);
  ClearTarget(device, 0x00000000u);
  capturing_ = true;
  return true;
}

void VKI_BlurSurface::DrawPass(IDirect3DTexture9* destination, IDirect3DTexture9* source, BlurLayer& layer,
                               const char* technique) {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || !destination) return;
  TargetLevel0(device, destination);
  ClearTarget(device, 0x00000000u);
  // Without an effect the destination is left cleared, so the blurred result is fully transparent.
  if (!effect) return;
  effect->SetTexture("Texture", source);
  effect->SetTechnique(technique);
  layer.DrawPictureQuadWithEffect(effect);
}

IDirect3DTexture9* VKI_BlurSurface::BlurAndRestore(BlurLayer& layer, int extraPasses) {
  // Only a capture that began has a viewport to pop and targets to restore.
  if (!capturing_) return target[0];
  capturing_ = false;
  if (effect) {
    effect->SetFloat("TexW", static_cast<float>(targetWidth));
    effect->SetFloat("TexH", static_cast<float>(targetHeight));
  }
  DrawPass(target[1], target[0], layer, "GaussianBlurVFirst");
  DrawPass(target[0], target[1], layer, "GaussianBlurH");
  const int n = std::clamp(extraPasses, 0, kMaxExtraBlurPasses);
  for (int i = 0; i < n; ++i) {
    DrawPass(target[1], target[0], layer, "GaussianBlurV");
    DrawPass(target[0], target[1], layer, "GaussianBlurH");
  }
  if (IDirect3DDevice9* device = GetCurrentDevice()) {
    if (savedTarget) device->SetRenderTarget(0, savedTarget);
    // A null depth surface is valid here and means none was bound, whereas render target 0 may not
    // be null.
    device->SetDepthStencilSurface(savedDepth);
  }
  SafeRelease(savedTarget);
  SafeRelease(savedDepth);
  layer.PopViewport();
  return target[0];
}
