/*
 * Draws a slide's picture through its camera and then its live objects over it, giving those that
 * sample the scene a texture of what has been drawn so far. placement_ is the rectangle in use,
 * and code that changes it calls camera.Apply afterwards to bring the camera in line. Viewport and
 * off-screen passes save placement_ on one process-wide stack, so they must be closed in the
 * reverse of the order they were opened. In an off-screen frame, BeginOffscreen redirects drawing,
 * and RenderObjects flips the target pair at each sampling object and closes the pass at the last
 * one.
 */
#include "shell/picture_layer.h"

#include <cmath>
#include <memory>

#include "crt/checked.h"
#include "model/class_registry.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "shell/render_context.h"
#include "win32/objbase.h"

using platform::ComAssign;
using platform::SafeRelease;

std::list<TexQuad>& PlacementStackList() {
  static std::list<TexQuad> stack;
  return stack;
}

QM_2D_Light::QM_2D_Light() : picture(QM_FileLink3::ConstructResource(5, u"common_res.dll")) {
  controls_.object = this;
  controls_.ownsObject = false;
  // A change of the picture link reaches ReloadPicture through this callback, so code that changes
  // the link need not reload the texture itself.
  controls_.AddCallbackCtrl(&QM_2D_Light::OnPictureChanged, &picture);
}

QM_2D_Light::~QM_2D_Light() {
  controls_.Clear();
  offscreen_.Release();
  SafeRelease(flipHolder_);
  SafeRelease(sceneTexture_);
}

int QM_2D_Light::CurrentMode() const {
  const RenderContext* context = CurrentRenderContext();
  // The render context's mode wins over the layer's own, which counts only while there is no
  // context.
  return context ? context->mode : picPosMode_;
}

bool QM_2D_Light::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_2D_Light", 3);
  if (QM_DocResManager* manager = CurrentDocResManager()) manager->CollectImage(picture);
  ar.WriteWString(picture.value.name);
  ar.WriteQWord(static_cast<std::uint64_t>(picture.value.key));
  camera.Save(ar);
  return true;
}

bool QM_2D_Light::Load(QM_IOF_Virtual& ar, int version) {
  // Fields are read in the order Save writes them. A version 2 record has no camera and leaves the
  // present one alone; an older one leaves the picture link alone as well.
  if (version >= 2) ReadImageFileLink(ar, picture);
  if (version >= 3) {
    std::unique_ptr<QMM_Camera> read(ReadCamera(ar));
    camera.Assign(*read);
  }
  return true;
}

void QM_2D_Light::CreateDeviceObjects() {
  picture_.Build();
  picture_.LoadTexture(picture);
  if (RenderContext* context = CurrentRenderContext()) context->ResetBorders();
}

void QM_2D_Light::ReleaseDeviceObjects() {
  offscreen_.Release();
  SafeRelease(flipHolder_);
  SafeRelease(sceneTexture_);
}

