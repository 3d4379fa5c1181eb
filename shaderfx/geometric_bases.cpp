/*
 * Supplies the geometry that directional, centred and line-bounded effects hand to their shaders.
 * Angles and pixel positions are turned into direction vectors, a centre relative to the picture,
 * and line equations in picture coordinates from 0 to 1. QM_LineBased computes its lines at device
 * set-up and SetLineParams later sends them as stored, so the picture size must be known by then.
 * When saving, each class writes its own header and fields and then hands over to its base, and
 * loading follows the same order.
 */
#include "shaderfx/geometric_bases.h"

#include <cmath>

#include "model/archive.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"

namespace {

constexpr const char16_t* kDirectionClass = u"QM_DirectionBased";
constexpr const char16_t* kCentralClass = u"QM_CentralBased";
constexpr const char16_t* kLineClass = u"QM_LineBased";

// The picture size of the current render context (0 x 0 without one).
void PictureSize(float& w, float& h) {
  w = 0.0f;
  h = 0.0f;
  if (RenderContext* context = CurrentRenderContext()) {
    w = context->pictureSize[0];
    h = context->pictureSize[1];
  }
}

// The unit vector along (x, y), the length taken in double; (0, 0) stays (0, 0).
void Unit2(float x, float y, float out[2]) {
  const double len = std::sqrt(static_cast<double>(x * x + y * y));
  // Written as a negated comparison so that a NaN length also ends up here instead of in the
  // division.
  if (!(len > 0.0)) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    return;
  }
  out[0] = static_cast<float>(x / len);
  out[1] = static_cast<float>(y / len);
}

}  // namespace

D3DXVECTOR4 FxDirectionVector(unsigned int angleDegrees) {
  // For 450 the unsigned subtraction wraps and the cast yields -90, the same rotation as the 270
  // obtained from an angle of 90.
  const int difference = static_cast<int>(360u - angleDegrees);
  const float theta = static_cast<float>(difference) * 3.1415927f / 180.0f;
  D3DXMATRIX rz;
  D3DXMatrixRotationZ(&rz, theta);
  const D3DXVECTOR4 unit(1.0f, 0.0f, 0.0f, 0.0f);
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &unit, &rz);
  return out;
}

// Takes a second point one step along v, subtracting v.y because picture rows run downwards, and
// forms the line through both points. Example: centre (100, 50), v = (1, 0), picture 200 x 100
// gives a = 0, b = 0.005, c = -0.0025, normalised to 0, 1, -0.5, the line y = 0.5. The sizes must
// not be 0, nor v when normalising.
FxLine FxLineThrough(float cx, float cy, const D3DXVECTOR4& v, float w, float h, bool normalise) {
  const float x0 = cx / w;
  const float y0 = cy / h;
  const float x1 = (cx + v.x) / w;
  const float y1 = (cy - v.y) / h;
  FxLine line;
  line.a = y0 - y1;
  line.b = x1 - x0;
  line.c = x0 * y1 - x1 * y0;
  if (normalise) {
    const float sum = line.b * line.b + line.a * line.a;
    const float k = 1.0f / static_cast<float>(std::sqrt(static_cast<double>(sum)));
    line.a *= k;
    line.b *= k;
    line.c *= k;
  }
  return line;
}

// ---- QM_DirectionBased ----

QM_DirectionBased::QM_DirectionBased() {
  BindCallbacks();
  OnDirectionChanged();
}

QM_DirectionBased::QM_DirectionBased(const QM_DirectionBased& other)
    : QM_FX_Constructor(other), magnitude(other.magnitude), direction(other.direction) {
  // The callback list refers to one particular object, so a copy binds its own instead of taking
  // over the other's. Recomputing the vector afterwards also covers a source whose angle came from
  // Load, which stores it without calling OnDirectionChanged.
  BindCallbacks();
  OnDirectionChanged();
}

QM_DirectionBased::~QM_DirectionBased() { callbacks_.Clear(); }

void QM_DirectionBased::BindCallbacks() {
  callbacks_.object = this;
  // The list is a member of the object it points to and so must not own it.
  callbacks_.ownsObject = false;
  callbacks_.AddCallbackCtrl(&QM_DirectionBased::OnDirectionChanged, &direction);
}

void QM_DirectionBased::OnDirectionChanged() { directionVector = FxDirectionVector(direction.value); }

bool QM_DirectionBased::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kDirectionClass, 1);
  ar.WriteUInt(magnitude.value);
  ar.WriteUInt(direction.value);
  return QM_FX_Constructor::Save(ar);
}

bool QM_DirectionBased::Load(QM_IOF_Virtual& ar, int) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  magnitude.Set(v);
  ar.ReadUInt(direction.value);  // the live copy recomputes the vector
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

// ---- QM_CentralBased ----

QM_CentralBased::QM_CentralBased(const QM_CentralBased& other) : QM_FX_Constructor(other), centre(other.centre.value) {}

QM_CentralBased::~QM_CentralBased() = default;

// Writes no class header, which lets QM_LineBased put its angle between its own header and the
// centre.
bool QM_CentralBased::SaveCentreAndBase(QM_IOF_Virtual& ar) {
  ar.WriteFloat(centre.value.x);
  ar.WriteFloat(centre.value.y);
  ar.WriteFloat(centre.value.z);
  return QM_FX_Constructor::Save(ar);
}

