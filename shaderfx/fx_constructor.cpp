/*
 * Carries the state and render steps that the slide's shader effects share. A stored effect serves
 * as a template: CreateObject clones it into a QM_BrushObj, whose constructor looks up the painted
 * mask under the copied resource key and calls InitDevice to fetch the compiled effect and hold
 * the mask. Update then advances the clock, WaveValue and SwingValue turn its local time into
 * motion, and ApplyAndDraw, or SetCommonParams followed by DrawEffect, can end a subclass's
 * Render. SaveFields and Load mirror each other field by field, with the version number deciding
 * which later fields are present.
 */
#include "shaderfx/fx_constructor.h"

#include <cmath>

#include "engine/value_noise.h"
#include "model/guid_text.h"
#include "model/record_io.h"
#include "model/render_target_pair.h"
#include "model/resource_manager.h"
#include "shell/layer_meshes.h"
#include "shell/picture_layer.h"
#include "win32/objbase.h"

namespace {

constexpr const char16_t* kFxClass = u"QM_FX_Constructor";

// Value, scale and offset of another scaled parameter; the view recomputed and the controls told.
void AssignScaled(UINTSclaleTo<float>& dst, const UINTSclaleTo<float>& src) {
  dst.value = src.value;
  dst.SetScale(src.scale, src.offset);
  dst.Notify(nullptr);
}

}  // namespace

ResourceKey NewFxResourceKey() {
  ResourceKey key;
  CoCreateGuid(&key.guid);
  key.name.clear();
  key.flag = 1;
  return key;
}

