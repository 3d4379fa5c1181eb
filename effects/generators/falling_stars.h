// Shooting stars: stars appear at random places inside a rectangle of the screen, fade in, fly
// in one direction while spinning, fade out, and leave a trail of fading sparkles behind them;
// every star and sparkle carries a larger glow. The stars are the generator's points (so they
// emit their own trails), the sparkles its particles.
#pragma once

#include "engine/particle_generator.h"
#include "model/media_geometry.h"
#include "model/scaled_param.h"

inline constexpr char16_t kFallingStarsClass[] = u"QM_FallingStars";
inline constexpr int kFallingStarsVersion = 1;

// Stars one generator holds at most; a new star beyond it is not made.
inline constexpr std::size_t kMaxFallingStars = 65536;

// Layers of the live object: image link j is drawn on layer j.
enum FallingStarsLayer : unsigned int {
  kStarLayer = 0,         // the stars, turned by their angle, colour A
  kSparkleLayer = 1,      // the trail sparkles, colour A
  kStarGlowLayer = 2,     // the stars' glows, colour B
  kSparkleGlowLayer = 3,  // the sparkles' glows, colour B
  kFallingStarsLayers = 4
};

class QM_FallingStars : public QM_ParticleRctRgnGenerator {
 public:
  // Fixes the scales of its own settings and of the base's life (seconds of a sparkle), rate
  // (sparkles a second per star) and size (a sparkle's side as a fraction of a star's).
  QM_FallingStars();
  QM_FallingStars(const QM_FallingStars&) = default;
  ~QM_FallingStars() override;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ParticleGenerator* Clone() override;
  // The texture sets, the mask target, no stars, four layers.
  void InitRenderObject(QM_ParticlesObj* object) override;
  // The base step, the trails, new stars, then the quads.
  void Update(float now, QM_ParticlesObj* object) override;
  // Stars and sparkles into the first mask, their glows into the second, then composed.
  void Render(QM_2D_Light* layer, QM_ParticlesObj* object) override;
  bool NeedsSceneTexture() override { return true; }

  // New stars for the clock time t: m = 2 x whole stars due since the last time, then a draw
  // of 0 to m stars, each placed (y drawn before x), turned and set flying.
  void MakeStars(float t);
  // The quads of every star and sparkle with the timeline's value.
  void WriteQuads(QM_ParticlesObj* object);

  // The part after its class header: the eight settings, the region (no header of its own),
  // then the texture generator part.
  bool Load(QM_IOF_Virtual& ar, int version);

  UINTSclaleTo<float> fallSpeed{0, 8.0f, 0.0f};    // pixels a second
  PerSecondCounterRnd starRate;                     // stars a second, x 0.02
  MediaDirection fallDirection;                     // degrees; 90 flies up the screen
  MediaParamT<unsigned int> starSize;               // pixels
  UINTSclaleTo<float> glowFactor{0, 0.04f, 1.0f};  // glow side over sprite side
  TimeParam holdTime;
  TimeParam fadeInTime;
  TimeParam fadeOutTime;
};