void QM_2D_Light::SetRenderStates() {
  if (IDirect3DDevice9* d = GetCurrentDevice()) {
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // The last operation set is the one in force: stage 0 outputs the texture colour alone, and
    // the diffuse argument has no effect until an object selects another operation.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  if (QM_DocResManager* manager = CurrentDocResManager()) manager->RestoreAllDeviceObjects();
  CreateOffscreenTargets();
}

void QM_2D_Light::CreateOffscreenTargets() {
  int k = OffscreenScale();
  // The loop below stops only on success or at exactly 1, so a start value of 0 would count down
  // past it for as long as creation failed. With a 1920x1080 back buffer, a scale of 3 tries
  // 5760x3240, then 3840x2160, then 1920x1080.
  if (k < 1) k = 1;
  const int w = BackBufferWidth();
  const int h = BackBufferHeight();
  while (!offscreen_.Create(k * w, k * h) && k != 1) --k;
}

void QM_2D_Light::DrawBorders(bool skip) {
  if (skip) return;
  if (RenderContext* context = CurrentRenderContext()) context->DrawBorders();
}

void QM_2D_Light::ReloadPicture() {
  // The texture is loaded first because the width and height passed to the camera come from
  // picture_.info.
  picture_.LoadTexture(picture);
  camera.SetViewSize(PictureWidth(), PictureHeight());
  Layout(placement_);
}

void QM_2D_Light::SetPicPos(int mode) {
  picPosMode_ = mode;
  camera.Apply(placement_, picture_.info, mode, false);
  // The qualified call skips any override of Layout. Layout applies the camera again with
  // CurrentMode(), so a context's mode replaces the one given here.
  QM_2D_Light::Layout(placement_);
}

void SetScreenBlock(const TexQuad& quad, int width, int height, int pictureWidth, int pictureHeight) {
  ScreenBlock* block = GetScreenBlock();
  if (!block) return;
  // A back buffer 1920 wide over a layout 960 wide gives a scale of 2. A zero size gives 1 instead
  // of a division by zero.
  block->scaleX = width != 0 ? static_cast<float>(BackBufferWidth()) / static_cast<float>(width) : 1.0f;
  block->scaleY = height != 0 ? static_cast<float>(BackBufferHeight()) / static_cast<float>(height) : 1.0f;
  block->quad = quad;
  block->width = pictureWidth;
  block->height = pictureHeight;
}

void QM_2D_Light::Layout(const TexQuad& placement) {
  // During a viewport pass the pushed rectangle stays in force and the argument is ignored.
  if (!inViewportPass_) placement_ = placement;
  camera.Apply(placement_, picture_.info, CurrentMode(), inViewportPass_);
  const QuadRect r = placement_.Rect();
  const int w = crt::CheckedFloatToInt<int>(r.width);
  const int h = crt::CheckedFloatToInt<int>(r.height);
  // This quad only feeds the screen block; placement_ is not changed by the fitting.
  TexQuad fitted;
  fitted.FitInside(picture_.info, w, h);
  fitted.ScaleToTarget(w, h);
  SetScreenBlock(fitted, w, h, static_cast<int>(PictureWidth()), static_cast<int>(PictureHeight()));
}

bool QM_2D_Light::SetCameraMotion(bool on) {
  // The previous state is returned so that a caller can switch motion for a while and then put it
  // back.
  const bool was = camera.motion.value == 1;
  camera.motion.value = on ? 1 : 0;
  camera.Reset();
  camera.Apply(placement_, picture_.info, CurrentMode(), false);
  return was;
}

void QM_2D_Light::PushViewport(int width, int height, int mode) {
  savedViewportMode_ = CurrentMode();
  PlacementStackList().push_back(placement_);
  inViewportPass_ = true;
  placement_ = TexQuad();
  placement_.SetRect({0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)});
  camera.Apply(placement_, picture_.info, mode, true);
}

void QM_2D_Light::PopViewport() {
  // A pop without its push leaves the placement as it is.
  std::list<TexQuad>& stack = PlacementStackList();
  if (!stack.empty()) {
    placement_ = stack.back();
    stack.pop_back();
  }
  if (stack.empty()) inViewportPass_ = false;
  camera.Apply(placement_, picture_.info, savedViewportMode_, false);
}

void QM_2D_Light::BeginOffscreen() {
  // The mode is kept because EndOffscreen applies it again once the pass is over.
  picPosMode_ = CurrentMode();
  // Without targets there is nowhere to redirect to: the frame is drawn on the render target.
  if (offscreen_.Texture(0) == nullptr) {
    offscreenOpen_ = false;
    return;
  }
  offscreen_.Begin(&offscreen_);
  offscreenOpen_ = true;
  PlacementStackList().push_back(placement_);
  placement_ = TexQuad();
  // The rectangle takes the targets' own size, which can be several times the back buffer's.
  placement_.SetRect({0.0f, 0.0f, static_cast<float>(offscreen_.Width()), static_cast<float>(offscreen_.Height())});
  camera.Apply(placement_, picture_.info, kPicPosPassThrough, false);
}

IDirect3DTexture9** QM_2D_Light::NextOffscreenTexture() {
  // The caller gets the address of this field, so the next flip replaces the texture behind it.
  ComAssign(flipHolder_, offscreen_.Flip());
  return &flipHolder_;
}

