/*
 * Paints a mirrored, rippling band over the lower part of a picture, and keeps its settings and
 * ripple map with the document. CreateDeviceObjects has to run before drawing: it makes the vertex
 * buffer, loads the picture and settles which ripple map is used. Update then turns the clock's
 * local time into a bump matrix, and RenderPicture lets the base draw the picture before it lays
 * the band and two tints over it. The vertices live in bandVertices_ and WriteBand copies them to
 * the buffer, since UpdateGeometry fills their positions and picture coordinates but
 * CreateDeviceObjects their ripple coordinates.
 */
#include "shaderfx/layers/fake_lake.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "crt/checked.h"
#include "d3dx9/d3dx9tex.h"
#include "model/class_registry.h"
#include "model/guid_text.h"
#include "model/record_io.h"
#include "model/render_device.h"
#include "model/render_target_pair.h"
#include "model/resource_manager.h"
#include "shell/render_context.h"
#include "win32/objbase.h"

using platform::SafeRelease;

namespace {

// SetTextureStageState takes a DWORD for every state, so a float state has to travel as its bit
// pattern: 1.0f goes as 0x3F800000, where a plain cast would pass 1.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

// 0x00RRGGBB of a COLORREF (0x00BBGGRR).
D3DCOLOR RgbOf(COLORREF c) {
  // For example 0x00408000 (blue 0x40, green 0x80, red 0) becomes 0x00008040. The top byte comes
  // out 0, so alpha has to be set separately.
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// Level 0 of a texture as 32-bit B, G, R, A texels (a copy in A8R8G8B8 when it has another
// format); false when it cannot be read.
bool ReadBgra(IDirect3DTexture9* t, std::vector<DWORD>& texels, UINT& w, UINT& h) {
  D3DSURFACE_DESC desc{};
  if (!t || FAILED(t->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return false;
  IDirect3DTexture9* readable = t;
  IDirect3DTexture9* copy = nullptr;
  // X8R8G8B8 is read without a copy although its top byte holds no alpha: one caller looks only at
  // red and green, the other overwrites the alpha.
  if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) {
    CopySurfaceToTexture(t, &copy, static_cast<int>(desc.Width), static_cast<int>(desc.Height), D3DFMT_A8R8G8B8);
    if (!copy) return false;
    readable = copy;
  }
  D3DLOCKED_RECT lr{};
  const bool locked = SUCCEEDED(readable->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)) && lr.pBits;
  if (locked) {
    w = desc.Width;
    h = desc.Height;
    texels.resize(static_cast<std::size_t>(w) * h);
    // Row by row, because Pitch may be larger than w * 4 bytes while the texels are stored without
    // gaps.
    for (UINT y = 0; y < h; ++y)
      std::memcpy(&texels[static_cast<std::size_t>(y) * w], static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch,
                  w * sizeof(DWORD));
    readable->UnlockRect(0);
  }
  // Still null when the texture was read directly, so the caller's own reference is not touched.
  SafeRelease(copy);
  return locked;
}

// Output callback for stb_image_write, with the target vector as its context. It appends, so the
// result is right however many pieces the data arrives in.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<BYTE>*>(context);
  const auto* p = static_cast<const BYTE*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

// The caller owns the returned texture. It is in the managed pool, so Direct3D restores it after a
// device reset and the snapshot need not be decoded again for that.
IDirect3DTexture9* DecodeRippleSnapshot(IDirect3DTexture9* picture) {
  std::vector<DWORD> texels;
  UINT w = 0, h = 0;
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device || !ReadBgra(picture, texels, w, h)) return nullptr;
  IDirect3DTexture9* map = nullptr;
  if (FAILED(device->CreateTexture(w, h, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &map, nullptr)) || !map) return nullptr;
  D3DLOCKED_RECT lr{};
  if (FAILED(map->LockRect(0, &lr, nullptr, 0)) || !lr.pBits) {
    map->Release();
    return nullptr;
  }
  for (UINT y = 0; y < h; ++y) {
    auto* row = static_cast<std::int8_t*>(lr.pBits) + static_cast<std::ptrdiff_t>(y) * lr.Pitch;
    for (UINT x = 0; x < w; ++x) {
      const DWORD c = texels[static_cast<std::size_t>(y) * w + x];
      const int r = static_cast<int>((c >> 16) & 0xFF) - 128;
      const int g = static_cast<int>((c >> 8) & 0xFF) - 128;
      // V8U8 keeps U in the first byte of a texel and V in the second. Red 128 gives 0, 255 gives
      // 127, and 0 gives -128, which is raised to -127 so that both directions have the same
      // reach.
      row[2 * x] = static_cast<std::int8_t>(std::max(r, -127));
      row[2 * x + 1] = static_cast<std::int8_t>(std::max(g, -127));
    }
  }
  map->UnlockRect(0);
  return map;
}

// The inverse of DecodeRippleSnapshot except at one end: a stored byte 0 decodes to -127 and is
// written back as 1. An empty result also stands for a wrong format or a failed PNG write, and
// Save then stores nothing.
std::vector<BYTE> EncodeRippleSnapshot(IDirect3DTexture9* rippleMap) {
  D3DSURFACE_DESC desc{};
  if (!rippleMap || FAILED(rippleMap->GetLevelDesc(0, &desc)) || desc.Format != D3DFMT_V8U8 || desc.Width == 0 ||
      desc.Height == 0)
    return {};
  D3DLOCKED_RECT lr{};
  if (FAILED(rippleMap->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)) || !lr.pBits) return {};
  std::vector<BYTE> rgba(static_cast<std::size_t>(desc.Width) * desc.Height * 4);
  for (UINT y = 0; y < desc.Height; ++y) {
    const auto* row = static_cast<const std::int8_t*>(lr.pBits) + static_cast<std::ptrdiff_t>(y) * lr.Pitch;
    for (UINT x = 0; x < desc.Width; ++x) {
      BYTE* px = &rgba[(static_cast<std::size_t>(y) * desc.Width + x) * 4];
      // Adding 128 moves -128..127 onto 0..255, so the cast loses nothing. The bytes go out in R,
      // G, B, A order, as the PNG writer expects for four components.
      px[0] = static_cast<BYTE>(row[2 * x] + 128);
      px[1] = static_cast<BYTE>(row[2 * x + 1] + 128);
      px[2] = 255;
      px[3] = 255;
    }
  }
  rippleMap->UnlockRect(0);
  std::vector<BYTE> png;
  const int w = static_cast<int>(desc.Width), h = static_cast<int>(desc.Height);
  if (stbi_write_png_to_func(AppendBytes, &png, w, h, 4, rgba.data(), w * 4) == 0) return {};
  return png;
}

