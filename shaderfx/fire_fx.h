// The fire effect: an 8 x 8 grid of flames over the effect's own rectangle, drawn in world space
// with a noise and a flame picture scrolled at three rates. The flame picture layer embeds one
// and draws its own mesh with the technique "AsEffect".
#pragma once

#include <array>

#include "model/file_link.h"
#include "model/value_types.h"
#include "shaderfx/fx_constructor.h"

// Resource ids of the fire's effect, flame picture and noise picture.
inline constexpr int kFireEffectId = 92;
inline constexpr int kFirePatternId = 93;
inline constexpr int kFireNoiseId = 8;
inline constexpr int kFireGridCells = 8;

// The values Render gives the fire's effect besides its matrices and textures.
struct FireShaderParams {
  float colorK1[3];
  float colorK2[3];
  float brightness;
  float density;
  float c11[2];
  float c12[2];
  float c13[2];
};

class QM_FireFX : public QM_FX_Constructor {
 public:
  static constexpr int kVersion = 3;

  QM_FireFX();
  QM_FireFX(const QM_FireFX& other);
  QM_FireFX& operator=(const QM_FireFX& other);
  ~QM_FireFX() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void UpdateGeometry() override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_FireFX(*this); }

  // The four corner vertices of the grid: positions as the corners hold them (pixels), u from
  // 0 to 1 / textureScale left to right, v from 0 to 1 top to bottom.
  std::array<XyzTexVertex, 4> CornerVertices() const;
  // The matrices, textures and scroll offsets for drawing the mesh given.
  void SetTransformParams(const QM_Frame& meshFrame);
  // The colour, weight and scroll values of the current state with timeline value v.
  FireShaderParams ShaderParams(float v) const;

  SmartCOLORREF color1{0x00FFFF};
  SmartCOLORREF color0{0x0000FF};
  MediaParamT<int> spare{0};
  QM_ImageFileLink patternMap;
  QM_ImageFileLink noiseMap;
  UINTSclaleTo<float> density{100, 0.01f, -1.0f};
  UINTSclaleTo<float> brightness{15, 0.02f, 0.0f};
  UINTSclaleTo<float> textureScale{100, 0.01f, 0.0f};
  IDirect3DTexture9* patternTexture = nullptr;
  IDirect3DTexture9* noiseTexture = nullptr;
};