// Example: 0x00FFFF has red and green at 255 and blue at 0, so out becomes (1, 1, 0), yellow.
void FxColour(COLORREF c, float out[3]) {
  out[0] = static_cast<float>(c & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
}

QM_FX_Constructor::QM_FX_Constructor() : resourceKey(NewFxResourceKey()) {}

QM_FX_Constructor::QM_FX_Constructor(const QM_FX_Constructor& other)
    : QM_ABObj_Constructor(other),
      speed(other.speed),
      fullScreen(other.fullScreen),
      effectLink(other.effectLink),
      scaleFactor(other.scaleFactor),
      corners(other.corners),
      reservedInt(other.reservedInt),
      phase(other.phase),
      resourceKey(other.resourceKey),
      grid(other.grid) {
  // Both pointers start as null, so there is nothing to release here; each copy takes its own
  // references and gives them back in its destructor.
  platform::ComAssign(mask, other.mask);
  platform::ComAssign(effect, other.effect);
}

QM_FX_Constructor& QM_FX_Constructor::operator=(const QM_FX_Constructor& other) {
  if (this == &other) return *this;
  AssignScaled(speed, other.speed);
  speed.CopyClock(other.speed);
  fullScreen = other.fullScreen;
  effectLink = other.effectLink;
  AssignScaled(scaleFactor, other.scaleFactor);
  corners = other.corners;
  reservedInt = other.reservedInt;
  AssignScaled(phase, other.phase);
  resourceKey = other.resourceKey;
  platform::ComAssign(mask, other.mask);
  platform::ComAssign(effect, other.effect);
  // The grid is assigned piece by piece: its TexturedQuad part first, then the index buffer with a
  // reference of its own, then the plain numbers. A field added to GridMesh has to be added here
  // too.
  static_cast<TexturedQuad&>(grid) = other.grid;
  platform::ComAssign(grid.indexBuffer, other.grid.indexBuffer);
  grid.words[0] = other.grid.words[0];
  grid.words[1] = other.grid.words[1];
  grid.columns = other.grid.columns;
  grid.rows = other.grid.rows;
  return *this;
}

QM_FX_Constructor::~QM_FX_Constructor() {
  platform::SafeRelease(effect);
  platform::SafeRelease(mask);
}

bool QM_FX_Constructor::Save(QM_IOF_Virtual& ar) { return SaveFields(ar, kVersion); }

// The order here must match Load exactly. A new field belongs behind a higher version number in
// both, or records already stored would be read out of step.
bool QM_FX_Constructor::SaveFields(QM_IOF_Virtual& ar, int version) {
  WriteClassHeader(ar, kFxClass, version);
  QM_DocResManager* manager = CurrentDocResManager();
  if (manager != nullptr) {
    // The mask is kept with the document as a 512 x 512 snapshot under the key.
    IDirect3DTexture9* snapshot = nullptr;
    CopySurfaceToTexture(*GetMask(), &snapshot, 512, 512, D3DFMT_UNKNOWN);
    IDirect3DTexture9*& slot = manager->Tables().snapshotTextures[resourceKey];
    // The table takes its own reference, so the local one is given up right after. Saving again
    // under the same key replaces the earlier snapshot.
    platform::ComAssign(slot, snapshot);
    platform::SafeRelease(snapshot);
  }
  ar.WriteUInt(speed.value);
  ar.WriteLong(fullScreen.value);
  SaveGuid(ar, resourceKey.guid);
  ar.WriteWString(resourceKey.name);
  ar.WriteByte(resourceKey.flag);
  if (manager != nullptr) manager->CollectFile(effectLink);
  WriteFileLink(ar, effectLink);
  if (version >= 2) ar.WriteUInt(scaleFactor.value);
  if (version >= 3) {
    WriteMediaQuad(ar, corners);
    ar.WriteLong(reservedInt.value);
  }
  if (version >= 4) ar.WriteUInt(phase.value);
  return QM_ABObj_Constructor::Save(ar);
}

bool QM_FX_Constructor::Load(QM_IOF_Virtual& ar, int version) {
  ar.ReadUInt(speed.value);
  LONG flag = 0;
  ar.ReadLong(flag);
  fullScreen.value = flag;
  LoadGuid(ar, &resourceKey.guid);
  ar.ReadWString(resourceKey.name);
  ar.ReadByte(resourceKey.flag);
  ReadFileLink(ar, effectLink);
  // A version 1 record holds no scale factor, so the object keeps the value it had, 50 when
  // freshly constructed.
  if (version >= 2) {
    unsigned int v = 0;
    ar.ReadUInt(v);
    scaleFactor.Set(v);
  }
  if (version >= 3) {
    ReadMediaQuad(ar, corners);
    LONG r = 0;
    ar.ReadLong(r);
    reservedInt.value = r;
  }
  // Before version 4 there is no phase in the record: p stays 0 and is still set, so a phase left
  // from earlier use does not survive.
  unsigned int p = 0;
  if (version >= 4) ar.ReadUInt(p);
  phase.Set(p);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_ABObj_Constructor::Load(ar, header.version);
}

void QM_FX_Constructor::Reset() {
  speed.localTime = 0.0f;
  speed.lastTime = 0.0f;
}

// Example: corner 0 at (10, 20) and corner 3 at (110, 70) give the rectangle x 10, y 20, width
// 100, height 50.
bool QM_FX_Constructor::GetCoverRects(CoverRectList& rects) {
  const D3DXVECTOR3& c0 = corners.Corner(0).value;
  const D3DXVECTOR3& c3 = corners.Corner(3).value;
  rects.push_back(CoverRect{c0.x, c0.y, c3.x - c0.x, c3.y - c0.y});
  return false;
}

QM_ABObj* QM_FX_Constructor::CreateObject() { return new QM_BrushObj(Clone()); }

// The mask is dropped along with the key, so the old painting is not saved again under the new
// key.
void QM_FX_Constructor::RenewResourceKey() {
  platform::SafeRelease(mask);
  resourceKey = NewFxResourceKey();
}

void QM_FX_Constructor::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_DocResManager* manager = CurrentDocResManager();
  // The new reference is obtained before the old effect is released, so an effect returned a
  // second time does not lose its last reference in between. Without a manager the effect becomes
  // null and ReadyToDraw refuses to draw.
  ID3DXEffect* loaded = manager != nullptr ? manager->GetEffect(effectLink) : nullptr;
  platform::SafeRelease(effect);
  effect = loaded;  // GetEffect added the reference this holder keeps
  SetMask(maskTexture);
}

void QM_FX_Constructor::UpdateGeometry() {
  if (grid.vertexBuffer == nullptr) return;
  const ScreenBlock* screen = GetScreenBlock();
  if (screen == nullptr || screen->width <= 0 || screen->height <= 0) return;
  const float w = static_cast<float>(screen->width);
  const float h = static_cast<float>(screen->height);
  XyzTexVertex v[4];
  for (int k = 0; k < 4; ++k) {
    const D3DXVECTOR3& c = corners.Corner(k).value;
    // Texture coordinates are the corner's share of the screen: x = 480 on a screen 1920 wide
    // gives u = 0.25.
    v[k] = XyzTexVertex{c.x, c.y, c.z, c.x / w, c.y / h};
  }
  grid.SetCorners(v[0], v[1], v[2], v[3]);
}

void QM_FX_Constructor::BuildGrid() {
  // The build comes first because UpdateGeometry returns at once while the grid has no vertex
  // buffer.
  grid.Build(kFxGridCells, kFxGridCells);
  UpdateGeometry();
}

void QM_FX_Constructor::Update(float t) { speed.Advance(t); }

void QM_FX_Constructor::SetMask(IDirect3DTexture9* maskTexture) { platform::ComAssign(mask, maskTexture); }

// NaN, infinity and values below the minimum all become 0.001, which keeps 1 / s at 1000 or less.
float QM_FX_Constructor::SafeScale() const {
  const float s = scaleFactor.scaled;
  return std::isfinite(s) && s >= kMinFxScale ? s : kMinFxScale;
}

