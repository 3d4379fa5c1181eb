// The live object of every particle generator: it owns the generator's clone, forwards update,
// drawing and hit tests to it, and holds the layers of coloured quads the clone writes its
// particles into, with the screen rectangle of every quad. Also the quad builders and the
// colour of a particle quad.
#pragma once

#include <vector>

#include "engine/generator_particle.h"
#include "engine/quad_mesh.h"
#include "model/ab_obj.h"
#include "model/media_geometry.h"
#include "model/value_types.h"

class QM_ParticleGenerator;

// Quads one layer holds at most; a larger request is cut to it.
inline constexpr unsigned int kMaxLayerQuads = 1u << 20;

// The colour of a particle quad: red, green and blue of the colour, alpha = opacity x factor x
// the colour's alpha byte / 255; each turned into a byte (>= 1 gives 255, <= 0 or NaN gives 0,
// else x 255 + 0.5 truncated).
D3DCOLOR GeneratorQuadColor(const SmartColorAlpha& colour, float opacity, float factor);
// The colour's red, green and blue with its alpha byte, as a D3DCOLOR.
D3DCOLOR ColorAlphaToD3D(const SmartColorAlpha& colour);

// Quad builders; the colours become 0xFFFFFFFF unless stated.
PCTQuad& SetQuadCentered(PCTQuad& q, float x, float y, float z, float w, float h);
PCTQuad& SetQuadFromCorner(PCTQuad& q, float x, float y, float z, float w, float h);
PCTQuad& SetQuadFromAxes(PCTQuad& q, float cx, float cy, float cz, float ax, float ay, float az, float bx, float by,
                         float bz, float s);
// A band from p to p + d, w0 wide at the start and w1 at the end; texture coordinates and
// colours are left as they are. A length of 0 (or NaN) gives a band of width 0.
PCTQuad& SetQuadAlongSegment(PCTQuad& q, float px, float py, float pz, float dx, float dy, float dz, float w0,
                             float w1, float len);
// Corners 1, 0, 3, 2 of the quad as vertices 0 to 3.
PCTQuad& SetQuadFromMediaQuad(const MediaQuad& m, PCTQuad& q);

class QM_ParticlesObj : public QM_ABObj {
 public:
  // Takes ownership of the clone and binds it (InitRenderObject).
  explicit QM_ParticlesObj(QM_ParticleGenerator* clone);
  ~QM_ParticlesObj() override;

  void Render(QM_2D_Light* layer) override;
  // False while disabled, else the generator's.
  bool NeedsSceneTexture() override;
  void Update(float t) override;
  void Reserved6(int v, unsigned int) override;
  void UpdateScreenLayout() override {}
  bool HitTest(int x, int y) override;
  // Every rectangle of every layer, layer by layer; false.
  bool GetCoverRects(CoverRectList& rects) override;

  // Sizes the layer list (with its rectangle lists and quad counts) to n layers.
  void SetLayerCount(std::size_t n);
  // Room for the given number of quads in the layer (buffers only grow); the rectangle list is
  // resized to it and the quad count set. Nothing for a layer that does not exist.
  void ResizeLayer(unsigned int layer, unsigned int quads);
  // Locks the layer's whole vertex buffer into its vertexLock; false for a layer that does not
  // exist or a buffer that cannot be locked.
  bool LockLayer(unsigned int layer);
  // Clears the lock and unlocks the buffer.
  void UnlockLayer(unsigned int layer);
  // Writes one quad into a locked layer and records its bounding rectangle; an index beyond
  // the layer's capacity is skipped.
  void SetQuad(unsigned int layer, unsigned int index, const PCTQuad& quad);
  void SetParticleQuad(unsigned int layer, unsigned int index, const PParticle* particle, float size, float factor,
                       const SmartColorAlpha& colour);
  // A width x height quad scaled by the size channel and turned by the angle channel (radians);
  // always layer 0.
  void SetRotatedParticleQuad(unsigned int index, const PParticle* particle, float width, float height, float factor,
                              const SmartColorAlpha& colour);

  QM_ParticleGenerator* generator = nullptr;
  std::vector<PCTSpriteArray> layers;
  std::vector<CoverRectList> rects;
  std::vector<unsigned int> quadCounts;
};
