// The live object of a VKI particle system: it owns the clone of the document object, forwards
// its update and drawing to it, and holds the draw batches the clone writes its quads into.
#pragma once

#include <vector>

#include "d3dx9/d3dx9effect.h"
#include "engine/quad_mesh.h"
#include "model/ab_obj.h"
#include "model/resource_records.h"
#include "model/value_types.h"

class VKI_ParticleSystemCtrl;

// Quads one batch holds at most; the particles beyond are not drawn. Far above any system a
// document describes, it bounds the memory a hostile emission count can claim.
inline constexpr unsigned int kMaxBatchQuads = 1u << 20;

// The colour of a particle quad: the colour's red, green and blue, and its alpha byte times
// the factor; each channel saturates to 0..255 and rounds (x * 255 + 0.5, truncated). A NaN
// factor gives alpha 0. All four vertices get the colour.
D3DCOLOR ParticleQuadColor(const SmartColorAlpha& colour, float factor);
// The same rule for one colour and many factors, its red, green and blue taken once.
class ParticleQuadColour {
 public:
  explicit ParticleQuadColour(const SmartColorAlpha& colour);
  D3DCOLOR operator()(float factor) const;

 private:
  D3DCOLOR rgb_;
  float alpha_;
};
void FillQuadColor(const SmartColorAlpha& colour, PCTQuad& quad, float factor);

class VKI_ParticleSystemMech : public QM_ABObj {
 public:
  // Takes ownership of the clone; binds it (InitRenderObject) and restarts it (Reset).
  explicit VKI_ParticleSystemMech(VKI_ParticleSystemCtrl* clone);
  ~VKI_ParticleSystemMech() override;

  void Render(QM_2D_Light* layer) override;
  // True when the appearance's glow is drawn screen-blended over the scene (glow mode 2 and
  // above, which draw alike).
  bool NeedsSceneTexture() override;
  void Update(float t) override;
  void Reserved6(int, unsigned int) override {}
  void UpdateScreenLayout() override {}
  int GetObjectKind() override;
  bool HitTest(int, int) override { return false; }

  // Sizes the batch list (and the quad counts) to n batches.
  void SetBatchCount(std::size_t n);
  // Room for n quads in batch b (buffers only grow), its base texture coordinates and its quad
  // count n. Nothing for a batch that does not exist. A writer that writes quads [0, written)
  // whole, texture coordinates included, has the base coordinates written only past them.
  void PrepareBatch(BYTE b, unsigned int n, const FrameTextureSet* set, unsigned int written = 0);
  // The base texture coordinates of every quad of the batch's capacity from quad `first` on,
  // with the appearance's flips; the set's extents (1 without a set).
  void SetBatchTexCoords(BYTE b, const FrameTextureSet* set, unsigned int first = 0);
  // The base texture coordinates of the four vertices of a quad, as SetBatchTexCoords writes them.
  struct QuadTexCoords {
    float u[4], v[4];
  };
  QuadTexCoords BaseTexCoords(const FrameTextureSet* set) const;
  // Draws the batch's quads with the effect's passes; "wvpMatrix" := W x V x P of the current
  // render context. With no technique the effect's current one is drawn.
  void DrawBatch(ID3DXEffect* fx, const char* technique, BYTE b);
  // FillQuadColor with the appearance colour of the control.
  void FillQuadColor(PCTQuad& quad, float factor) const;

  bool HasBatch(BYTE b) const { return b < batches.size(); }

  VKI_ParticleSystemCtrl* control = nullptr;
  std::vector<PCTSpriteArray> batches;
  std::vector<unsigned int> quadCounts;
};
