// The water-ring picture layer: the slide's picture seen through a rippling water surface on
// which drops fall at a set rate, refracting the picture, with highlights from one directional
// light. An orthographic camera looks straight down on the surface. In scene mode 1 the water
// refracts the whole rendered scene, objects included; otherwise only the picture, and the
// objects draw over it.
#pragma once

#include <memory>

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "model/media_param_t.h"
#include "model/scaled_param.h"
#include "shaderfx/layers/water_ring_grid.h"
#include "shell/picture_layer.h"

// The surface's settings as the layer's values give them.
float WaterWaveGain(unsigned value);
float WaterRowFactor(unsigned value);
float WaterDensity(unsigned value);
float WaterDropStrength(unsigned value);
// Below 50 from 0.9, from 50 up from 0.99; values past 105 would reach 1 and let the surface
// grow without end, so the factor stays at 0.9999 there.
float WaterDamping(unsigned value);
float WaterRefractionDepth(unsigned value);

class QM_WaterRingLight : public QM_2D_Light {
 public:
  static constexpr int kVersion = 2;
  // The eye the surface is seen from: the camera hangs 120 units above the water.
  static constexpr float kEyeHeight = 120.0f;

  QM_WaterRingLight();
  QM_WaterRingLight(const QM_WaterRingLight&) = delete;
  QM_WaterRingLight& operator=(const QM_WaterRingLight&) = delete;
  ~QM_WaterRingLight() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // Version 2 and later carry the nine settings; every version the scene mode and the base.
  bool Load(QM_IOF_Virtual& ar, int version);

  void DrawQuadRange(const IndexedMeshView& mesh, ID3DXEffect** effect, UINT firstQuad, UINT quadCount) override;
  void DrawMeshInstances(const InstancedMesh& mesh) override;
  void DrawSpriteArray(const SpriteArraySource& sprites) override;
  void DrawMeshInstancesTwoSided(const InstancedMesh& mesh) override;
  void CreateDeviceObjects() override;
  void SetRenderStates() override;
  void ReleaseDeviceObjects() override;
  void DrawBorders(bool skip) override;
  void RenderPicture(bool keepTarget) override;
  void Update(float time) override;
  void Layout(const TexQuad& placement) override;
  void SetPicPos(int mode) override;
  void DrawColorQuad(const TexturedQuad* quad) override;
  void DrawTexturedQuad(const TexturedQuad& quad) override;
  bool GetCoverRects(CoverRectList& rects) override;
  void BeginOffscreen() override;
  RenderTargetPair& EndOffscreen(bool clear) override;
  bool NeedsSceneTexture() override { return sceneMode.value == 1; }

  // The surface sized from the settings and the picture's aspect, with one drop.
  void ResizeSurface();
  // The surface drawn with the texture given, refracting it.
  void DrawWater(IDirect3DTexture9* texture);

  WaterRingGrid& Surface() { return *surface_; }
  const D3DXMATRIX& Projection() const { return projection_; }
  const D3DXMATRIX& View() const { return view_; }
  float LastDropTime() const { return lastDropTime_; }

  MediaParamT<int> sceneMode{0};
  MediaParamT<unsigned int> waveGain{0};
  MediaParamT<unsigned int> rowDensity{0};
  MediaParamT<unsigned int> density{0};
  MediaParamT<unsigned int> dropStrength{50};
  MediaParamT<unsigned int> damping{50};
  MediaParamT<unsigned int> refractionDepth{20};
  UINTSclaleTo<float> dropRate{30, 0.016666668f, 0.0f};
  UINTSclaleTo<float> highlight{90, 0.01f, 0.0f};
  UINTSclaleTo<float> shininess{50, 0.79999995f, 0.0f};
  float lightDirection[4] = {0.5f, 1.0f, -1.0f, 0.0f};
  float lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

 private:
  // Light 0 and the material.
  void SetLightAndMaterial();
  // The picture's aspect (height / width), 1 for a picture without a size.
  float PictureAspect() const;

  std::unique_ptr<WaterRingGrid> surface_;
  D3DXMATRIX world_;
  D3DXMATRIX view_;
  D3DXMATRIX camera_;
  D3DXMATRIX projection_;
  float lastDropTime_ = 0.0f;
  int modeBeforeOffscreen_ = kPicPosFit;
};

// Enters the water-ring layer into the picture-layer registry.
void RegisterWaterRingLayerReaders();