// This is more than a test: on failure it may draw the scene through. A Render that gets false
// from SetCommonParams should therefore stop, since calling DrawEffect afterwards would draw the
// scene a second time. The size test also protects the callers' division by the picture height.
bool QM_FX_Constructor::ReadyToDraw(QM_2D_Light* layer) {
  if (layer == nullptr) return false;
  if (effect != nullptr && layer->PictureWidth() != 0 && layer->PictureHeight() != 0) return true;
  // The layer has redirected drawing for this object: without this the slide would go black.
  if (fullScreen.value != 0) layer->DrawScenePassThrough();
  return false;
}

void QM_FX_Constructor::ApplyAndDraw(QM_2D_Light* layer) {
  if (!ReadyToDraw(layer)) return;
  const float a = static_cast<float>(layer->PictureWidth()) / static_cast<float>(layer->PictureHeight());
  const float s = SafeScale();
  effect->SetTechnique(fullScreen.value != 0 ? kTechniqueMainFX : kTechniqueMain);
  // Example: a 200 x 100 picture has a = 2; with s = 0.5 the pair is (4, 2).
  const float scale[2] = {a / s, 1.0f / s};
  effect->SetFloatArray("Scale", scale, 2);
  effect->SetTexture("Mask", *GetMask());
  effect->SetTexture("Background", *layer->SceneTexture());
  layer->DrawPrimitivesWithEffect(layer->PictureQuad(), &effect);
}

bool QM_FX_Constructor::SetCommonParams(QM_2D_Light* layer) {
  if (!ReadyToDraw(layer)) return false;
  const float a = static_cast<float>(layer->PictureWidth()) / static_cast<float>(layer->PictureHeight());
  const float s = SafeScale();
  // The second pair holds the reciprocals of the first: a = 2 and s = 0.5 give (4, 2, 0.25, 0.5).
  const float scale[4] = {a / s, 1.0f / s, s / a, s};
  effect->SetFloatArray("Scale", scale, 4);
  effect->SetTexture("Mask", *GetMask());
  effect->SetTexture("Background", *layer->SceneTexture());
  effect->SetTechnique(fullScreen.value != 0 ? kTechniqueMainFX : kTechniqueMain);
  return true;
}

void QM_FX_Constructor::DrawEffect(QM_2D_Light* layer) {
  if (!ReadyToDraw(layer)) return;
  if (fullScreen.value == 0) {
    effect->SetTechnique(kTechniqueMain);
    if (grid.vertexBuffer != nullptr && grid.indexBuffer != nullptr) layer->DrawMeshWithEffect(ViewOfGrid(grid), &effect);
  } else {
    effect->SetTechnique(kTechniqueMainFX);
    layer->DrawPrimitivesWithEffect(layer->PictureQuad(), &effect);
  }
}

float QM_FX_Constructor::WaveValue(int mode) const {
  const float t = speed.localTime;
  const float p = phase.scaled;
  switch (mode) {
    case kWaveTriangle: {
      // One period lasts 2 pi of local time. Subtracting the floor leaves f from 0 up to 1, also
      // for negative x; folding at 0.5 and rescaling gives -1 at f = 0, 0 at 0.25, 1 at 0.5 and 0
      // again at 0.75.
      const float x = t / 6.2831855f + p;
      float f = x - std::floor(x);
      if (f > 0.5f) f = 1.0f - f;
      return (f - 0.25f) * 4.0f;
    }
    case kWaveSine:
      return std::sin(t + p);
    case kWaveNoise:
      return static_cast<float>(PerlinNoise1D(3, static_cast<double>((t + p) * 50.0f), 75.0, 0.5));
    default:
      return 0.0f;
  }
}

// Example with a = 3 and b = 1: a wave of 1 gives 2 + 1 = 3 and a wave of -1 gives -2 + 1 = -1,
// which is -b. Modes above 4 have a wave of 0 and rest at the midpoint, here 1.
float QM_FX_Constructor::SwingValue(int mode, float a, float b, bool modeZeroIsUpper) const {
  if (mode > 1) return WaveValue(mode) * (a + b) / 2.0f + (a - b) / 2.0f;
  const bool upper = (mode == 0) == modeZeroIsUpper;
  return upper ? a : -b;
}

QM_BrushObj::QM_BrushObj(QM_FX_Constructor* copy) : QM_ABObj(copy, 0), fx(copy) {
  // Without a manager this stays null and the effect starts with no mask.
  IDirect3DTexture9* stored = nullptr;
  if (QM_DocResManager* manager = CurrentDocResManager()) stored = manager->Tables().snapshotTextures[fx->resourceKey];
  fx->InitDevice(stored);
}
