// The appearance block of the VKI particle systems: which images the particles show and how
// they animate, the effect and blend technique they are drawn with, their colour, their size
// and opacity over a particle's life, their rotation, the optional glow and two oscillations.
// A plain member of its owner, saved and read as part of the owner's record (no class header).
#pragma once

#include <vector>

#include "crt/wstr.h"
#include "d3dx9/d3dx9effect.h"
#include "engine/inner_particle.h"
#include "model/archive.h"
#include "model/file_link.h"
#include "model/media_param_t.h"
#include "model/resource_records.h"
#include "model/scaled_param.h"
#include "model/value_types.h"
#include "shell/blur_surface.h"

class QM_2D_Light;
class VKI_ParticleSystemMech;

// The version of the block that Save writes.
inline constexpr int kParticleAppearanceVersion = 8;
// The resource of the glow's blur effect in the shared resource library.
inline constexpr int kGlowBlurEffectId = 202;
inline constexpr char16_t kCommonResModule[] = u"common_res.dll";

// What the drawing of a particle batch needs of the picture layer beyond the blur's needs: the
// texture of the scene drawn so far this frame (for the screen-blended glow).
class ParticleLayer : public BlurLayer {
 public:
  virtual IDirect3DTexture9* SceneTexture() = 0;
};

// The picture layer answers for itself: it installs the query that turns a layer into its
// particle drawing services. Without a query (or when it gives null) no glow is drawn.
using ParticleLayerQuery = ParticleLayer* (*)(QM_2D_Light* layer);
void SetParticleLayerQuery(ParticleLayerQuery query);
ParticleLayer* ParticleLayerFor(QM_2D_Light* layer);

class ParticleAppearance {
 public:
  ParticleAppearance();
  // Settings and clock states; no texture sets, no effect and a fresh blur surface.
  ParticleAppearance(const ParticleAppearance& other);
  ParticleAppearance& operator=(const ParticleAppearance&) = delete;
  ~ParticleAppearance();

  // The block's fields for the current version.
  void Save(QM_IOF_Virtual& ar) const;
  // The fields the version has (a version above the current one reads as the current one).
  void Load(QM_IOF_Virtual& ar, int version);

  // One frame-texture set per image link, in link order, from the current resource manager.
  void ResolveTextures();
  // The effect of the effect link, the blur's size from the current render context's picture
  // and the blur's own effect.
  void ResolveEffect();
  // Both clocks, then the image animations.
  void AdvanceTime(float t);
  // Draws batch b of the live object: the glow first (when on), the sharp particles on top.
  void Render(VKI_ParticleSystemMech* live, int b, QM_2D_Light* renderer);
  void Render(VKI_ParticleSystemMech* live, int b, ParticleLayer* layer);

  // Gives a new particle its age routine (taken over), its life envelopes, its random factors,
  // its start angle and the two oscillations.
  void AttachRoutines(QM_SafePtr<InnerParticle>& particle, IPR_ConstantAge* age) const;
  // One quad per particle of the list into batch b of the live object.
  void WriteQuads(InnerParticleList& list, VKI_ParticleSystemMech* live, unsigned int size, BYTE b) const;

  // "BlendNormal" for blend mode 0, "BlendSum" for any other.
  const char* BlendTechnique() const;
  // The glow mode as drawn: 0 off, 1 normal, 2 (any higher value included) screen-blended.
  int GlowDrawMode() const;
  // The first texture set, or null without images.
  const FrameTextureSet* FirstSet() const { return textureSets.empty() ? nullptr : &textureSets.front(); }

  MediaParamT<vki_string> shapeName;
  QM_NamedFileLink images;
  QM_HLSLEffectFile effectLink;
  MediaSpeedParam frameClock;
  MediaParamT<int> reverse{0};
  MediaParamT<int> flipVertical{0};
  MediaParamT<int> flipHorizontal{0};
  MediaParamT<unsigned int> size{0};
  SmartColorAlpha colour;
  UINTSclaleTo<float> sizeGrowEnd{0, 0.01f, 0.0f};
  UINTSclaleTo<float> sizeShrinkStart{100, 0.01f, 0.0f};
  UINTSclaleTo<float> opacityGrowEnd{0, 0.01f, 0.0f};
  UINTSclaleTo<float> opacityShrinkStart{100, 0.01f, 0.0f};
  VKI_JitterMediaPrm sizeJitter;
  VKI_JitterMediaPrm opacityJitter;
  MediaParamT<int> spinDirection{0};
  MediaSpeedParam rotationClock;
  VKI_JitterMediaPrm spinJitter;
  MediaParamT<int> blendMode{0};
  UINTSclaleTo<float> sizeStartFactor{0, 0.01f, 0.0f};
  UINTSclaleTo<float> sizeEndFactor{0, 0.01f, 0.0f};
  UINTSclaleTo<float> opacityStartFactor{0, 0.01f, 0.0f};
  UINTSclaleTo<float> opacityEndFactor{0, 0.01f, 0.0f};
  MediaParamT<int> rotationMode{0};
  MediaParamT<unsigned int> startAngle{0};
  MediaParamT<unsigned int> startAngleSpread{0};
  MediaParamT<int> glowMode{0};
  MediaParamT<COLORREF> glowColour{0xFFFF};
  UINTSclaleTo<float> glowBrightness{100, 0.01f, 0.0f};
  MediaParamT<int> blurPasses{2};
  OscillationSetting opacityOscillation;
  OscillationSetting sizeOscillation;

  // Run time.
  std::vector<FrameTextureSet> textureSets;
  ID3DXEffect* effect = nullptr;  // reference held
  VKI_BlurSurface glowBlur;       // its reduction is the block's glow reduction setting

  MediaParamT<unsigned>& GlowReduction() { return glowBlur.reduction; }
  const MediaParamT<unsigned>& GlowReduction() const { return glowBlur.reduction; }

 private:
  void BindFrame() const;
};
