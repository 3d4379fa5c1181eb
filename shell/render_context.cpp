/*
 * Keeps the matrices that carry a show's objects from picture pixels to the render target, with
 * one current context per thread. SetViewport first has SetMapping build the projection, view,
 * inverse view and border strips, then stores the picture size and lays out the optional
 * ViewState. SetCameraView reads the view size, so it comes after the mapping. At draw time
 * WorldMatrix joins the camera or plain world to an object's local matrix. The functions at the
 * end build directions and rotations without any context.
 */
#include "shell/render_context.h"

#include <cmath>

#include "crt/checked.h"
#include "crt/msrand.h"
#include "model/ab_obj.h"
#include "model/render_device.h"
#include "model/value_types.h"
#include "win32/tls.h"

namespace {

DWORD TlsSlot() {
  // The slot index is allocated once, on first use, and shared by the process. Each thread has its
  // own value in it, which is null until that thread sets one.
  static const DWORD slot = TlsAlloc();
  return slot;
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

D3DXMATRIX Scaling(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, x, y, z);
  return m;
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// A ratio whose divisor may be 0 or not finite: 1 then.
float SafeRatio(float a, float b) {
  const float r = a / b;
  // 5/0 and 0/0 both give 1, but 0/5 stays 0, so the result itself can still be a zero divisor.
  return std::isfinite(r) && b != 0.0f ? r : 1.0f;
}

bool ScreenSize(float* width, float* height) {
  const RenderContext* ctx = CurrentRenderContext();
  if (!ctx) return false;
  *width = ctx->pictureSize[0];
  *height = ctx->pictureSize[1];
  return true;
}

// Takes a target point back through the inverse view and then through extra. Without a context the
// outputs are left untouched.
bool MapRectPoint(float x, float y, float* viewX, float* viewY) {
  const RenderContext* ctx = CurrentRenderContext();
  if (!ctx) return false;
  D3DXVECTOR3 p(x, y, 0.0f);
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &p, &ctx->inverseView);
  D3DXVec3TransformCoord(&p, &q, &ctx->extra);
  *viewX = p.x;
  *viewY = p.y;
  return true;
}

}  // namespace

RenderContext* CurrentRenderContext() { return static_cast<RenderContext*>(TlsGetValue(TlsSlot())); }
void SetCurrentRenderContext(RenderContext* context) { TlsSetValue(TlsSlot(), context); }

D3DSURFACE_DESC BackBufferDesc() {
  D3DSURFACE_DESC desc{};
  IDirect3DDevice9* device = GetCurrentDevice();
  IDirect3DSurface9* s = nullptr;
  if (device && SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s)) && s) {
    s->GetDesc(&desc);
    s->Release();
  }
  return desc;
}

// The surface obtained carries a reference and must be released. On failure the description keeps
// its zero sizes, which SetMapping tests before it builds a projection.
D3DSURFACE_DESC RenderTargetDesc() {
  D3DSURFACE_DESC desc{};
  IDirect3DDevice9* device = GetCurrentDevice();
  IDirect3DSurface9* s = nullptr;
  if (device && SUCCEEDED(device->GetRenderTarget(0, &s)) && s) {
    s->GetDesc(&desc);
    s->Release();
  }
  return desc;
}

// ---- ViewState ----------------------------------------------------------------------------------

ViewState::ViewState()
    : fit(Identity()), correction(Identity()), world(Identity()), view(Identity()), projection(Identity()) {
  const D3DXVECTOR3 eye(0.0f, 0.0f, -1.0f);
  const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  // Looking along +z with y up leaves x and y unchanged and only moves z by 1, well inside the
  // depth range of the projection.
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  extra[0] = Identity();
  extra[1] = Identity();
}

void ViewState::SetScaleOffset(float ox, float oy, float sx, float sy) {
  inverseScaleX = SafeRatio(1.0f, sx);
  inverseScaleY = SafeRatio(1.0f, sy);
  offsetX = ox;
  offsetY = oy;
  // With row vectors the left matrix acts first, so the offset is in unscaled units: x = 100 with
  // ox = -25 and sx = 2 becomes 150.
  correction = Translation(ox, oy, 0.0f) * Scaling(sx, sy, 1.0f);
}

