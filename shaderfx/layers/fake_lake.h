// The lake picture layer: the lower part of the slide's picture becomes a lake that mirrors the
// strip just above its shore, shimmering through a slowly turning ripple bump map, under a tint
// of the lake colour that thickens towards the viewer and a soft strip that hides the shore
// line. Drawn with the fixed-function pipeline only: bump environment mapping on stage 0
// perturbs the lookup of a square copy of the picture on stage 1.
//
// The ripple map is the picture the document keeps under the layer's key in its snapshot
// table, a PNG whose red and green carry du and dv biased by 128 ((c - 128) / 127). A document
// without one gets a map built from the program's grey noise picture, so a lake always ripples.
#pragma once

#include <array>
#include <vector>

#include "d3d9/d3d9.h"
#include "model/resource_records.h"
#include "model/scaled_param.h"
#include "model/value_types.h"
#include "shell/picture_layer.h"

// The program's grey noise picture the ripple map is built from.
inline constexpr int kLakeNoisePictureId = 2;

// A vertex of the mirrored band: position, ripple-map coordinates, picture coordinates.
struct LakeBandVertex {  // FVF XYZ | TEX2
  float x, y, z;
  float ru, rv;
  float pu, pv;
};
static_assert(sizeof(LakeBandVertex) == 28);
inline constexpr DWORD kFvfLakeBand = D3DFVF_XYZ | D3DFVF_TEX2;

class FakeLake2D : public QM_2D_Light {
 public:
  static constexpr int kVersion = 2;

  FakeLake2D();
  FakeLake2D(const FakeLake2D&) = delete;
  FakeLake2D& operator=(const FakeLake2D&) = delete;
  ~FakeLake2D() override;

  // Header "FakeLake2D" version 2, the fields, then the picture layer's part. The current
  // ripple map goes into the document's snapshot table first, unless the table already holds
  // a picture under the key.
  bool Save(QM_IOF_Virtual& ar) override;
  // Version 2 and later carry the ten settings; every version carries the key and the base.
  bool Load(QM_IOF_Virtual& ar, int version);

  void DrawGridMesh(LayerGridObject& grid, int a, int b) override;
  void CreateDeviceObjects() override;
  void SetRenderStates() override;
  void RenderPicture(bool keepTarget) override;
  void Update(float time) override;
  bool GetCoverRects(CoverRectList& rects) override;
  void ReloadPicture() override;

  // The band, the tint quads and the picture coordinates from the picture size and the lake
  // height.
  void UpdateGeometry();
  // Builds the ripple map from the noise picture when the map is no longer pending.
  void BuildRippleMap();
  // Stage 0 the ripple map with the bump matrix, stage 1 the picture copy.
  void SetBumpStates();

  // The lake band of a pw x ph picture whose lower fraction hz is water.
  static QuadRect LakeRect(float pw, float ph, float hz);
  // The soft strip reaching n pixels up from the shore line (a negative height); a lake of
  // no height has an empty strip.
  static QuadRect ShoreStripRect(float pw, float ph, float hz, unsigned n);
  // The bump matrix (m00, m01, m10, m11) at the ripple clock's local time.
  static std::array<float, 4> BumpMatrixAt(float localTime);

  const std::array<LakeBandVertex, 6>& BandVertices() const { return bandVertices_; }
  const std::array<float, 4>& BumpMatrix() const { return bumpMatrix_; }
  IDirect3DTexture9* RippleMap() const { return rippleMap_; }
  IDirect3DTexture9* PictureCopy() const { return pictureCopy_.info.texture; }
  const TexturedQuad& LakeTint() const { return lakeTint_; }
  const TexturedQuad& ShoreStrip() const { return shoreStrip_; }

  MediaSpeedParam rippleClock;
  UINTSclaleTo<float> rippleExtent{100, 0.01f, 0.0f};
  UINTSclaleTo<float> lakeHeight{25, -0.005f, 0.5f};
  UINTSclaleTo<float> rippleFlatness{100, 0.01f, 0.0f};
  UINTSclaleTo<float> tintOpacity{31, 0.008f, 0.0f};
  UINTSclaleTo<float> horizonFade{58, 0.01f, 0.0f};
  MediaParamT<unsigned int> rippleAmplitude{25};
  MediaParamT<unsigned int> shoreStrip{7};
  MediaParamT<int> copySize{1};
  SmartCOLORREF lakeColour{0x408000};
  ResourceKey rippleKey;

 private:
  // The ripple map made from the noise picture (kept absent when anything fails).
  void MakeRippleMapFromNoise();
  // The band's vertices into its buffer.
  void WriteBand();

  PictureMesh pictureCopy_;
  TexturedQuad lakeTint_;
  TexturedQuad shoreStrip_;
  std::array<float, 4> bumpMatrix_{0.0f, 0.0f, 0.0f, 0.0f};
  TexturedQuad band_;
  std::array<LakeBandVertex, 6> bandVertices_{};
  IDirect3DTexture9* rippleMap_ = nullptr;
  BYTE mapPending_ = 1;
};

// The ripple map of a snapshot picture: a V8U8 texture of its size whose U is red - 128 and V
// green - 128 (-128 read as -127), so du = (R - 128) / 127 and dv = (G - 128) / 127. Null
// when the picture cannot be read.
IDirect3DTexture9* DecodeRippleSnapshot(IDirect3DTexture9* picture);
// The PNG of a V8U8 ripple map in the snapshot form (red U + 128, green V + 128, blue and
// alpha 255); empty when the map cannot be read.
std::vector<BYTE> EncodeRippleSnapshot(IDirect3DTexture9* rippleMap);

// Enters the lake layer into the picture-layer registry.
void RegisterLakeLayerReaders();
