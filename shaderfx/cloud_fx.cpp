/*
 * Draws a cloud picture, tinted and drifting, over a masked rectangle by way of a shader effect.
 * InitDevice fetches the cloud textures and builds the grid, UpdateGeometry turns the corners into
 * vertices and a mask placement, and Render hands these to the effect with the colours, the plane
 * and the drift of the moment. Save and Load have to keep one field order, because values are read
 * back by position.
 */
#include "shaderfx/cloud_fx.h"

#include "model/archive.h"
#include "model/record_io.h"
#include "model/resource_manager.h"
#include "shell/layer_meshes.h"
#include "shell/picture_layer.h"

namespace {

constexpr const char16_t* kCloudClass = u"QM_CloudFX";

}  // namespace

// ---- the plane ----

void CloudTransformParam::Load(QM_IOF_Virtual& ar) {
  ReadNotifiedUInt(ar, planeFactor);
  ReadNotifiedUInt(ar, planeHeight);
  ReadNotifiedUInt(ar, textureShift);
  ar.ReadInt(flip.value);
  ReadNotifiedUInt(ar, reserved1);
  ReadNotifiedUInt(ar, reserved2);
}

void CloudTransformParam::Save(QM_IOF_Virtual& ar) const {
  ar.WriteUInt(planeFactor.value);
  ar.WriteUInt(planeHeight.value);
  ar.WriteUInt(textureShift.value);
  ar.WriteLong(flip.value);
  ar.WriteUInt(reserved1.value);
  ar.WriteUInt(reserved2.value);
}

// A flip pairs the scale -1 with the offset 1, so v becomes 1 - v and 0.25 turns into 0.75;
// without the offset it would run from 0 down to -1.
void CloudTransformParam::TexShift(float out[4]) const {
  const bool flipped = flip.value != 0;
  out[0] = 1.0f;
  out[1] = flipped ? -1.0f : 1.0f;
  out[2] = -textureShift.scaled;
  out[3] = flipped ? 1.0f : 0.0f;
}

void CloudTransformParam::SetParams(ID3DXEffect* effect) const {
  const float p = planeFactor.scaled;  // at least 1
  const float q = planeHeight.scaled;
  // With p at least 1 both divisions are defined and PX_Transform stays below 1. A factor of 2 and
  // a height of 1 give 0.5, 1.5 and 1.
  effect->SetFloat("PX_Transform", (p - 1.0f) / p);
  effect->SetFloat("PY_TransformH", q / p + 1.0f);
  effect->SetFloat("PY_TransformZ", q);
  float shift[4];
  TexShift(shift);
  effect->SetFloatArray("tex_shift", shift, 4);
}

// ---- the cloud effect ----

QM_CloudFX::QM_CloudFX() {
  speed.SetScale(0.001f, 0.0f);
  scaleFactor.SetScale(0.008f, 0.0f);
}

bool QM_CloudFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kCloudClass, kVersion);
  ar.WriteUInt(colour1.value);
  ar.WriteUInt(colour2.value);
  QM_DocResManager* manager = CurrentDocResManager();
  for (QM_ImageFileLink* link : {&cloudPicture, &secondPicture}) {
    if (manager != nullptr) manager->CollectImage(*link);
    WriteFileLink(ar, *link);
  }
  ar.WriteUInt(threshold.value);
  ar.WriteUInt(density.value);
  plane.Save(ar);
  return QM_DirectionBased::Save(ar);
}

bool QM_CloudFX::Load(QM_IOF_Virtual& ar, int) {
  ar.ReadUInt(colour1.value);
  ar.ReadUInt(colour2.value);
  ReadFileLink(ar, cloudPicture);
  ReadFileLink(ar, secondPicture);
  ReadNotifiedUInt(ar, threshold);
  ReadNotifiedUInt(ar, density);
  plane.Load(ar);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_DirectionBased::Load(ar, header.version);
}

void QM_CloudFX::InitDevice(IDirect3DTexture9* maskTexture) {
  QM_DocResManager* manager = CurrentDocResManager();
  // Without a manager or a texture set cloudTextures stays as it was; Render tests the texture
  // again before drawing.
  if (const TextureSet* set = manager != nullptr ? manager->GetTextures(cloudPicture) : nullptr) cloudTextures = *set;
  QM_FX_Constructor::InitDevice(maskTexture);
  BuildGrid();
}

bool QM_CloudFX::MaskPlacement(float w, float h, float out[4]) const {
  // The negated comparisons refuse a NaN size as well as zero and negative ones.
  if (!(w > 0.0f) || !(h > 0.0f)) return false;
  const D3DXVECTOR3& c0 = corners.Corner(0).value;
  const D3DXVECTOR3& c2 = corners.Corner(2).value;
  const D3DXVECTOR3& c3 = corners.Corner(3).value;
  // Corner 2 lies across from corner 0 and corner 3 below corner 2, as the texture coordinates in
  // UpdateGeometry show. A left edge of 480 and a right edge of 1440 on a width of 1920 give 0.5
  // and 0.25.
  out[0] = (c2.x - c0.x) / w;
  out[1] = c0.x / w;
  out[2] = (c3.y - c2.y) / h;
  out[3] = c0.y / h;
  return true;
}

void QM_CloudFX::UpdateGeometry() {
  if (grid.vertexBuffer == nullptr) return;
  const ScreenBlock* screen = GetScreenBlock();
  if (screen == nullptr) return;
  MaskPlacement(static_cast<float>(screen->width), static_cast<float>(screen->height), maskPlacement);
  const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
  XyzTexVertex v[4];
  for (int k = 0; k < 4; ++k) {
    const D3DXVECTOR3& c = corners.Corner(k).value;
    v[k] = XyzTexVertex{c.x, c.y, c.z, uv[k][0], uv[k][1]};
  }
  grid.SetCorners(v[0], v[1], v[2], v[3]);
}

void QM_CloudFX::Velocity(float out[2]) const {
  // This is the whole distance drifted so far, not a rate: direction (0.6, 0.8) at local time 10
  // gives (-6, -8).
  const float t = speed.localTime;
  out[0] = -(directionVector.x * t);
  out[1] = -(directionVector.y * t);
}

void QM_CloudFX::Render(QM_2D_Light* layer) {
  if (!ReadyToDraw(layer)) return;
  IDirect3DTexture9* clouds = cloudTextures.CurrentTexture();
  if (fullScreen.value != 0) layer->DrawScenePassThrough();  // the clouds go over the scene
  // Tested only after the pass-through, so a full-screen effect that has no clouds still shows the
  // scene.
  if (clouds == nullptr) return;
  effect->SetTexture("Mask", *GetMask());
  effect->SetTexture("Background", clouds);
  const float a = static_cast<float>(layer->PictureWidth()) / static_cast<float>(layer->PictureHeight());
  const float s = SafeScale();
  // Only the horizontal scale carries the aspect ratio: a picture of 1600 x 800 with a scale of 2
  // gives {1, 0.5}.
  const float scale[2] = {a / s, 1.0f / s};
  effect->SetFloatArray("Scale", scale, 2);
  effect->SetFloat("Threshold", threshold.scaled);
  effect->SetFloat("Density", density.scaled);
  float k[3];
  FxColour(colour1.value, k);
  effect->SetFloatArray("ColorK1", k, 3);
  FxColour(colour2.value, k);
  effect->SetFloatArray("ColorK2", k, 3);
  float velocity[2];
  Velocity(velocity);
  effect->SetFloatArray("Velocity", velocity, 2);
  effect->SetFloatArray("mask_tex_shift", maskPlacement, 4);
  plane.SetParams(effect);
  DrawEffect(layer);
}