RenderTargetPair& QM_2D_Light::EndOffscreen(bool clear) {
  // A pass that was never opened pushed no placement, so popping here would take one that belongs
  // to another pass.
  if (!offscreenOpen_) return offscreen_;
  offscreenOpen_ = false;
  // Ending the pass comes before the clear, so that the clear does not hit the scene just drawn in
  // the off-screen target.
  offscreen_.End();
  if (clear) {
    if (IDirect3DDevice9* d = GetCurrentDevice()) d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  }
  std::list<TexQuad>& stack = PlacementStackList();
  if (!stack.empty()) {
    placement_ = stack.back();
    stack.pop_back();
  }
  camera.Apply(placement_, picture_.info, picPosMode_, false);
  return offscreen_;
}

namespace {

D3DXMATRIX TranslationOf(const D3DXVECTOR3& v) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, v.x, v.y, v.z);
  return m;
}

}  // namespace

void QM_2D_Light::RenderPicture(bool keepTarget) {
  RenderContext* context = CurrentRenderContext();
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!context || !d) return;
  d->SetTransform(D3DTS_VIEW, &context->view);
  d->SetTransform(D3DTS_PROJECTION, &context->projection);
  // The factor 0 makes this an identity matrix: the picture gets no parallax shift, while objects
  // get one from their own factor.
  context->depthOffset = TranslationOf(context->cameraOffset * 0.0f);
  D3DXMATRIX world;
  context->WorldMatrix(&world, &picture_.world);
  d->SetTransform(D3DTS_WORLD, &world);
  if (!keepTarget) d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
  d->SetTexture(0, picture_.texture);
  d->SetFVF(kFvfXyzTex);
  // The stride of 20 bytes is three position floats and two texture coordinates.
  d->SetStreamSource(0, picture_.vertexBuffer, 0, 20);
  d->DrawPrimitive(picture_.primitiveType, 0, picture_.primitiveCount);
}

void QM_2D_Light::DrawScenePassThrough() {
  RenderContext* context = CurrentRenderContext();
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!context || !d) return;
  d->SetTransform(D3DTS_VIEW, &context->view);
  d->SetTransform(D3DTS_PROJECTION, &context->projection);
  D3DXMATRIX world;
  context->WorldMatrix(&world, &picture_.world);
  d->SetTransform(D3DTS_WORLD, &world);
  // Starting from 0 means that blending is left off if the state cannot be read.
  DWORD blend = 0;
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetTexture(0, sceneTexture_);
  d->SetFVF(kFvfXyzTex);
  d->SetStreamSource(0, picture_.vertexBuffer, 0, 20);
  d->DrawPrimitive(picture_.primitiveType, 0, picture_.primitiveCount);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
}

void QM_2D_Light::RenderObjects(const LiveObjectList& objects, int n) {
  ComAssign(sceneTexture_, picture_.texture);
  RenderContext* context = CurrentRenderContext();
  // The list is walked backwards, so its first object is drawn last and ends up on top.
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    QM_ABObj* object = it->Get();
    if (!object) continue;
    if (object->NeedsSceneTexture()) {
      // n must count the disabled sampling objects too, since the count drops before the enabled
      // test. With n = 2, the first sampler gets a flipped texture and drawing stays off-screen;
      // the second brings n to 0 and closes the pass, so it and the objects after it draw on the
      // normal target.
      --n;
      // Without an open pass the scene is the picture itself and nothing is redirected.
      if (offscreenOpen_) {
        IDirect3DTexture9* scene = nullptr;
        if (n < 1) {
          scene = EndOffscreen(false).Current();
        } else {
          scene = *NextOffscreenTexture();
        }
        ComAssign(sceneTexture_, scene);
      }
    }
    if (object->enabled) {
      // An object without a constructor gets factor 0 and no shift. With a camera offset of 10 in
      // x, a factor of 0.5 shifts the object by 5.
      const float f = object->Constructor() ? object->Constructor()->ParallaxFactor() : 0.0f;
      if (context) context->depthOffset = TranslationOf(context->cameraOffset * f);
      object->Render(this);
    }
    // The scene is set back to the plain picture after each object, so a captured scene is seen
    // only by the object that asked for it.
    ComAssign(sceneTexture_, picture_.texture);
  }
}

void QM_2D_Light::DrawPictureQuadWithEffect(ID3DXEffect* effect) { DrawPrimitivesWithEffect(picture_, &effect); }

void RegisterPictureLayerReaders() {
  // The name must match the class header that Save writes, or saved layers would not find their
  // reader.
  RegisterLightReader<QM_2D_Light>(u"QM_2D_Light");
}
