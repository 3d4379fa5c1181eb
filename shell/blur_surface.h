// The separable Gaussian blur of the particle glow: what the caller draws between BeginCapture
// and BlurAndRestore goes into a reduced render target, which the blur effect's vertical and
// horizontal passes blur in place.
#pragma once

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9effect.h"
#include "model/losable_obj.h"
#include "model/media_controls.h"
#include "model/media_param_t.h"

// What the blur needs of the picture layer it draws for: a viewport over a target of a given
// size, and the picture quad drawn with an effect's passes.
class BlurLayer {
 public:
  virtual ~BlurLayer() = default;
  virtual void PushViewport(int width, int height, int mode) = 0;
  virtual void PopViewport() = 0;
  virtual void DrawPictureQuadWithEffect(ID3DXEffect* effect) = 0;
};

// Extra blur passes beyond this are not drawn (each is a full-target pass pair).
inline constexpr int kMaxExtraBlurPasses = 16;

class VKI_BlurSurface : public VKI_LosableObj {
 public:
  VKI_BlurSurface();
  ~VKI_BlurSurface() override;

  void OnDeviceLost() override;
  void OnDeviceReset() override;

  // Targets of (100 − min(reduction, 80)) percent of the source size, at least 1 x 1.
  void Resize();
  // Draws into target 0 over transparent black through a pass-through viewport. False, with
  // nothing changed, when there is no target (the caller then draws no glow).
  bool BeginCapture(BlurLayer& layer);
  // The vertical-first and horizontal passes, n more pairs, then the saved targets and the
  // viewport back. Returns target 0, which holds the blurred picture (null without targets).
  IDirect3DTexture9* BlurAndRestore(BlurLayer& layer, int extraPasses);
  void DrawPass(IDirect3DTexture9* destination, IDirect3DTexture9* source, BlurLayer& layer, const char* technique);

  // The effect is held with a reference.
  void SetEffect(ID3DXEffect* fx);
  void SetSourceSize(int w, int h) {
    sourceWidth = w;
    sourceHeight = h;
  }

  MediaParamT<unsigned> reduction;
  ID3DXEffect* effect = nullptr;
  int sourceWidth = 0;
  int sourceHeight = 0;
  int targetWidth = 0;
  int targetHeight = 0;
  IDirect3DTexture9* target[2] = {nullptr, nullptr};
  IDirect3DSurface9* savedTarget = nullptr;
  IDirect3DSurface9* savedDepth = nullptr;

 private:
  void ReleaseTargets();
  bool capturing_ = false;
  SmartCalbackCtrl<VKI_BlurSurface> hook_;
};