void ViewState::SetOrtho(int w, int h, const TextureInfo& picture, int newMode, bool flag) {
  mode = newMode;
  pictureWidth = picture.width;
  pictureHeight = picture.height;
  const float fw0 = static_cast<float>(w);
  const float fh0 = static_cast<float>(h);
  // A picture without a size is laid out as the placement itself.
  const float a = (picture.width != 0 && picture.height != 0)
                      ? static_cast<float>(picture.height) / static_cast<float>(picture.width)
                      : SafeRatio(fh0, fw0);
  float fw, fh, x0, y0;
  // The ratios are height over width. A 1600 x 900 picture (0.5625) in an 800 x 600 placement
  // (0.75) takes the else branch: full width, height 450 and a margin of 75 above and below.
  if (a > SafeRatio(fh0, fw0)) {
    fw = fh0 / a;
    fh = fh0;
    x0 = (fw0 - fw) * 0.5f;
    y0 = 0.0f;
  } else {
    fw = fw0;
    fh = fw0 * a;
    x0 = 0.0f;
    y0 = (fh0 - fh) * 0.5f;
  }
  fittedRect[0] = crt::CheckedFloatToInt<int>(x0);
  fittedRect[1] = crt::CheckedFloatToInt<int>(y0);
  fittedRect[2] = crt::CheckedFloatToInt<int>(x0 + fw);
  fittedRect[3] = crt::CheckedFloatToInt<int>(y0 + fh);
  const float pw = picture.width != 0 ? static_cast<float>(picture.width) : fw0;
  const float ph = picture.height != 0 ? static_cast<float>(picture.height) : fh0;
  // Picture pixels per placement unit, measured along the side that fills the placement: 1600 /
  // 800 = 2 in the example above.
  pictureUnits = fw == fw0 ? SafeRatio(pw, fw0) : SafeRatio(ph, fh0);

  TexQuad q;
  q.SetRect({x0, y0, fw, fh});
  float Wt, Ht;
  if (!flag) {
    q.ScaleToTarget(w, h);
    Wt = static_cast<float>(BackBufferWidth());
    Ht = static_cast<float>(BackBufferHeight());
  } else {
    Wt = fw0;
    Ht = fh0;
  }
  x0 = q.X();
  y0 = q.Y();
  fw = q.Width();
  fh = q.Height();

  // Bottom is the height and top is 0, so y grows downwards as in the picture.
  D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, fw0, fh0, 0.0f, -5000.0f, 5000.0f);
  fitToTargetX = SafeRatio(Wt, fw);
  fitToTargetY = SafeRatio(Ht, fh);
  const float k = pictureUnits != 0.0f ? pictureUnits : 1.0f;
  // Shrinks picture pixels to placement units, then adds the margin, brought back from target to
  // placement units. In the example with flag true, the picture corner (1600, 900) goes to (800,
  // 450) and then to (800, 525).
  fit = Scaling(1.0f / k, 1.0f / k, 1.0f) *
        Translation(x0 / SafeRatio(Wt, fw0), y0 / SafeRatio(Ht, fh0), 0.0f);

  if (IDirect3DDevice9* device = GetCurrentDevice()) {
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
  }

  float sx = 1.0f, sy = 1.0f;
  if (mode == kPicPosFill) {
    // Fill uses one factor for both axes, taken from the axis with the margin: (2 * 75 + 450) /
    // 450 = 4/3. The branch below scales each axis by its own factor, here 1 and 4/3, and Fit
    // keeps 1 for both.
    sx = sy = x0 != 0.0f ? SafeRatio(2.0f * x0 + fw, fw) : SafeRatio(2.0f * y0 + fh, fh);
  } else if (mode != kPicPosFit) {
    sx = SafeRatio(2.0f * x0 + fw, fw);
    sy = SafeRatio(2.0f * y0 + fh, fh);
  }
  // The offset keeps the picture's centre in place. For height 900 and sy = 4/3 it is -112.5, and
  // (450 - 112.5) * 4/3 is 450 again.
  SetScaleOffset((1.0f - sx) * 0.5f * static_cast<float>(pictureWidth) / sx,
                 (1.0f - sy) * 0.5f * static_cast<float>(pictureHeight) / sy, sx, sy);
}

// ---- RenderContext ------------------------------------------------------------------------------

RenderContext::RenderContext()
    : projection(Identity()),
      view(Identity()),
      inverseView(Identity()),
      plainWorld(Identity()),
      extra(Identity()),
      camera(Identity()),
      depthOffset(Identity()) {
  // The model's objects reach the render context through these hooks.
  SetScreenSizeQuery(&ScreenSize);
  SetRectPointMapper(&MapRectPoint);
}