// The fresh GUID gives each new layer its own key, so two lakes in one document do not share a
// snapshot. Load replaces the key with the stored one.
FakeLake2D::FakeLake2D() {
  rippleClock.SetScale(0.02f, 0.0f);
  rippleClock.Set(50);
  CoCreateGuid(&rippleKey.guid);
  rippleKey.flag = 1;
}

FakeLake2D::~FakeLake2D() { SafeRelease(rippleMap_); }

bool FakeLake2D::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"FakeLake2D", kVersion);
  if (QM_DocResManager* manager = CurrentDocResManager()) {
    auto& images = manager->Tables().snapshotImages;
    // Looked up with find because operator[] would create the entry. It is created below only once
    // there are bytes to put in it, so a failed encode leaves no empty picture under the key.
    if (images.find(rippleKey) == images.end()) {
      std::vector<BYTE> png = EncodeRippleSnapshot(rippleMap_);
      if (!png.empty()) {
        EmbeddedFile& file = images[rippleKey];
        file.SetPath(u"ripple.png");
        file.SetBytes(png.data(), png.size());
      }
    }
  }
  // The order and width of these fields are the file format, and Load reads them back in the same
  // order. A change here needs the same change there and a new kVersion.
  ar.WriteUInt(rippleExtent.value);
  ar.WriteUInt(rippleClock.value);
  ar.WriteUInt(lakeHeight.value);
  ar.WriteUInt(rippleFlatness.value);
  ar.WriteUInt(tintOpacity.value);
  ar.WriteUInt(horizonFade.value);
  ar.WriteUInt(rippleAmplitude.value);
  ar.WriteUInt(shoreStrip.value);
  ar.WriteInt(copySize.value);
  ar.WriteUInt(lakeColour.value);
  SaveGuid(ar, rippleKey.guid);
  ar.WriteWString(rippleKey.name);
  ar.WriteByte(rippleKey.flag);
  return QM_2D_Light::Save(ar);
}

