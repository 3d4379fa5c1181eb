// The particle generators: document-side scene objects that own a list of stored points and a
// list of live generator particles. Every frame the live copy advances its clock and steps both
// lists; the generators that emit create particles at a rate in particles per second, spread
// evenly along the path each stored point moved since the last emission. The texture
// generators add sprite images, the compiled effect they are drawn with, two colours and the
// blend mode of the mask composition.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "d3dx9/d3dx9effect.h"
#include "engine/generator_particle.h"
#include "model/ab_obj.h"
#include "model/file_link.h"
#include "model/media_geometry.h"
#include "model/resource_records.h"
#include "model/safe_ptr.h"
#include "model/scaled_param.h"
#include "model/value_types.h"
#include "shell/smart_point.h"

class QM_2D_Light;
class QM_ParticlesObj;
class RenderTargetPair;

// Particles one emission call creates at most, whatever the rate and the elapsed time ask; a
// document rate is an unsigned 32-bit number of particles a second.
inline constexpr std::int64_t kMaxEmittedPerCall = 10000;
// Live particles a generator holds at most; an emission that would exceed it makes fewer.
inline constexpr std::size_t kMaxGeneratorParticles = 65536;
// Origin particles created in one frame at most; the time beyond stays in the accumulator.
inline constexpr int kMaxOriginParticlesPerFrame = 10000;
// Origin particles alive at once at most.
inline constexpr std::size_t kMaxOriginParticles = 65536;

// The record class names and the versions Save writes.
inline constexpr char16_t kParticleGeneratorClass[] = u"QM_ParticleGenerator";
inline constexpr int kParticleGeneratorVersion = 3;
inline constexpr char16_t kTexParticleGeneratorClass[] = u"QM_TexParticleGenerator";
inline constexpr int kTexParticleGeneratorVersion = 3;
inline constexpr char16_t kStaticGeneratorClass[] = u"QM_StaticGenerator";
inline constexpr int kStaticGeneratorVersion = 1;
inline constexpr char16_t kParticleOriginGeneratorClass[] = u"QM_ParticleOriginGenerator";
inline constexpr int kParticleOriginGeneratorVersion = 2;
inline constexpr char16_t kParticleRctRgnGeneratorClass[] = u"QM_ParticleRctRgnGenerator";
inline constexpr int kParticleRctRgnGeneratorVersion = 1;
inline constexpr char16_t kSingleRectGNClass[] = u"QM_SingleRectGN";
inline constexpr int kSingleRectGNVersion = 2;
inline constexpr char16_t kStringGeneratorClass[] = u"QM_StringGenerator";
inline constexpr int kStringGeneratorVersion = 1;
inline constexpr char16_t kPathGeneratorClass[] = u"QM_PathGenerator";
inline constexpr int kPathGeneratorVersion = 1;

class QM_ParticleGenerator : public QM_ABObj_Constructor {
 public:
  QM_ParticleGenerator();
  // Every field, both lists with their processes cloned; the scaled views are recomputed.
  QM_ParticleGenerator(const QM_ParticleGenerator& other);
  ~QM_ParticleGenerator() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // A new live object around a clone of the generator.
  QM_ABObj* CreateObject() override;

  virtual void Render(QM_2D_Light* layer, QM_ParticlesObj* object) = 0;
  // The frame step: the clock advances to now (a step of at most 0.2 s, times the speed), then
  // the points and the particles are stepped. Emits nothing.
  virtual void Update(float now, QM_ParticlesObj* object);
  virtual void InitRenderObject(QM_ParticlesObj* object) = 0;
  virtual bool HitTest(int x, int y);
  virtual bool NeedsSceneTexture();
  // The default processes of a new particle: the point's opacity, an age limit of the life, a
  // linear fade to 0 over the life, and a straight motion at a random speed up to the maximum.
  virtual void InitParticle(PParticle* particle, const PParticle* point);
  virtual QM_ParticleGenerator* Clone() = 0;

  // Creates rate x (t - last emission) particles along the path of every point since the last
  // emission (at most kMaxEmittedPerCall, and no more than the live list has room for).
  void EmitParticles(float t);

  // The part after its class header, then the base part (its header read here).
  bool Load(QM_IOF_Virtual& ar, int version);

  UINTSclaleTo<float> life;
  PerSecondCounter rate;
  UINTSclaleTo<float> size;
  UINTSclaleTo<float> maxSpeed;
  MediaParamT<int> emission;
  MediaSpeedParam speed;
  PParticleList points;
  PParticleList particles;
};

class QM_TexParticleGenerator : public QM_ParticleGenerator {
 public:
  QM_TexParticleGenerator();
  // Every field; the copy shares the effect object (one more reference), the mask target and
  // the mask key.
  QM_TexParticleGenerator(const QM_TexParticleGenerator& other);
  ~QM_TexParticleGenerator() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // {first texture link, image lists, 0, 1.0}, or {null, 0, 0, 1.0} without a link.
  PreviewImageInfo* GetPreviewImage(PreviewImageInfo& out, bool play) override;
  // Binds the live object, takes the texture sets and the effect from the current manager.
  void InitRenderObject(QM_ParticlesObj* object) override;
  // True for the blend modes that compose with the scene (1 screen, 2 colour dodge).
  bool NeedsSceneTexture() override;

