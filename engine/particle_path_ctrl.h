// The base of the particle systems that move an object along a path of control points.
#pragma once

#include "engine/particle_system_ctrl.h"
#include "shell/path_ctrl_points.h"
#include "shell/smart_point.h"

class VKI_ParticlePathCtrl : public VKI_ParticleSystemCtrl {
 public:
  VKI_ParticlePathCtrl() = default;
  // The path's points are shared with the source; the path-following state is copied.
  VKI_ParticlePathCtrl(const VKI_ParticlePathCtrl& other) = default;

  // The path's points (a point vector), then the particle-system part with its class header;
  // the version argument is not looked at.
  bool Load(QM_IOF_Virtual& ar, int version);
  // The same fields in the same order.
  bool SavePathFields(QM_IOF_Virtual& ar);

  // Binds and resolves as the base does; an object that takes a fresh GUID gets the default
  // path: two points at half the picture's height, at one and two thirds of its width. Then the
  // curve is rebuilt and the path-following state reset.
  void InitRenderObject(VKI_ParticleSystemMech* live) override;

  SmartPath<DX_SmartPnt> path;
  // The path-following state of the concrete class.
  float pathDistance = 0.0f;
  float pathTime = 0.0f;
  D3DXVECTOR3 pathPosition{0.0f, 0.0f, 0.0f};
  bool pathRestart = true;
};