// The caller has already read this class's header and passes its version. Below version 2 the
// settings keep their present values, and reading goes straight to the key.
bool FakeLake2D::Load(QM_IOF_Virtual& ar, int version) {
  if (version >= 2) {
    // The five settings read through ReadNotifiedUInt are those whose scaled form the drawing code
    // uses; amplitude, strip and copy size are used by their raw value.
    ReadNotifiedUInt(ar, rippleExtent);
    // Stored as it is: the clock keeps the speed it was made with.
    ar.ReadUInt(rippleClock.value);
    ReadNotifiedUInt(ar, lakeHeight);
    ReadNotifiedUInt(ar, rippleFlatness);
    ReadNotifiedUInt(ar, tintOpacity);
    ReadNotifiedUInt(ar, horizonFade);
    ar.ReadUInt(rippleAmplitude.value);
    ar.ReadUInt(shoreStrip.value);
    ar.ReadInt(copySize.value);
    unsigned int colour = 0;
    ar.ReadUInt(colour);
    lakeColour.value = colour;
  }
  LoadGuid(ar, &rippleKey.guid);
  ar.ReadWString(rippleKey.name);
  ar.ReadByte(rippleKey.flag);
  // The base part of the record starts with a class header of its own, and the base must be given
  // that version, not this layer's.
  const ClassHeader header = ReadClassHeader(ar);
  return QM_2D_Light::Load(ar, header.version);
}

bool FakeLake2D::GetCoverRects(CoverRectList& rects) {
  float w = 0.0f, h = 0.0f;
  CurrentScreenSize(&w, &h);
  rects.push_back(CoverRect{0.0f, 0.0f, w, h});
  return true;
}

QuadRect FakeLake2D::LakeRect(float pw, float ph, float hz) {
  const float shore = ph * (1.0f - hz);
  return QuadRect{0.0f, shore, pw, ph - shore};
}

// With ph 400, hz 0.25 and n 7 the shore is at 300, reach is 100 / 400 * 7 / 0.25 = 7, and the
// rectangle has height -7, running from 300 up to 293.
QuadRect FakeLake2D::ShoreStripRect(float pw, float ph, float hz, unsigned n) {
  const float shore = ph * (1.0f - hz);
  // (ph - shore) / ph x n / hz is n for every lake with water; a lake of no height (or a
  // picture of no height) has no strip instead of a division of zero by zero.
  float reach = 0.0f;
  if (hz != 0.0f && ph != 0.0f) reach = (ph - shore) / ph * static_cast<float>(n) / hz;
  const int width = crt::CheckedFloatToInt<int>(pw);
  const int height = crt::CheckedFloatToInt<int>(reach);
  return QuadRect{0.0f, shore, static_cast<float>(width), -static_cast<float>(height)};
}

// A rotation scaled by 0.04, with an angle of 4.5 radians per unit of local time. The length of a
// texel's offset stays 0.04 times that of its (du, dv) and only its direction turns; at time 0 the
// matrix is 0.04 times the identity.
std::array<float, 4> FakeLake2D::BumpMatrixAt(float localTime) {
  const float a = localTime * 0.5f * 9.0f;
  const float c = 0.04f * std::cos(a), s = 0.04f * std::sin(a);
  return {c, -s, s, c};
}

// Copies all six vertices. Without a buffer it does nothing and the values wait in bandVertices_,
// which is why geometry may be updated before the buffer exists.
void FakeLake2D::WriteBand() {
  auto* v = static_cast<LakeBandVertex*>(nullptr);
  if (!band_.vertexBuffer) return;
  void* p = nullptr;
  if (FAILED(band_.vertexBuffer->Lock(0, 0, &p, 0)) || !p) return;
  v = static_cast<LakeBandVertex*>(p);
  std::copy(bandVertices_.begin(), bandVertices_.end(), v);
  band_.vertexBuffer->Unlock();
}

