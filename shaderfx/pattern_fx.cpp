/*
 * Paints a tiled pattern image or a shifted copy of the background into the slide through an
 * effect. A pattern brush fetches its texture set in InitDevice, picks the frame from the clock in
 * Update and turns sizes, flips and angle into shader values in Render, so the calls have to come
 * in that order. The background copy works out its shift at the draw and keeps nothing between
 * frames. Records nest: a class header, the class's fields, then the base record with its own
 * header, read back in the order written.
 */
#include "shaderfx/pattern_fx.h"

#include <cmath>
#include <cwctype>

#include "d3dx9/d3dx9math.h"
#include "model/archive.h"
#include "model/record_io.h"
#include "model/resource_manager.h"
#include "model/smart_timing.h"
#include "shell/picture_layer.h"

namespace {

constexpr const char16_t* kPatternClass = u"QM_PatternBrush";
constexpr const char16_t* kPatternCClass = u"QM_PatternBrushC";
constexpr const char16_t* kCopyClass = u"QM_BackgroundCopy";
constexpr const char16_t* kCommonRes = u"common_res.dll";

// Only A to Z are changed, whatever the locale, which is enough to treat ".DLL" and ".dll" alike.
vki_string Lower(vki_string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

}  // namespace

// ---- QM_PatternBrush ----

QM_PatternBrush::QM_PatternBrush() {
  // The scale is set before the value, so that 50 becomes a speed of 50 x 0.02 = 1.
  speed.SetScale(0.02f, 0.0f);
  speed.Set(50);
  effectLink = QM_FileLink3::ConstructResource(kPatternBrushEffectId, kCommonRes);
}

// The frame index and start time come along, so a clone made in mid-animation goes on from the
// same frame until InitDevice sends it back to frame 0.
QM_PatternBrush::QM_PatternBrush(const QM_PatternBrush& other)
    : QM_FX_Constructor(other),
      pattern(other.pattern),
      flipY(other.flipY.value),
      flipX(other.flipX.value),
      patternAngle(other.patternAngle.value),
      patternScale(other.patternScale),
      offsetX(other.offsetX),
      offsetY(other.offsetY),
      frames(other.frames),
      frameIndex(other.frameIndex),
      frameStart(other.frameStart) {}

QM_PatternBrush::~QM_PatternBrush() = default;

// Separate from the virtual Save so that QM_PatternBrushC can write this whole record, header
// included, behind its own header.
bool QM_PatternBrush::SaveBrush(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kPatternClass, 1);
  if (QM_DocResManager* manager = CurrentDocResManager()) manager->CollectImage(pattern);
  WriteFileLink(ar, pattern);
  ar.WriteLong(flipY.value);
  ar.WriteLong(flipX.value);
  ar.WriteUInt(patternAngle.value);
  ar.WriteUInt(patternScale.value);
  ar.WriteUInt(offsetX.value);
  ar.WriteUInt(offsetY.value);
  return QM_FX_Constructor::Save(ar);
}

bool QM_PatternBrush::Save(QM_IOF_Virtual& ar) { return SaveBrush(ar); }

// Scaled members go through Set, which also refreshes their scaled view; the flips and the angle
// have none and are filled directly.
bool QM_PatternBrush::Load(QM_IOF_Virtual& ar, int) {
  ReadImageFileLink(ar, pattern);
  LONG v = 0;
  ar.ReadLong(v);
  flipY.value = v;
  ar.ReadLong(v);
  flipX.value = v;
  ar.ReadUInt(patternAngle.value);
  unsigned int u = 0;
  ar.ReadUInt(u);
  patternScale.Set(u);
  ar.ReadUInt(u);
  offsetX.Set(u);
  ar.ReadUInt(u);
  offsetY.Set(u);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

void QM_PatternBrush::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_FX_Constructor::InitDevice(maskTexture);
  LoadPatternFrames();
}

// Without a manager, or when no set is found, the frames already held stay, such as those shared
// by copying.
void QM_PatternBrush::LoadPatternFrames() {
  QM_DocResManager* manager = CurrentDocResManager();
  if (manager == nullptr) return;
  TextureSet* set = Lower(pattern.GetExtension()) == u".dll" ? manager->GetImageListTextures(pattern)
                                                              : manager->GetTextures(pattern);
  if (set != nullptr) frames = *set;
  frameIndex = 0;
}

// Moves on by at most one frame a call, however long the gap, and times the new frame from this
// call. With display times 0.5 and 0.2 and frame 0 begun at 0, a call at 0.6 selects frame 1, and
// the next change comes with the first call after 0.8. Without display times the image stays
// still.
void QM_PatternBrush::Update(float t) {
  QM_FX_Constructor::Update(t);
  const float local = speed.localTime;
  // After the clock jumps back, the old start would hold the frame until the clock had passed it
  // again.
  if (local - frameStart < 0.0f) frameStart = local;
  if (frames.floats.empty()) return;
  if (frameIndex >= frames.floats.size()) frameIndex = 0;
  if (local - frameStart > frames.floats[frameIndex]) {
    frameStart = local;
    frameIndex = (frameIndex + 1) % static_cast<unsigned int>(frames.floats.size());
  }
}

