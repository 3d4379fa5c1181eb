/*
 * Stores a particle system's control points and prepares its path when a live object is bound.
 */
#include "engine/particle_path_ctrl.h"

#include "model/record_io.h"
#include "shell/render_context.h"

bool VKI_ParticlePathCtrl::Load(QM_IOF_Virtual& ar, int) {
  ReadPointVector(ar, path.points);
  const ClassHeader header = ReadClassHeader(ar);
  return VKI_ParticleSystemCtrl::Load(ar, header.version);
}

bool VKI_ParticlePathCtrl::SavePathFields(QM_IOF_Virtual& ar) {
  WritePointVector(ar, path.points);
  return SaveFields(ar);
}

void VKI_ParticlePathCtrl::InitRenderObject(VKI_ParticleSystemMech* live) {
  VKI_ParticleSystemCtrl::InitRenderObject(live);
  // A 900 x 600 picture gives (300, 300) and (600, 300). Without a render context both points fall
  // on the origin.
  if (keepGuid == 0) {
    const RenderContext* context = CurrentRenderContext();
    const float w = context ? context->pictureSize[0] : 0.0f;
    const float h = context ? context->pictureSize[1] : 0.0f;
    path.points.clear();
    path.InsertPoint(DX_SmartPnt(D3DXVECTOR3(w / 3.0f, h / 2.0f, 0.0f)), nullptr);
    path.InsertPoint(DX_SmartPnt(D3DXVECTOR3(2.0f * w / 3.0f, h / 2.0f, 0.0f)), nullptr);
  }
  // The curve depends on the points, so it is rebuilt after they are settled, for loaded paths
  // too.
  path.RebuildCurve();
  pathDistance = 0.0f;
  pathTime = 0.0f;
  pathPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  pathRestart = true;
}
