// The render context of a render unit: the matrices, sizes and picture-position mode with which
// everything of its slide show is drawn, and the four border quads that hide what lies
// outside a fitted picture. The context of the unit being drawn is the thread's current one.
//
// Coordinates: objects are placed in picture pixels (y downwards); the world transform (camera
// or nothing) takes them into view coordinates; the view transform maps the view rectangle onto
// the picture rectangle of the render target; the projection is orthographic over the target.
#pragma once

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "model/resource_records.h"
#include "shell/textured_quad.h"

// A second, picture-fitted set of matrices per render unit.
class ViewState {
 public:
  ViewState();

  // Lays out the picture fitted inside a w x h placement and the correction that turns the
  // fitted picture into the picture of the mode; sets the device transforms. With flag false
  // the target is the back buffer, with flag true the placement itself.
  void SetOrtho(int w, int h, const TextureInfo& picture, int mode, bool flag);
  void SetScaleOffset(float offsetX, float offsetY, float scaleX, float scaleY);

  D3DXMATRIX fit;
  D3DXMATRIX correction;
  D3DXMATRIX world;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  float inverseScaleX = 1.0f;
  float inverseScaleY = 1.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  float zoom = 1.0f;
  float zoomOffsetY = 0.0f;
  float zoomOffsetX = 0.0f;
  D3DXMATRIX extra[2];
  int mode = kPicPosFit;
  unsigned pictureWidth = 0;
  unsigned pictureHeight = 0;
  float fitToTargetX = 1.0f;
  float fitToTargetY = 1.0f;
  float pictureUnits = 1.0f;
  int fittedRect[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

class RenderContext {
 public:
  RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  // Placement rectangle p, view rectangle (0, 0, vw, vh): projection over the render target,
  // the view matrix onto the mode's picture rectangle, its inverse, and the border quads.
  void SetMapping(const QuadRect& placement, const QuadRect& viewRect, int mode);
  void SetViewport(const TexQuad& placement, const TextureInfo& picture, const TextureInfo& viewSize, int mode,
                   bool flag);
  // The camera centre c comes to the centre of the view rectangle; the zoom acts about it.
  void SetCameraView(unsigned pictureWidth, unsigned pictureHeight, float cx, float cy, float zoom, bool active);
  // local × (camera or plain world) [× depth offset while the camera is active]; mode 3 leaves
  // out the camera.
  D3DXMATRIX* WorldMatrix(D3DXMATRIX* out, const D3DXMATRIX* local) const;
  void SetWorld(const D3DXMATRIX* local) const;
  void ResetBorders();
  void DrawBorders();
  // Placement size divided by the picture rectangle's size.
  void PixelScale(float out[2]) const;

  D3DXMATRIX projection;
  D3DXMATRIX view;
  D3DXMATRIX inverseView;
  D3DXMATRIX plainWorld;
  D3DXMATRIX extra;
  D3DXMATRIX camera;
  D3DXMATRIX depthOffset;
  D3DXVECTOR3 cameraOffset{0.0f, 0.0f, 0.0f};
  float viewSize[2] = {0.0f, 0.0f};
  float pictureSize[2] = {0.0f, 0.0f};
  float placementSize[2] = {0.0f, 0.0f};
  bool cameraActive = false;
  TexturedQuad borders[4];  // top, left, bottom, right
  int mode = kPicPosFit;
  ViewState* viewState = nullptr;  // the unit's; not owned
};

// The thread's current render context (null when none is bound).
RenderContext* CurrentRenderContext();
void SetCurrentRenderContext(RenderContext* context);

// Descriptions of back buffer 0 and render target 0 of the current device (zeroed when they
// cannot be had).
D3DSURFACE_DESC BackBufferDesc();
D3DSURFACE_DESC RenderTargetDesc();

// Directions and rotations (degrees); the random draws are crt::rand() / 32767.
void RandomDirectionInArc(D3DXVECTOR3* out, float length, float minDeg, float maxDeg);
void RandomDirectionInCone(D3DXVECTOR3* out, float length, float minDeg, float maxDeg);
D3DXMATRIX* RotationAboutPoint(D3DXMATRIX* out, const D3DXVECTOR3* centre, const D3DXVECTOR3* axis, float degrees);
// A rotation about Z that turns b onto a (row vectors); opposite vectors give the half turn.
D3DXMATRIX* RotationFromTo(D3DXMATRIX* out, D3DXVECTOR3 a, D3DXVECTOR3 b);