bool QM_CentralBased::LoadCentreAndBase(QM_IOF_Virtual& ar) {
  ar.ReadFloat(centre.value.x);
  ar.ReadFloat(centre.value.y);
  ar.ReadFloat(centre.value.z);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

bool QM_CentralBased::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kCentralClass, 1);
  return SaveCentreAndBase(ar);
}

bool QM_CentralBased::Load(QM_IOF_Virtual& ar, int) { return LoadCentreAndBase(ar); }

void QM_CentralBased::InitDevice(IDirect3DTexture9* maskTexture) { QM_FX_Constructor::InitDevice(maskTexture); }

void QM_CentralBased::CentreParam(QM_2D_Light* layer, float out[2]) const {
  float w = 0.0f;
  float h = 0.0f;
  PictureSize(w, h);
  // If either side is missing, both are taken from the layer, so width and height come from the
  // same source. Example: centre (480, 270) in a 1920 x 1080 picture gives (0.25, 0.25).
  if ((!(w > 0.0f) || !(h > 0.0f)) && layer != nullptr) {
    w = static_cast<float>(layer->PictureWidth());
    h = static_cast<float>(layer->PictureHeight());
  }
  out[0] = w > 0.0f ? centre.value.x / w : 0.0f;
  out[1] = h > 0.0f ? centre.value.y / h : 0.0f;
}

// ---- QM_LineBased ----

QM_LineBased::QM_LineBased(const QM_LineBased& other)
    : QM_CentralBased(other), lineDirection(other.lineDirection), lineN(other.lineN), lineT(other.lineT) {}

QM_LineBased::~QM_LineBased() = default;

bool QM_LineBased::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kLineClass, 1);
  ar.WriteUInt(lineDirection.value);
  return SaveCentreAndBase(ar);
}

// Unlike the Load of the other bases, this one consumes the class header itself; a caller that has
// already read it would shift the fields that follow.
bool QM_LineBased::Load(QM_IOF_Virtual& ar) {
  ReadClassHeader(ar);  // name and version are not looked at
  ar.ReadUInt(lineDirection.value);
  return LoadCentreAndBase(ar);
}

void QM_LineBased::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_CentralBased::InitDevice(maskTexture);
  UpdateLines();
}

// Has to run again after a change of centre, line direction or picture size, because SetLineParams
// does not recompute the lines.
void QM_LineBased::UpdateLines() {
  float w = 0.0f;
  float h = 0.0f;
  PictureSize(w, h);
  if (!(w > 0.0f) || !(h > 0.0f)) return;  // no picture yet: the lines would be infinite
  const D3DXVECTOR3& c = centre.value;
  lineN = FxLineThrough(c.x, c.y, lineDirection.direction, w, h);
  lineT = FxLineThrough(c.x, c.y, lineDirection.normal, w, h);
}

void QM_LineBased::UpdatePerspectiveLines() {
  float w = 0.0f;
  float h = 0.0f;
  PictureSize(w, h);
  if (!(w > 0.0f) || !(h > 0.0f)) return;
  const D3DXVECTOR3& c = centre.value;
  lineN = FxLineThrough(c.x, c.y, lineDirection.direction, w, h);
  FxLine raw = FxLineThrough(c.x, c.y, lineDirection.normal, w, h, false);
  const float sum = lineN.a * lineN.a + lineN.b * lineN.b;
  const float k = 1.0f / static_cast<float>(std::sqrt(static_cast<double>(sum)));
  lineT = FxLine{raw.a * k, raw.b * k, raw.c * k};
}

bool QM_LineBased::SetLineParams(QM_2D_Light* layer) {
  if (!SetCommonParams(layer)) return false;
  float w = 0.0f;
  float h = 0.0f;
  PictureSize(w, h);
  // SetCommonParams has succeeded, so the layer's picture has no zero side and the divisions below
  // can use it.
  if (!(w > 0.0f) || !(h > 0.0f)) {
    w = static_cast<float>(layer->PictureWidth());
    h = static_cast<float>(layer->PictureHeight());
  }
  float center[2];
  CentreParam(layer, center);
  effect->SetFloatArray("Center", center, 2);
  const float ln[3] = {lineN.a, lineN.b, lineN.c};
  const float lt[3] = {lineT.a, lineT.b, lineT.c};
  effect->SetFloatArray("Ln", ln, 3);
  effect->SetFloatArray("Lt", lt, 3);
  const D3DXVECTOR4& d = lineDirection.direction;
  const D3DXVECTOR4& m = lineDirection.normal;
  float t[2];
  float n[2];
  // Dividing by the picture sides changes the length, hence the new normalisation, and y is
  // negated to point down the picture. Example: (1, 1) on 200 x 100 becomes (0.005, -0.01), then
  // about (0.447, -0.894).
  Unit2(m.x / w, -m.y / h, t);
  Unit2(d.x / w, -d.y / h, n);
  effect->SetFloatArray("t", t, 2);
  effect->SetFloatArray("n", n, 2);
  return true;
}