void RenderContext::SetMapping(const QuadRect& p, const QuadRect& v, int newMode) {
  const float vw = v.width;
  const float vh = v.height;
  viewSize[0] = vw;
  viewSize[1] = vh;
  placementSize[0] = p.width;
  placementSize[1] = p.height;
  mode = newMode;

  // Without a render target to measure the projection is left as it is.
  const D3DSURFACE_DESC rt = RenderTargetDesc();
  if (rt.Width != 0 && rt.Height != 0) {
    D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, static_cast<float>(rt.Width), static_cast<float>(rt.Height), 0.0f,
                               -5000.0f, 5000.0f);
  }
  const QuadRect r = PicPosRect(v, newMode, p.width, p.height);
  // A view rectangle without a size is not scaled.
  const float sx = vw > 0.0f ? SafeRatio(r.width, vw) : 1.0f;
  const float sy = vh > 0.0f ? SafeRatio(r.height, vh) : 1.0f;
  // Scales first, then moves to the placement. If r is 800 x 450 at (0, 75) and p starts at (10,
  // 20), the point (1600, 900) of a 1600 x 900 view lands at (810, 545).
  view = Scaling(sx, sy, 1.0f) * Translation(p.x + r.x, p.y + r.y, 0.0f);
  // A scale of 0 has no inverse; the identity then keeps MapRectPoint working with a defined
  // matrix.
  if (!D3DXMatrixInverse(&inverseView, nullptr, &view)) inverseView = Identity();

  const float e = 1000.0f;
  // The strips lie in view coordinates just outside the view rectangle and reach 1000 units
  // outwards, so they move and scale with the view. Each also covers the corners, leaving no gap
  // between neighbours.
  borders[0].SetPositions({vw + e, -e, 0}, {vw + e, 0, 0}, {-e, -e, 0}, {-e, 0, 0});
  borders[1].SetPositions({-e, -e, 0}, {0, -e, 0}, {-e, vh + e, 0}, {0, vh + e, 0});
  borders[2].SetPositions({-e, vh + e, 0}, {-e, vh, 0}, {vw + e, vh + e, 0}, {vw + e, vh, 0});
  borders[3].SetPositions({vw + e, vh + e, 0}, {vw, vh + e, 0}, {vw + e, -e, 0}, {vw, -e, 0});
}

void RenderContext::SetViewport(const TexQuad& placement, const TextureInfo& picture, const TextureInfo& viewSizeInfo,
                                int newMode, bool flag) {
  // Must come first: it stores the placement size that SetOrtho is given below.
  SetMapping(placement.Rect(),
             {0.0f, 0.0f, static_cast<float>(viewSizeInfo.width), static_cast<float>(viewSizeInfo.height)}, newMode);
  pictureSize[0] = static_cast<float>(picture.width);
  pictureSize[1] = static_cast<float>(picture.height);
  if (viewState) {
    viewState->SetOrtho(crt::CheckedFloatToInt<int>(placementSize[0]), crt::CheckedFloatToInt<int>(placementSize[1]),
                        picture, newMode, flag);
  }
}

void RenderContext::SetCameraView(unsigned pw, unsigned ph, float cx, float cy, float zoom, bool active) {
  cameraActive = active;
  const float hw = viewSize[0] * 0.5f;
  const float hh = viewSize[1] * 0.5f;
  // The first two moves together subtract the camera centre, so x becomes (x - cx) * zoom + hw.
  // With a view width of 1600, cx = 400 and zoom 2, x = 400 lands at 800 and x = 500 at 1000.
  camera = Translation(hw - cx, hh - cy, 0.0f) * Translation(-hw, -hh, 0.0f) * Scaling(zoom, zoom, 1.0f) *
           Translation(hw, hh, 0.0f);
  cameraOffset.x = static_cast<float>(pw) * 0.5f - cx;
  cameraOffset.y = static_cast<float>(ph) * 0.5f - cy;
}

D3DXMATRIX* RenderContext::WorldMatrix(D3DXMATRIX* out, const D3DXMATRIX* local) const {
  // Works on a copy, so out and local may be the same matrix. The pass-through mode skips the
  // camera, but an active camera still brings in the depth offset.
  D3DXMATRIX m = *local;
  if (mode != kPicPosPassThrough) m = m * (cameraActive ? camera : plainWorld);
  if (cameraActive) m = m * depthOffset;
  *out = m;
  return out;
}

void RenderContext::SetWorld(const D3DXMATRIX* local) const {
  D3DXMATRIX w;
  WorldMatrix(&w, local);
  if (IDirect3DDevice9* device = GetCurrentDevice()) device->SetTransform(D3DTS_WORLD, &w);
}

void RenderContext::ResetBorders() {
  // Gives the strips opaque black and an empty rectangle; their real corners come from SetMapping.
  for (TexturedQuad& b : borders) b.SetRectColor({0.0f, 0.0f, 0.0f, 0.0f}, 0xFF000000u);
}

