/*
 * Draws an animated fire on a grid over the effect's rectangle, from a pattern texture, a noise
 * texture and two colours. InitDevice takes the textures and builds the grid, CornerVertices lays
 * the pattern across it, and ShaderParams turns the settings, the clock and the timeline value
 * into shader numbers. Render sends the matrices and textures through SetTransformParams, then the
 * remaining values, and draws. The object holds its own references to both textures, so each copy
 * has to take references and the destructor gives them back.
 */
#include "shaderfx/fire_fx.h"

#include <cmath>

#include "model/record_io.h"
#include "model/resource_manager.h"
#include "model/timing.h"
#include "shell/layer_meshes.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"

namespace {

constexpr const char16_t* kFireClass = u"QM_FireFX";
constexpr const char16_t* kCommonRes = u"common_res.dll";


// A COLORREF keeps red in its lowest byte, so 0x000080FF gives 1, about 0.502 and 0.
void Channels(COLORREF c, float out[3]) {
  out[0] = static_cast<float>(c & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
}

}  // namespace

QM_FireFX::QM_FireFX()
    : patternMap(QM_FileLink3::ConstructResource(kFirePatternId, kCommonRes)),
      noiseMap(QM_FileLink3::ConstructResource(kFireNoiseId, kCommonRes)) {
  speed.SetScale(0.02f, 0.0f);
  // At the scale of 0.02 set above, 50 stands for a speed of 1.
  speed.Set(50);
  effectLink = QM_FileLink3::ConstructResource(kFireEffectId, kCommonRes);
}

QM_FireFX::QM_FireFX(const QM_FireFX& other)
    : QM_FX_Constructor(other),
      color1(other.color1),
      color0(other.color0),
      spare(other.spare),
      patternMap(other.patternMap),
      noiseMap(other.noiseMap),
      density(other.density),
      brightness(other.brightness),
      textureScale(other.textureScale),
      patternTexture(other.patternTexture),
      noiseTexture(other.noiseTexture) {
  // The initialisers copied bare pointers. Without a reference for this copy, both destructors
  // would release the same one.
  if (patternTexture != nullptr) patternTexture->AddRef();
  if (noiseTexture != nullptr) noiseTexture->AddRef();
}

QM_FireFX& QM_FireFX::operator=(const QM_FireFX& other) {
  if (this == &other) return *this;
  // The base settings are assigned one by one and not through the base operator, so the effect,
  // the grid and the timing of the target are not assigned here. UpdateGeometry is not called
  // either; the grid's vertices need it to follow the new corners and texture scale.
  speed = other.speed;
  fullScreen.value = other.fullScreen.value;
  effectLink = other.effectLink;
  scaleFactor = other.scaleFactor;
  for (int k = 0; k < 4; ++k) corners.Corner(k).value = other.corners.Corner(k).value;
  reservedInt.value = other.reservedInt.value;
  phase = other.phase;
  color1.value = other.color1.value;
  color0.value = other.color0.value;
  spare.value = other.spare.value;
  patternMap = other.patternMap;
  noiseMap = other.noiseMap;
  density = other.density;
  brightness = other.brightness;
  textureScale = other.textureScale;
  platform::ComAssign(patternTexture, other.patternTexture);
  platform::ComAssign(noiseTexture, other.noiseTexture);
  return *this;
}

QM_FireFX::~QM_FireFX() {
  platform::SafeRelease(patternTexture);
  platform::SafeRelease(noiseTexture);
}

bool QM_FireFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kFireClass, kVersion);
  ar.WriteUInt(color1.value);
  ar.WriteUInt(color0.value);
  ar.WriteLong(spare.value);
  QM_DocResManager* manager = CurrentDocResManager();
  if (manager != nullptr) manager->CollectImage(patternMap);
  WriteFileLink(ar, patternMap);
  if (manager != nullptr) manager->CollectImage(noiseMap);
  WriteFileLink(ar, noiseMap);
  ar.WriteUInt(density.value);
  ar.WriteUInt(brightness.value);
  ar.WriteUInt(textureScale.value);
  return QM_FX_Constructor::Save(ar);
}

bool QM_FireFX::Load(QM_IOF_Virtual& ar, int version) {
  // A version 1 record has none of these fields, so the object keeps the values it had and only
  // the base part is read. Version 2 also holds the corners in front and an integer after the
  // links; both must be read there, or every later value would come from the wrong place. Save
  // writes neither here.
  if (version > 1) {
    if (version == 2) ReadMediaQuad(ar, corners);
    ar.ReadUInt(color1.value);
    ar.ReadUInt(color0.value);
    ar.ReadInt(spare.value);
    ReadFileLink(ar, patternMap);
    ReadFileLink(ar, noiseMap);
    if (version == 2) ar.ReadInt(reservedInt.value);
    unsigned int v = 0;
    ar.ReadUInt(v);
    density.Set(v);
    ar.ReadUInt(v);
    brightness.Set(v);
    ar.ReadUInt(v);
    textureScale.Set(v);
  }
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FX_Constructor::Load(ar, header.version);
}