// Scaling is multiplied before rotation, in D3DX's row-vector order. A 200 x 100 pattern at scale
// 100 (1.0) on an 800 x 600 picture gives sx = 4 and sy = 6, so coordTransf is {4, 0, 0, 6} at 0
// degrees and about {0, 4, -6, 0} at 90. Scale 50 doubles both factors. When the result is false,
// out is untouched.
bool QM_PatternBrush::ShaderParams(float pw, float ph, PatternShaderParams& out) const {
  const float w = static_cast<float>(frames.width);
  const float h = static_cast<float>(frames.height);
  const float s = patternScale.scaled;
  // A pattern without a width, or a scale of 0, would tile infinitely often.
  if (!(h > 0.0f) || !(w > 0.0f) || !(s != 0.0f) || !std::isfinite(s)) return false;
  out.scale[0] = w / h;
  out.scale[1] = 1.0f;
  out.offset[0] = offsetX.scaled;
  out.offset[1] = offsetY.scaled;
  float sx = pw / (w * s);
  float sy = ph / (h * s);
  if (flipX.value != 0) sx = -sx;
  if (flipY.value != 0) sy = -sy;
  D3DXMATRIX scaling;
  D3DXMATRIX rotation;
  D3DXMATRIX m;
  D3DXMatrixScaling(&scaling, sx, sy, 1.0f);
  // The cast through int lets a wrapped negative angle work: 4294967266 turns by -30 degrees.
  D3DXMatrixRotationZ(&rotation, static_cast<float>(static_cast<int>(patternAngle.value)) * 3.1415927f / 180.0f);
  D3DXMatrixMultiply(&m, &scaling, &rotation);
  out.coordTransf[0] = m._11;
  out.coordTransf[1] = m._12;
  out.coordTransf[2] = m._21;
  out.coordTransf[3] = m._22;
  return true;
}

void QM_PatternBrush::Render(QM_2D_Light* layer) {
  float alpha = 1.0f;
  // In the other clock modes the pattern is mixed in at full strength, whatever the timeline
  // value.
  if (timing.clockMode.value == 1) {
    alpha = timing.CurrentValue();
  }
  if (effect != nullptr) {
    const float mix[4] = {1.0f, 1.0f, 1.0f, alpha};
    effect->SetFloatArray("mix_color", mix, 4);
  }
  PatternShaderParams p{};
  // The order matters: the layer is asked for its size only after the null tests.
  const bool drawable = layer != nullptr && effect != nullptr &&
                        ShaderParams(static_cast<float>(layer->PictureWidth()),
                                     static_cast<float>(layer->PictureHeight()), p);
  if (!drawable) {
    // Nothing is painted; a full-screen pattern still lets the slide keep its image.
    if (layer != nullptr && fullScreen.value != 0) layer->DrawScenePassThrough();
    return;
  }
  if (!frames.textures.empty()) {
    // More display times than textures: the last texture stays.
    const size_t k = frameIndex < frames.textures.size() ? frameIndex : frames.textures.size() - 1;
    effect->SetTexture("Pattern", frames.textures[k]);
  }
  effect->SetFloatArray("scale", p.scale, 2);
  effect->SetFloatArray("offset", p.offset, 2);
  effect->SetFloatArray("coord_transf", p.coordTransf, 4);
  ApplyAndDraw(layer);
}

// ---- QM_PatternBrushC ----

bool QM_PatternBrushC::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kPatternCClass, 1);
  return SaveBrush(ar);
}

// The version passed in belongs to the outer header; the pattern record is read with the inner
// one.
bool QM_PatternBrushC::Load(QM_IOF_Virtual& ar, int) {
  const ClassHeader inner = ReadClassHeader(ar);
  return QM_PatternBrush::Load(ar, inner.version);
}

// ---- QM_BackgroundCopy ----

QM_BackgroundCopy::QM_BackgroundCopy() {
  effectLink = QM_FileLink3::ConstructResource(kBackgroundCopyEffectId, kCommonRes);
}

QM_BackgroundCopy::QM_BackgroundCopy(const QM_BackgroundCopy& other)
    : QM_FX_Constructor(other), wholeShiftY(other.wholeShiftY.value), wholeShiftX(other.wholeShiftX.value) {
  // The area's values are copied one by one, so a field added to the rectangle needs a line here
  // or clones lose it.
  copyArea.xMin.value = other.copyArea.xMin.value;
  copyArea.xMax.value = other.copyArea.xMax.value;
  copyArea.yMin.value = other.copyArea.yMin.value;
  copyArea.yMax.value = other.copyArea.yMax.value;
  copyArea.offsetX.value = other.copyArea.offsetX.value;
  copyArea.offsetY.value = other.copyArea.offsetY.value;
}

QM_BackgroundCopy::~QM_BackgroundCopy() = default;

bool QM_BackgroundCopy::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kCopyClass, 1);
  WriteMediaRectangle(ar, copyArea);
  ar.WriteLong(wholeShiftY.value);
  ar.WriteLong(wholeShiftX.value);
  return QM_FX_Constructor::Save(ar);
}

bool QM_BackgroundCopy::Load(QM_IOF_Virtual& ar, int) {
  ReadMediaRectangle(ar, copyArea);
  LONG v = 0;
  ar.ReadLong(v);
  wholeShiftY.value = v;
  ar.ReadLong(v);
  wholeShiftX.value = v;
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

void QM_BackgroundCopy::Offset(float pw, float ph, float out[2]) const {
  float ox = static_cast<float>(copyArea.offsetX.value) / pw;
  float oy = static_cast<float>(copyArea.offsetY.value) / ph;
  if (wholeShiftY.value != 0) oy += 1.0f;
  if (wholeShiftX.value != 0) ox += 1.0f;
  out[0] = ox;
  out[1] = oy;
}

void QM_BackgroundCopy::Render(QM_2D_Light* layer) {
  if (!ReadyToDraw(layer)) return;
  float offset[2];
  Offset(static_cast<float>(layer->PictureWidth()), static_cast<float>(layer->PictureHeight()), offset);
  effect->SetFloatArray("offset", offset, 2);
  ApplyAndDraw(layer);
}
