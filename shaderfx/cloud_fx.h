// The cloud effect: clouds from a tiling cloud picture drifting along the effect's direction
// over the masked part of a slide, tinted between two colours, shaped by a threshold and a
// density, and laid on a plane seen in perspective.
#pragma once

#include "model/file_link.h"
#include "model/resource_records.h"
#include "model/value_types.h"
#include "shaderfx/geometric_bases.h"

// Our cloud effect and its tiling cloud picture (documents supply their own links).
inline constexpr int kCloudEffectId = 265;
inline constexpr int kCloudPictureId = 270;

// The plane the cloud picture lies on: its perspective factor (at least 1), its height, the
// picture's shift along the plane and whether it is flipped, and two settings kept with the
// record that nothing draws with.
class CloudTransformParam {
 public:
  CloudTransformParam() = default;
  CloudTransformParam(const CloudTransformParam&) = default;
  CloudTransformParam& operator=(const CloudTransformParam&) = default;

  // The six values in member order: uint32, uint32, uint32, int32, uint32, uint32.
  void Load(QM_IOF_Virtual& ar);
  void Save(QM_IOF_Virtual& ar) const;
  // "PX_Transform", "PY_TransformH", "PY_TransformZ" and "tex_shift".
  void SetParams(ID3DXEffect* effect) const;
  // "tex_shift": {1, 1, -R, 0}, flipped {1, -1, -R, 1} for any non-zero flip.
  void TexShift(float out[4]) const;

  UINTSclaleTo<float> planeFactor{0, 0.02f, 1.0f};
  UINTSclaleTo<float> planeHeight{0, 0.25f, 0.0f};
  UINTSclaleTo<float> textureShift{0, 0.01f, 0.0f};
  MediaParamT<int> flip{0};
  UINTSclaleTo<float> reserved1{0, 0.1f, 1.0f};
  UINTSclaleTo<float> reserved2{0, 0.01f, 0.0f};
};

class QM_CloudFX : public QM_DirectionBased {
 public:
  static constexpr int kVersion = 1;

  QM_CloudFX();
  // Settings copied (views recomputed); the texture sets shared with raised references.
  QM_CloudFX(const QM_CloudFX& other) = default;
  ~QM_CloudFX() override = default;

  // The colours, both picture links (handed to the resource manager), threshold, density, the
  // plane, then the direction part.
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  // The cloud picture's textures, the effect and mask, then the grid.
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  // The grid over the corners with texture coordinates 0 to 1 across the rectangle, and the
  // rectangle's placement on the picture for the mask.
  void UpdateGeometry() override;
  // Without a cloud texture nothing is drawn (the scene drawn through when it was asked for).
  // With the full-screen flag the clouds cover the whole picture, over the scene drawn
  // through first: the effect samples its cloud picture, not the scene.
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_CloudFX(*this); }

  // "Velocity": minus the direction times the local time.
  void Velocity(float out[2]) const;
  // The rectangle's width, left edge, height and top edge as fractions of a picture of w x h;
  // false (nothing changed) without a size.
  bool MaskPlacement(float w, float h, float out[4]) const;

  SmartCOLORREF colour1{0};
  SmartCOLORREF colour2{0};
  QM_ImageFileLink cloudPicture;
  QM_ImageFileLink secondPicture;
  UINTSclaleTo<float> threshold{0, 0.02f, 1.0f};
  UINTSclaleTo<float> density{0, 0.02f, 0.0f};
  CloudTransformParam plane;
  TextureSet cloudTextures;
  TextureSet secondTextures;
  float maskPlacement[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