  bool Load(QM_IOF_Virtual& ar, int version);

  // ---- Drawing passes ----
  // The back-buffer-sized mask target under the mask key; false when it cannot be made.
  bool CreateMaskTarget();
  // Layer 0 through the mask, then the composition; without an effect (or without a mask
  // target) the layer is drawn straight onto the scene.
  void DrawBlendMask(QM_2D_Light* renderer, QM_ParticlesObj* object, IDirect3DTexture9** texture);
  // Layers 0 to lastLayer through the mask, each with the texture of its texture set; the
  // caller follows with DrawBlended. Nothing without an effect or a mask target.
  void DrawJoinMask(unsigned int lastLayer, QM_2D_Light* renderer, QM_ParticlesObj* object);
  // The mask composed over the scene by the blend mode, in one full-picture pass. A blend mode
  // outside 0 to 3 is drawn as 0. Nothing without an effect or a mask target.
  void DrawBlended(QM_2D_Light* renderer);
  // The technique DrawBlended sets for a blend mode (modes outside 0 to 3 as 0).
  static const char* BlendTechnique(int blendMode);

  std::vector<QM_ImageFileLink> textures;
  QM_HLSLEffectFile effect;
  SmartColorAlpha colour;
  SmartColorAlpha secondColour;
  MediaParamT<int> blendMode;
  MediaParamT<int> flipVertical;
  MediaParamT<int> flipHorizontal;
  int imageLists = 0;
  std::vector<TextureSet*> textureSets;  // owned by the resource manager
  ID3DXEffect* effectObject = nullptr;   // one reference held
  RenderTargetPair* maskTarget = nullptr;  // borrowed from the resource manager
  ResourceKey maskKey;
  QM_ParticlesObj* renderObject = nullptr;  // not owned
};

class QM_StaticGenerator : public QM_TexParticleGenerator {
 public:
  QM_StaticGenerator() = default;
  QM_StaticGenerator(const QM_StaticGenerator&) = default;
  ~QM_StaticGenerator() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  MediaParamT<D3DXVECTOR3> position;
};

class QM_ParticleOriginGenerator : public QM_StaticGenerator {
 public:
  QM_ParticleOriginGenerator();
  // Every field; the origin particles are copied.
  QM_ParticleOriginGenerator(const QM_ParticleOriginGenerator& other);
  ~QM_ParticleOriginGenerator() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // Its own clock advances (speed), then EmitParticles(step) of this class.
  void Update(float now, QM_ParticlesObj* object) override;
  // A new origin particle: life, a velocity of 100 in a random direction of the sector, the
  // generator's position.
  virtual OriginParticle* CreateParticle();

  // Steps and removes the origin particles, then turns the accumulated time into particles at
  // count x (timeline value) a second (at most kMaxOriginParticlesPerFrame in one call).
  void EmitParticles(float step);
  void StepParticles(float step);
  // The current timeline's value (1 without a timeline).
  virtual float TimelineValue();

  bool Load(QM_IOF_Virtual& ar, int version);

  UINTSclaleTo<float> originLife;
  MediaParamT<unsigned int> count;
  MediaParamT<unsigned int> originSize;
  MediaSector direction;
  MediaSpeedParam originSpeed;
  std::list<OriginParticle*> originParticles;
  float accumulator = 0.0f;
};

class QM_ParticleRctRgnGenerator : public QM_TexParticleGenerator {
 public:
  QM_ParticleRctRgnGenerator() = default;
  QM_ParticleRctRgnGenerator(const QM_ParticleRctRgnGenerator&) = default;
  ~QM_ParticleRctRgnGenerator() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  MediaQuad region;
};

class QM_SingleRectGN : public QM_StaticGenerator {
 public:
  QM_SingleRectGN() = default;
  QM_SingleRectGN(const QM_SingleRectGN&) = default;

  bool Save(QM_IOF_Virtual& ar) override;
  // The texture set-up, then one layer of one quad built from the rectangle.
  void InitRenderObject(QM_ParticlesObj* object) override;
  // The quad of the rectangle with the flips and the colour, written into layer 0.
  void BuildQuad();
  bool Load(QM_IOF_Virtual& ar, int version);

  MediaQuad rectangle;
};

class QM_StringGenerator : public QM_TexParticleGenerator {
 public:
  QM_StringGenerator() = default;
  QM_StringGenerator(const QM_StringGenerator&) = default;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  D3DXVECTOR3 first{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 second{0.0f, 0.0f, 0.0f};
};

class QM_PathGenerator : public QM_TexParticleGenerator {
 public:
  QM_PathGenerator() = default;
  QM_PathGenerator(const QM_PathGenerator&) = default;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  std::vector<QM_SafePtr<DX_SmartPnt>> pathPoints;
};