// Leaves ru and rv alone, so a new picture or lake height keeps the ripple coordinates set in
// CreateDeviceObjects.
void FakeLake2D::UpdateGeometry() {
  const float pw = static_cast<float>(PictureWidth());
  const float ph = static_cast<float>(PictureHeight());
  const float hz = lakeHeight.scaled;
  const float shore = ph * (1.0f - hz);
  struct Corner {
    float x, y, u, v;
  };
  // v runs backwards from the shore, which makes the mirror image. With hz 0.25 it goes from 0.75
  // at the shore to 0.5 at the bottom edge, so in a picture 400 high the last row of the lake
  // shows row 200.
  const Corner topLeft{0.0f, shore, 0.0f, 1.0f - hz}, bottomLeft{0.0f, ph, 0.0f, 1.0f - 2.0f * hz},
      bottomRight{pw, ph, 1.0f, 1.0f - 2.0f * hz}, topRight{pw, shore, 1.0f, 1.0f - hz};
  const Corner order[6] = {topLeft, bottomLeft, bottomRight, topLeft, bottomRight, topRight};
  for (int i = 0; i < 6; ++i) {
    LakeBandVertex& b = bandVertices_[i];
    b.x = order[i].x;
    b.y = order[i].y;
    b.z = 0.0f;
    b.pu = order[i].u;
    b.pv = order[i].v;
  }
  WriteBand();
  lakeTint_.SetRect(LakeRect(pw, ph, hz));
  shoreStrip_.SetRect(ShoreStripRect(pw, ph, hz, shoreStrip.value));
}

// May run again on a live layer, so the old buffer is released before a new one is made. The order
// matters further down: picture, then geometry, then ripple coordinates, then the final choice of
// map.
void FakeLake2D::CreateDeviceObjects() {
  QM_2D_Light::CreateDeviceObjects();
  IDirect3DDevice9* device = GetCurrentDevice();
  SafeRelease(band_.vertexBuffer);
  if (device && FAILED(device->CreateVertexBuffer(6 * sizeof(LakeBandVertex), D3DUSAGE_WRITEONLY, kFvfLakeBand,
                                                  D3DPOOL_MANAGED, &band_.vertexBuffer, nullptr)))
    band_.vertexBuffer = nullptr;
  band_.vertexCount = 6;
  band_.primitiveType = D3DPT_TRIANGLELIST;
  band_.primitiveCount = 2;

  float sw = 0.0f, sh = 0.0f;
  CurrentScreenSize(&sw, &sh);
  const QuadRect screen{0.0f, 0.0f, sw, sh};
  const float nearAlpha = tintOpacity.scaled;
  // The shore end gets the lake opacity reduced by the fade: opacity 0.25 with a fade of 0.5 gives
  // 0.125. The strip uses the same value, so the two tints meet at equal strength on the shore
  // line.
  const float shoreAlpha = (1.0f - horizonFade.scaled) * tintOpacity.scaled;
  // Vertices 0 and 2 are the bottom corners of a rectangle: the lake tint thickens towards the
  // viewer, the shore strip (drawn upwards from the line) fades out away from it.
  lakeTint_.SetRectColor(screen, RgbOf(lakeColour.value));
  lakeTint_.SetCornerAlphas(nearAlpha, nearAlpha, shoreAlpha, shoreAlpha);
  shoreStrip_.SetRectColor(screen, RgbOf(lakeColour.value));
  shoreStrip_.SetCornerAlphas(0.0f, 0.0f, shoreAlpha, shoreAlpha);

  // Does nothing on the first run, when mapPending_ is still 1. On later runs it rebuilds the
  // noise map, which a readable snapshot then replaces below.
  BuildRippleMap();
  FakeLake2D::ReloadPicture();
  UpdateGeometry();
  const float s = rippleExtent.scaled;
  // Same corner order as in UpdateGeometry: top left, bottom left, bottom right, then top left,
  // bottom right, top right. An extent of 0.5 spreads the map's range 0.01 to 0.5 over the whole
  // lake, so smaller extents give larger ripples.
  const float ripple[6][2] = {{0.01f, 0.01f}, {0.01f, s}, {s, s}, {0.01f, 0.01f}, {s, s}, {s, 0.01f}};
  for (int i = 0; i < 6; ++i) {
    bandVertices_[i].ru = ripple[i][0];
    bandVertices_[i].rv = ripple[i][1];
  }
  WriteBand();
  lakeTint_.SetRgb(RgbOf(lakeColour.value));
  shoreStrip_.SetRgb(RgbOf(lakeColour.value));
  pictureCopy_.SetTextureFromSurface(PictureQuad().info.texture, copySize.value);

  // The document's map under the key (an empty entry is made when there is none); without
  // one the lake keeps the map built from the noise picture.
  if (QM_DocResManager* manager = CurrentDocResManager()) {
    IDirect3DTexture9*& snapshot = manager->Tables().snapshotTextures[rippleKey];
    if (snapshot) {
      IDirect3DTexture9* decoded = DecodeRippleSnapshot(snapshot);
      // The present map is released only when its replacement exists, so an unreadable snapshot
      // costs nothing.
      if (decoded) {
        SafeRelease(rippleMap_);
        rippleMap_ = decoded;
      }
    }
  }
  // Reached with no map on a first run without a usable snapshot, because BuildRippleMap held back
  // then.
  if (!rippleMap_) MakeRippleMapFromNoise();
  mapPending_ = 0;
}

