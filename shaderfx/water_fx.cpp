#include "shaderfx/water_fx.h"

#include <algorithm>
#include <cmath>

#include "model/resource_manager.h"
#include "shell/picture_layer.h"

namespace {

constexpr const char16_t* kWaterClass = u"QM_WaterFX";
constexpr const char16_t* kCommonRes = u"common_res.dll";

// The refraction term h gives q = 2 / h - 1 and the "P2" term (sqrt(q) + q) / (q - 1). That term
// is finite for every h but three kinds: h = 0 (q infinite: the term's limit, 1, is taken), h = 1
// (q = 1 divides by zero: the term of h = 0.999 is taken) and h above 2 (the root of a negative q:
// q = 0 is taken, where the term meets h = 2). Every other h keeps the formula's result.
constexpr float kUnitWaterH = 0.999f;

float WaterRefractionTerm(float h) {
  if (!(h > 0.0f)) return 1.0f;
  float q = 2.0f / h - 1.0f;
  if (!std::isfinite(q)) return 1.0f;
  if (q < 0.0f) q = 0.0f;
  if (q == 1.0f) q = 2.0f / kUnitWaterH - 1.0f;
  return (static_cast<float>(std::sqrt(static_cast<double>(q))) + q) / (q - 1.0f);
}

}  // namespace

QM_WaterFX::QM_WaterFX() : bumpMap(QM_FileLink3::ConstructResource(kWaterBumpId, kCommonRes)) {
  speed.SetScale(0.02f, 0.0f);
  speed.Set(50);
  scaleFactor.Set(30);
  effectLink = QM_FileLink3::ConstructResource(kWaterEffectId, kCommonRes);
  BindDirection();
}

QM_WaterFX::QM_WaterFX(const QM_WaterFX& other)
    : QM_FX_Constructor(other),
      pFactor(other.pFactor),
      bumpScale(other.bumpScale),
      drift(other.drift),
      waveLength(other.waveLength),
      direction(other.direction),
      shadows(other.shadows),
      lightHeight(other.lightHeight),
      color(other.color),
      bumpMap(other.bumpMap) {
  BindDirection();
}

QM_WaterFX::~QM_WaterFX() { platform::SafeRelease(bumpTexture); }

void QM_WaterFX::BindDirection() {
  callbacks_.object = this;
  callbacks_.ownsObject = false;
  callbacks_.AddFunLightCtrl(&QM_WaterFX::OnDirectionChanged, &direction);  // runs once now
}

void QM_WaterFX::OnDirectionChanged(unsigned int angle) {
  const float theta = static_cast<float>(static_cast<int>(angle)) * 3.14159265f / 180.0f;
  D3DXMATRIX rz;
  D3DXMatrixRotationZ(&rz, theta);
  const D3DXVECTOR4 unit(1.0f, 0.0f, 0.0f, 0.0f);
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &unit, &rz);
  directionVector[0] = out.x;
  directionVector[1] = out.y;
  directionVector[2] = out.z;
  directionVector[3] = out.w;
}

bool QM_WaterFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kWaterClass, kVersion);
  ar.WriteUInt(pFactor.value);
  ar.WriteUInt(bumpScale.value);
  ar.WriteUInt(drift.value);
  ar.WriteUInt(waveLength.value);
  ar.WriteUInt(direction.value);
  ar.WriteUInt(shadows.value);
  ar.WriteUInt(lightHeight.value);
  ar.WriteUInt(color.value);
  if (QM_DocResManager* manager = CurrentDocResManager()) manager->CollectImage(bumpMap);
  WriteFileLink(ar, bumpMap);
  return QM_FX_Constructor::Save(ar);
}

bool QM_WaterFX::Load(QM_IOF_Virtual& ar, int) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  pFactor.Set(v);
  ar.ReadUInt(v);
  bumpScale.Set(v);
  ar.ReadUInt(v);
  drift.Set(v);
  ar.ReadUInt(v);
  waveLength.Set(v);
  ar.ReadUInt(direction.value);  // stored as it stands: the copy computes the vector
  ar.ReadUInt(v);
  shadows.Set(v);
  ar.ReadUInt(v);
  lightHeight.Set(v);
  ar.ReadUInt(color.value);
  ReadFileLink(ar, bumpMap);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