void RenderContext::DrawBorders() {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device) return;
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  // The plain world is used even while the camera is active, so the borders stay still when the
  // picture pans or zooms.
  device->SetTransform(D3DTS_WORLD, &plainWorld);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  for (TexturedQuad& b : borders) {
    if (!b.vertexBuffer) continue;
    device->SetFVF(kFvfColor);
    device->SetStreamSource(0, b.vertexBuffer, 0, sizeof(ColorVertex));
    device->DrawPrimitive(b.primitiveType, 0, b.primitiveCount);
  }
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

void RenderContext::PixelScale(float out[2]) const {
  const int wp = crt::CheckedFloatToInt<int>(placementSize[0]);
  const int hp = crt::CheckedFloatToInt<int>(placementSize[1]);
  TextureInfo record;
  // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned number.
  record.width = static_cast<UINT>(std::max(0, crt::CheckedFloatToInt<int>(viewSize[0])));
  record.height = static_cast<UINT>(std::max(0, crt::CheckedFloatToInt<int>(viewSize[1])));
  TexQuad q;
  if (mode == kPicPosFit) {
    q.FitInside(record, wp, hp);
  } else if (mode == kPicPosFill) {
    q.FillInside(record, wp, hp);
  } else {
    q.SetRect({0.0f, 0.0f, static_cast<float>(wp), static_cast<float>(hp)});
  }
  // If an 800 x 600 placement holds a fitted rectangle of 800 x 450, the results are 1 and 4/3. In
  // the other modes whole-numbered sizes give 1 for both.
  out[0] = SafeRatio(placementSize[0], q.Width());
  out[1] = SafeRatio(placementSize[1], q.Height());
}

// ---- Directions ---------------------------------------------------------------------------------

namespace {
float Draw01() { return static_cast<float>(crt::rand()) / 32767.0f; }
}  // namespace

void RandomDirectionInArc(D3DXVECTOR3* out, float length, float minDeg, float maxDeg) {
  const float a = Draw01() * (maxDeg - minDeg) + minDeg;
  D3DXMATRIX r;
  // The angle is negated because y grows downwards: 90 degrees turns (length, 0) into (0,
  // -length), which points up on the screen.
  D3DXMatrixRotationZ(&r, a * -D3DX_PI / 180.0f);
  const D3DXVECTOR3 v(length, 0.0f, 0.0f);
  D3DXVec3TransformCoord(out, &v, &r);
}

void RandomDirectionInCone(D3DXVECTOR3* out, float length, float minDeg, float maxDeg) {
  const float s = maxDeg - minDeg;
  RandomDirectionInArc(out, length, minDeg, maxDeg);
  // The tilt out of the picture plane spans the same width, centred on 0: limits of 30 and 90 give
  // -30 to 30 degrees. It takes a second random draw after the one for the arc, so the order of
  // the calls fixes the sequence.
  const float b = Draw01() * s - s / 2.0f;
  D3DXMATRIX r;
  D3DXMatrixRotationY(&r, b * D3DX_PI / 180.0f);
  const D3DXVECTOR3 v = *out;
  D3DXVec3TransformCoord(out, &v, &r);
}

D3DXMATRIX* RotationAboutPoint(D3DXMATRIX* out, const D3DXVECTOR3* centre, const D3DXVECTOR3* axis, float degrees) {
  D3DXMATRIX r;
  D3DXMatrixRotationAxis(&r, axis, degrees * 2.0f * D3DX_PI / 360.0f);
  *out = Translation(-centre->x, -centre->y, -centre->z) * r * Translation(centre->x, centre->y, centre->z);
  return out;
}

D3DXMATRIX* RotationFromTo(D3DXMATRIX* out, D3DXVECTOR3 a, D3DXVECTOR3 b) {
  D3DXMatrixIdentity(out);
  D3DXVec3Normalize(&a, &a);
  D3DXVec3Normalize(&b, &b);
  D3DXVECTOR3 c;
  D3DXVec3Cross(&c, &a, &b);
  const float len = D3DXVec3Length(&c);
  const float d = D3DXVec3Dot(&a, &b);
  if (len > 0.0f) {
    // The cross product's length is the sine and its z gives the direction of turn. For a = (1, 0,
    // 0) and b = (0, 1, 0), s is 1 and d is 0, and the matrix takes b to (1, 0, 0). Equal
    // directions skip both branches and keep the identity.
    const float s = c.z < 0.0f ? -len : len;
    out->_11 = out->_22 = d;
    out->_21 = s;
    out->_12 = -s;
  } else if (d < 0.0f) {
    // Opposite directions: the half turn about Z.
    out->_11 = out->_22 = -1.0f;
  }
  return out;
}