// The picture is loaded first because the copy is taken from its texture; the geometry comes last,
// from the picture's size.
void FakeLake2D::ReloadPicture() {
  PictureQuad().LoadTexture(picture);
  camera.SetViewSize(PictureWidth(), PictureHeight());
  Layout(Placement());
  pictureCopy_.SetTextureFromSurface(PictureQuad().info.texture, copySize.value);
  QM_2D_Light::Layout(Placement());
  UpdateGeometry();
}

void FakeLake2D::SetRenderStates() {
  if (IDirect3DDevice9* d = GetCurrentDevice()) {
    // Stage 0: the texture times the vertex colour.
    auto modulate = [d] {
      d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    };
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // The shore strip has a negative height, which reverses the winding of its triangles, so
    // culling would drop either it or the lake tint.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    d->SetRenderState(D3DRS_DITHERENABLE, 1);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    modulate();
    for (DWORD s = 0; s < 2; ++s) {
      d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    for (DWORD s = 0; s < 2; ++s) {
      // SetBumpStates puts stage 0 back to clamping, so mirroring remains for the picture copy on
      // stage 1: a lookup the ripples push past the edge reflects back into the picture.
      d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
      d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    }
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetBumpStates();
    d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    d->SetRenderState(D3DRS_DITHERENABLE, 1);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    // SetBumpStates has left stage 0 on bump mapping; this and the disabled stage 1 return to
    // plain textured drawing, and RenderPicture switches the bump states on again for the band.
    modulate();
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
  if (QM_DocResManager* manager = CurrentDocResManager()) manager->RestoreAllDeviceObjects();
  CreateOffscreenTargets();
}

// Has to run for each drawing of the band, since Update changes bumpMatrix_ and the device sees
// the new values only through these calls.
void FakeLake2D::SetBumpStates() {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  d->SetTexture(0, rippleMap_);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(bumpMatrix_[0]));
  d->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatBits(bumpMatrix_[1]));
  d->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, FloatBits(bumpMatrix_[2]));
  d->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatBits(bumpMatrix_[3]));
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTexture(1, pictureCopy_.info.texture);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Selecting the texture alone discards the colour coming from stage 0, so the ripple map shifts
  // the picture lookup but never shows as colour.
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

void FakeLake2D::Update(float time) {
  camera.Update(time);
  rippleClock.Advance(time);
  // Taken after Advance, so that the matrix belongs to this frame's time.
  bumpMatrix_ = BumpMatrixAt(rippleClock.localTime);
}

// Draws back to front with depth testing off: the picture, the band over its lower part, then the
// tints. Without a vertex buffer the band is left out and the tints are still drawn.
void FakeLake2D::RenderPicture(bool keepTarget) {
  IDirect3DDevice9* d = GetCurrentDevice();
  RenderContext* context = CurrentRenderContext();
  if (!d || !context) return;
  // Clears depth only, so the colour argument has no effect and what is already in the target
  // stays.
  d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  QM_2D_Light::RenderPicture(keepTarget);
  d->SetTransform(D3DTS_VIEW, &context->view);
  d->SetTransform(D3DTS_PROJECTION, &context->projection);
  D3DXMATRIX world;
  context->WorldMatrix(&world, &band_.world);
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetStreamSource(0, band_.vertexBuffer, 0, sizeof(LakeBandVertex));
  SetBumpStates();
  d->SetVertexShader(nullptr);
  d->SetFVF(kFvfLakeBand);
  // Stage 0 reads the first coordinate pair (ru, rv) and stage 1 the second (pu, pv), which bump
  // mapping then offsets.
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  if (band_.vertexBuffer) d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  // Unbinds the copy and ends the bump set-up before the tints, which would otherwise be drawn
  // with the band's stages.
  d->SetTexture(1, nullptr);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  DrawDiffuseMesh(lakeTint_);
  DrawDiffuseMesh(shoreStrip_);
}