void QM_FireFX::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_FX_Constructor::InitDevice(maskTexture);
  platform::ComAssign(patternTexture, CurrentFrameTexture(patternMap));
  platform::ComAssign(noiseTexture, CurrentFrameTexture(noiseMap));
  // The grid must be built before UpdateGeometry, which returns at once while there is no vertex
  // buffer.
  grid.Build(kFireGridCells, kFireGridCells);
  UpdateGeometry();
}

std::array<XyzTexVertex, 4> QM_FireFX::CornerVertices() const {
  const float s = textureScale.scaled;
  // The scale divides the horizontal span only: 2 shows half the pattern's width and 0.5 runs u up
  // to 2. Negative, infinite and NaN scales also fall back to 1, which keeps bad coordinates out
  // of the vertices.
  const float k = std::isfinite(s) && s > 0.0f ? 1.0f / s : 1.0f;  // a scale of 0 counts as 1
  const float u[4] = {0.0f, 0.0f, k, k};
  const float v[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  std::array<XyzTexVertex, 4> out{};
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3& c = corners.Corner(i).value;
    out[i] = XyzTexVertex{c.x, c.y, c.z, u[i], v[i]};
  }
  return out;
}

void QM_FireFX::UpdateGeometry() {
  if (grid.vertexBuffer == nullptr) return;
  const std::array<XyzTexVertex, 4> c = CornerVertices();
  grid.SetCorners(c[0], c[1], c[2], c[3]);
}

FireShaderParams QM_FireFX::ShaderParams(float v) const {
  FireShaderParams p{};
  float c0[3];
  float c1[3];
  Channels(color0.value, c0);
  Channels(color1.value, c1);
  for (int i = 0; i < 3; ++i) {
    // The colours go over as a start and a difference, so K1 + x * K2 runs from color0 at x = 0 to
    // color1 at x = 1. A difference may be negative: red from 1.0 to 0.2 gives -0.8.
    p.colorK1[i] = c0[i];
    p.colorK2[i] = c1[i] - c0[i];
  }
  // Brightness follows the square of the timeline value, so halfway it has a quarter of its
  // strength. Density runs in a straight line from -1 at v = 0 to its full setting at v = 1; a
  // setting of 0.6 gives -0.2 at 0.5.
  p.brightness = brightness.scaled * v * v;
  p.density = v * (density.scaled + 1.0f) - 1.0f;
  const float t = speed.localTime;
  // Three offsets grow at different rates, so they do not move in step: local time 2 gives 2.6,
  // 4.2 and 4.6. Their first components stay 0 from the initialiser.
  p.c11[1] = 1.3f * t;
  p.c12[1] = 2.1f * t;
  p.c13[1] = 2.3f * t;
  return p;
}

void QM_FireFX::SetTransformParams(const QM_Frame& meshFrame) {
  if (effect == nullptr) return;
  // Without a render context the matrices are skipped, and the effect keeps whatever it was given
  // last.
  if (RenderContext* rc = CurrentRenderContext()) {
    D3DXMATRIX world;
    rc->WorldMatrix(&world, &meshFrame.local);
    D3DXMATRIX viewProj;
    D3DXMatrixMultiply(&viewProj, &rc->view, &rc->projection);
    D3DXMATRIX wvp;
    // D3DX multiplies row vectors from the left, so the order is world, then view, then
    // projection; swapping the factors would give another transform.
    D3DXMatrixMultiply(&wvp, &world, &viewProj);
    effect->SetMatrix("WorldViewProj", &wvp);
    effect->SetMatrix("ViewProj", &viewProj);
  }
  effect->SetTexture("Noise", noiseTexture);
  effect->SetTexture("Pattern", patternTexture);
  // The argument does not matter here, since the three offsets depend on the clock and not on the
  // timeline value.
  const FireShaderParams p = ShaderParams(1.0f);
  effect->SetFloatArray("c11", p.c11, 2);
  effect->SetFloatArray("c12", p.c12, 2);
  effect->SetFloatArray("c13", p.c13, 2);
}

void QM_FireFX::Render(QM_2D_Light* layer) {
  if (layer == nullptr) return;
  // The fire covers only its rectangle: a fire that asked for the scene draws it through first.
  if (NeedsSceneTexture() != 0) layer->DrawScenePassThrough();
  // Tested after the pass-through, so a missing effect loses the fire but not the scene.
  if (effect == nullptr) return;
  SetTransformParams(grid);
  const FireShaderParams p = ShaderParams(timing.CurrentValue());
  effect->SetFloatArray("ColorK1", p.colorK1, 3);
  effect->SetFloatArray("ColorK2", p.colorK2, 3);
  // Stays at 1 in both directions when there is no render context to ask.
  float pixelScale[2] = {1.0f, 1.0f};
  if (RenderContext* rc = CurrentRenderContext()) rc->PixelScale(pixelScale);
  effect->SetFloatArray("bg_scale_factor", pixelScale, 2);
  effect->SetTexture("Mask", *GetMask());
  effect->SetTexture("Background", *layer->SceneTexture());
  effect->SetFloat("Brightness", p.brightness);
  effect->SetFloat("Density", p.density);
  effect->SetTechnique("Main");
  if (grid.vertexBuffer != nullptr && grid.indexBuffer != nullptr) layer->DrawMeshWithEffect(ViewOfGrid(grid), &effect);
}
