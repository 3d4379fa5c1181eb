// The picture layer of a slide: the slide's picture drawn through its camera, the off-screen
// scene targets for objects that sample what has been drawn, the placement stack, and the
// drawing operations every live object draws itself with.
#pragma once

#include <list>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9effect.h"
#include "model/ab_obj.h"
#include "model/archive.h"
#include "model/file_link.h"
#include "model/media_controls.h"
#include "model/render_target_pair.h"
#include "model/resource_records.h"
#include "model/safe_ptr.h"
#include "shell/blur_surface.h"
#include "shell/camera.h"
#include "shell/layer_meshes.h"
#include "shell/textured_quad.h"

// The renderer base of the document: no operations of its own.
class QM_ABRender : public QM_IOF_Item {};

// The live objects of a slide, as the slide holds them.
using LiveObjectList = std::vector<QM_SafePtr<QM_ABObj>>;

class QM_2D_Light : public QM_ABRender, public BlurLayer {
 public:
  QM_2D_Light();
  QM_2D_Light(const QM_2D_Light&) = delete;
  QM_2D_Light& operator=(const QM_2D_Light&) = delete;
  ~QM_2D_Light() override;

  // Header "QM_2D_Light" version 3, the picture link, the camera.
  bool Save(QM_IOF_Virtual& ar) override;
  void PushViewport(int width, int height, int mode) override;
  void PopViewport() override;

  // ---- Drawing operations ----
  virtual void DrawMeshWithEffect(const IndexedMeshView& mesh, ID3DXEffect** effect);
  virtual void DrawPrimitivesWithEffect(const TexturedQuad& mesh, ID3DXEffect** effect);
  virtual void DrawQuadRange(const IndexedMeshView& mesh, ID3DXEffect** effect, UINT firstQuad, UINT quadCount);
  virtual void DrawColorMeshWithEffect(const IndexedMeshView& mesh, ID3DXEffect** effect);
  virtual void DrawMeshInstances(const InstancedMesh& mesh);
  virtual void DrawSpriteArray(const SpriteArraySource& sprites);
  virtual void DrawMeshInstancesTwoSided(const InstancedMesh& mesh);
  virtual void DrawGridMesh(LayerGridObject& grid, int a, int b);
  virtual IDirect3DTexture9** SceneTexture() { return &sceneTexture_; }
  virtual PictureMesh& PictureQuad() { return picture_; }
  virtual UINT PictureWidth() const { return picture_.info.width; }
  virtual UINT PictureHeight() const { return picture_.info.height; }

  // ---- Device objects and frame ----
  virtual void CreateDeviceObjects();
  virtual void SetRenderStates();
  virtual void ReleaseDeviceObjects();
  virtual void DrawBorders(bool skip);
  virtual void RenderPicture(bool keepTarget);
  virtual void Update(float time) { camera.Update(time); }
  virtual void Layout(const TexQuad& placement);
  virtual void SetPicPos(int mode);
  virtual int Reserved24(int, int, int) { return 0; }
  virtual int Reserved25(int) { return 0; }
  virtual bool Reserved26() { return false; }
  virtual bool Reserved27() { return true; }
  virtual bool IsCameraMotionOn() const { return camera.motion.value == 1; }
  virtual void DrawColorQuad(const TexturedQuad* quad);
  virtual void DrawTexturedQuad(const TexturedQuad& quad);
  virtual void RenderObjects(const LiveObjectList& objects, int sceneCount);
  virtual bool GetCoverRects(CoverRectList&) { return false; }
  virtual void BeginOffscreen();
  virtual IDirect3DTexture9** NextOffscreenTexture();
  virtual RenderTargetPair& EndOffscreen(bool clear);
  virtual bool SetCameraMotion(bool on);
  virtual bool NeedsSceneTexture() { return false; }
  virtual void ReloadPicture();

  // The picture rectangle drawn through an effect (the blur's passes).
  void DrawPictureQuadWithEffect(ID3DXEffect* effect) override;
  // Draws the scene texture unchanged and unblended over the picture rectangle, as the picture
  // itself is drawn: an object that samples the scene and does not repaint the whole picture
  // calls it first, so that the rest of the slide is not lost. The blend switch is kept.
  void DrawScenePassThrough();

  // The fields of a record of the given version (the header already read).
  bool Load(QM_IOF_Virtual& ar, int version);
  void OnPictureChanged() { ReloadPicture(); }
  // Off-screen targets of three, two or one times the back buffer, the first that can be made.
  void CreateOffscreenTargets();

  QM_ImageFileLink picture;
  QMM_Camera camera;

  const TexQuad& Placement() const { return placement_; }
  bool InViewportPass() const { return inViewportPass_; }
  int PicPosMode() const { return picPosMode_; }
  RenderTargetPair& OffscreenTargets() { return offscreen_; }
  bool OffscreenOpen() const { return offscreenOpen_; }

 private:
  int CurrentMode() const;

  PictureMesh picture_;
  IDirect3DTexture9* sceneTexture_ = nullptr;
  int picPosMode_ = kPicPosFit;
  int savedViewportMode_ = kPicPosFit;
  RenderTargetPair offscreen_;
  MediaControlList<QM_2D_Light> controls_;
  TexQuad placement_;
  bool inViewportPass_ = false;
  // Whether BeginOffscreen redirected drawing (it cannot without targets).
  bool offscreenOpen_ = false;
  IDirect3DTexture9* flipHolder_ = nullptr;
};

// Fills the screen block of the current document from a layout.
void SetScreenBlock(const TexQuad& quad, int width, int height, int pictureWidth, int pictureHeight);
// The process-wide stack of placements that viewport and off-screen passes push and pop.
std::list<TexQuad>& PlacementStackList();
// Draws a mesh of FVF 0x42 vertices with its diffuse colour (the caller sets the transforms).
void DrawDiffuseMesh(const TexturedQuad& mesh);
// Enters the picture layer into the picture-layer registry.
void RegisterPictureLayerReaders();