// The base draws the grid with repeating coordinates. Afterwards stage 0 is set to clamping
// whatever it was before, which is what the ripple map uses.
void FakeLake2D::DrawGridMesh(LayerGridObject& grid, int a, int b) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (d) {
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  QM_2D_Light::DrawGridMesh(grid, a, b);
  if (d) {
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
}

void FakeLake2D::BuildRippleMap() {
  if (mapPending_ != 0) return;
  MakeRippleMapFromNoise();
}

// Works in three stages: noise blended towards grey, a normal map of that as a height field, then
// its top level as V8U8. Any failure leaves rippleMap_ as it was.
void FakeLake2D::MakeRippleMapFromNoise() {
  IDirect3DDevice9* d = GetCurrentDevice();
  QM_DocResManager* manager = CurrentDocResManager();
  if (!d || !manager) return;
  IDirect3DTexture9* source = manager->Cache().GetBuiltinTexture(kLakeNoisePictureId);
  std::vector<DWORD> texels;
  UINT w = 0, h = 0;
  const bool read = ReadBgra(source, texels, w, h);
  SafeRelease(source);
  if (!read) return;
  // The noise under a grey (0x808080) veil whose opacity is the flatness, blended as a
  // source-alpha draw over it would blend: computed here on the picture's own texels, so that
  // building a slide neither waits for the device nor leaves draw states behind.
  const int alpha = AlphaByte(rippleFlatness.scaled);
  for (DWORD& t : texels) {
    DWORD out = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
      const int c = static_cast<int>((t >> shift) & 0xFF);
      // Adding 127 rounds to the nearest value: alpha 51 with c 255 gives (6528 + 52020 + 127) /
      // 255 = 230. Alpha 255 gives 128 everywhere, a level field without ripples, and alpha 0
      // leaves c unchanged.
      const int blended = (0x80 * alpha + c * (255 - alpha) + 127) / 255;
      out |= static_cast<DWORD>(blended) << shift;
    }
    t = out;
  }
  IDirect3DTexture9* flattened = nullptr;
  if (FAILED(d->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flattened, nullptr)) || !flattened) return;
  D3DLOCKED_RECT lr{};
  if (FAILED(flattened->LockRect(0, &lr, nullptr, 0)) || !lr.pBits) {
    flattened->Release();
    return;
  }
  for (UINT y = 0; y < h; ++y)
    std::memcpy(static_cast<BYTE*>(lr.pBits) + static_cast<std::ptrdiff_t>(y) * lr.Pitch,
                &texels[static_cast<std::size_t>(y) * w], w * sizeof(DWORD));
  flattened->UnlockRect(0);
  // Only the top level of the normal map reaches the ripple map, so neither has more.
  IDirect3DTexture9* normals = nullptr;
  IDirect3DTexture9* map = nullptr;
  // The chain stops at the first failure, so the old map is released only after the new one is
  // filled.
  if (SUCCEEDED(D3DXCreateTexture(d, w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &normals)) && normals &&
      SUCCEEDED(D3DXComputeNormalMap(normals, flattened, nullptr, 0, D3DX_CHANNEL_RED,
                                     static_cast<float>(rippleAmplitude.value))) &&
      SUCCEEDED(d->CreateTexture(w, h, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &map, nullptr)) && map &&
      SUCCEEDED(CopyTopLevel(map, normals))) {
    SafeRelease(rippleMap_);
    rippleMap_ = map;
    // Ownership has passed to rippleMap_; clearing the local pointer keeps the release below from
    // freeing the map in use.
    map = nullptr;
  }
  SafeRelease(map);
  SafeRelease(normals);
  SafeRelease(flattened);
}

// The name has to equal the one Save writes in the class header, since a record is matched to its
// reader by it.
void RegisterLakeLayerReaders() { RegisterLightReader<FakeLake2D>(u"FakeLake2D"); }
