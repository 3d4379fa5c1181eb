// The live objects of the sprite controllers: a textured (possibly animated) sprite array, sprites
// drawn through the controller's effect, and sprites with a glow composed over the scene.
#pragma once

#include "effects/sprites/sprite_ctrl.h"
#include "effects/sprites/sprite_geometry.h"
#include "model/ab_obj.h"
#include "model/render_target_pair.h"
#include "model/resource_records.h"
#include "shell/layer_meshes.h"

// The size of the glow target, pixels.
inline constexpr int kGlowTargetSize = 512;

class QM_SpriteArrayObj : public AnimatedTexture<ParticleGeomArray>, public QM_ABObj, public SpriteArraySource {
 public:
  // Takes ownership of the controller clone.
  explicit QM_SpriteArrayObj(QM_ParticleSystemCtrl* controller);
  ~QM_SpriteArrayObj() override;

  void Render(QM_2D_Light* renderer) override;
  bool NeedsSceneTexture() override { return false; }
  // The base restart, then every sprite's motion cleared.
  void Restart() override;
  void Update(float time) override;
  void Reserved6(int, unsigned int) override {}
  void UpdateScreenLayout() override;
  bool HitTest(int x, int y) override;
  // Each sprite's bounding box; false.
  bool GetCoverRects(CoverRectList& rects) override;
  // The geometry's frame export.
  void DumpFrames(SpriteFrameDump& dump, bool final) override { ParticleGeomArray::DumpFrames(dump, final); }

  // The extra texture with a reference added, or null.
  void GetTexture(IDirect3DTexture9** out) const;

  IndexedMeshView SpriteGeometry() const override { return ViewOfIndexedMesh(*this); }
  IDirect3DTexture9* FrameTexture() const override { return CurrentFrameTexture(); }
  IDirect3DTexture9* ExtraTexture() const override { return extraTexture; }
  int BlendSetting() const override;
  UINT SpriteCount() const override;

  QM_ParticleSystemCtrl* controller = nullptr;  // owned by the QM_ABObj part
  IDirect3DTexture9* extraTexture = nullptr;    // one reference held
};

class QM_FXObj : public ParticleGeomArray, public QM_ABObj {
 public:
  explicit QM_FXObj(QM_BaseFXCtrl* controller);
  ~QM_FXObj() override;

  // Through the controller's effect when its PrepareRender agrees.
  void Render(QM_2D_Light* renderer) override;
  void Update(float time) override;
  void Reserved6(int, unsigned int) override {}
  void UpdateScreenLayout() override {}
  bool HitTest(int, int) override { return false; }
  // The geometry's frame export.
  void DumpFrames(SpriteFrameDump& dump, bool final) override { ParticleGeomArray::DumpFrames(dump, final); }

  QM_BaseFXCtrl* controller = nullptr;
};

class QM_GlowingObj : public ParticleGeomArray, public QM_ABObj {
 public:
  explicit QM_GlowingObj(QM_GlowEffectCtrl* controller);
  ~QM_GlowingObj() override;

  // The sprites into the glow target, the glow composed over the scene, the sprites on top.
  void Render(QM_2D_Light* renderer) override;
  bool NeedsSceneTexture() override { return true; }
  void Update(float time) override;
  void Reserved6(int, unsigned int) override {}
  void UpdateScreenLayout() override {}
  bool HitTest(int, int) override { return false; }
  // The glowing sprites export nothing.
  void DumpFrames(SpriteFrameDump&, bool) override {}

  // The glow colour and strength as the effect's "BlendColor" (alpha: timeline value times the
  // strength factor).
  void GlowBlendColor(float out[4]) const;

  QM_GlowEffectCtrl* controller = nullptr;
  RenderTargetPair* glowTarget = nullptr;  // borrowed from the resource manager
  ResourceKey key;
};