void QM_WaterFX::InitDevice(IDirect3DTexture9* maskTexture) {
  // A set without a texture at its frame index leaves the water without a bump map.
  platform::ComAssign(bumpTexture, CurrentFrameTexture(bumpMap));
  QM_FX_Constructor::InitDevice(maskTexture);
}

void QM_WaterFX::Update(float t) {
  QM_FX_Constructor::Update(t);
  const float a = speed.localTime * 0.5f * 9.0f;
  const float b = bumpScale.scaled;
  const double c = std::cos(static_cast<double>(a));
  const double s = std::sin(static_cast<double>(a));
  bumpTransform[0] = static_cast<float>(b * c);
  bumpTransform[1] = static_cast<float>(-b * s);
  bumpTransform[2] = static_cast<float>(b * s);
  bumpTransform[3] = static_cast<float>(b * c);
}

WaterShaderParams QM_WaterFX::ShaderParams() const {
  WaterShaderParams p{};
  std::copy(bumpTransform, bumpTransform + 4, p.bampTrans);
  const float h = pFactor.scaled;
  p.p1[0] = h - 1.0f;
  p.p1[1] = -1.0f;
  p.p1[2] = h - 1.0f;
  p.p2[0] = 1.0f;
  p.p2[1] = WaterRefractionTerm(h);
  p.p2[2] = 1.0f;
  p.time = speed.localTime * 2.0f;
  const float dx = directionVector[0];
  const float dy = directionVector[1];
  const float k1 = -0.5f / waveLength.scaled;  // waveLength is at least its offset, 0.001
  p.direction1[0] = dx * k1;
  p.direction1[1] = dy * k1;
  const float k2 = drift.scaled * -0.5f;
  p.direction2[0] = dx * k2;
  p.direction2[1] = dy * k2;
  p.shadows = shadows.scaled;
  D3DXVECTOR3 half(1.0f, 2.0f, lightHeight.scaled + 0.0f);
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &half);
  p.vhalf[0] = n.x;
  p.vhalf[1] = n.y;
  p.vhalf[2] = n.z;
  const COLORREF c = color.value;
  p.color[0] = static_cast<float>(c & 0xFF) / 255.0f;
  p.color[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  p.color[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  return p;
}

void QM_WaterFX::Render(QM_2D_Light* layer) {
  if (effect == nullptr) {
    ApplyAndDraw(layer);  // draws nothing; draws the scene through when it asked for it
    return;
  }
  const WaterShaderParams p = ShaderParams();
  effect->SetTexture("BumpMap", bumpTexture);
  effect->SetFloatArray("BampTrans", p.bampTrans, 4);
  effect->SetFloatArray("P1", p.p1, 3);
  effect->SetFloatArray("P2", p.p2, 3);
  effect->SetFloat("Time", p.time);
  effect->SetFloatArray("Direction1", p.direction1, 2);
  effect->SetFloatArray("Direction2", p.direction2, 2);
  effect->SetFloat("Shadows", p.shadows);
  effect->SetFloatArray("Vhalf", p.vhalf, 3);
  effect->SetFloatArray("Color", p.color, 3);
  ApplyAndDraw(layer);
}

QM_WaterFX* NewWaterWithMask(QM_DocResManager& manager, const vki_string& maskPath, std::vector<BYTE> maskBytes,
                             float pictureWidth, float pictureHeight) {
  auto* water = new QM_WaterFX;
  water->name = u"Water";
  // Corners top-left, bottom-left, top-right, bottom-right, as documents keep them.
  water->corners.corner1.value = D3DXVECTOR3(0.0f, pictureHeight, 0.0f);
  water->corners.corner2.value = D3DXVECTOR3(pictureWidth, 0.0f, 0.0f);
  water->corners.corner3.value = D3DXVECTOR3(pictureWidth, pictureHeight, 0.0f);
  EmbeddedFile& file = manager.Tables().snapshotImages[water->resourceKey];
  file.SetPath(maskPath);
  file.SetBytes(maskBytes.data(), maskBytes.size());
  return water;
}
