/*
 * Drives a simulated water surface through the life of a picture layer and draws it over the
 * slide. The stored settings are turned into the grid's factors when device objects are created,
 * and the grid is sized from the picture's aspect so that one projection fits both. Each update
 * may add a drop and then steps the surface; drawing follows in one of two orders. Outside scene
 * mode 1, RenderPicture draws the water with the picture's texture and objects go on top. In scene
 * mode 1 it draws the plain picture, and DrawBorders later refracts the finished offscreen scene.
 */
#include "shaderfx/layers/water_ring_light.h"

#include <algorithm>
#include <cmath>

#include "model/class_registry.h"
#include "model/record_io.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "shell/render_context.h"

// Linear maps from whole-number settings: 50 gives a wave gain of 2.0, a row factor of 1.5 and a
// density of 1.5, which at 128 columns a unit asks for 192 columns.
float WaterWaveGain(unsigned value) { return static_cast<float>(value) * 0.02f + 1.0f; }
float WaterRowFactor(unsigned value) { return static_cast<float>(value) * 0.01f + 1.0f; }
float WaterDensity(unsigned value) { return static_cast<float>(value) * 0.01f + 1.0f; }
// The 0.1 floor keeps a drop visible to the simulation even at 0; the default 50 gives 0.5 * 0.7 +
// 0.1 = 0.45.
float WaterDropStrength(unsigned value) { return static_cast<float>(value) * 0.01f * 0.7f + 0.1f; }
// The upper half moves ten times more finely, because small changes near 1 matter most to how long
// rings last: 49 gives 0.9882, 50 gives 0.99 and 100 gives 0.999.
float WaterDamping(unsigned value) {
  const float f = value < 50 ? static_cast<float>(value) * 0.09f * 0.02f + 0.9f
                             : static_cast<float>(value - 50) * 0.009f * 0.02f + 0.99f;
  return std::min(f, 0.9999f);
}
float WaterRefractionDepth(unsigned value) { return static_cast<float>(value) * 0.01f; }

QM_WaterRingLight::QM_WaterRingLight() : surface_(std::make_unique<WaterRingGrid>()) {
  D3DXMatrixIdentity(&world_);
  D3DXMatrixIdentity(&view_);
  D3DXMatrixIdentity(&camera_);
  D3DXMatrixIdentity(&projection_);
  D3DXMATRIX turn, lift;
  // A quarter turn about X points the camera's -z axis straight down. The turn has to be
  // multiplied before the lift; the other way round the 120 units of height would be rotated into
  // z.
  D3DXMatrixRotationX(&turn, -1.5707964f);
  D3DXMatrixTranslation(&lift, 0.0f, kEyeHeight, 0.0f);
  D3DXMatrixMultiply(&camera_, &turn, &lift);
}

QM_WaterRingLight::~QM_WaterRingLight() = default;

// The field order is the file format and must match Load. The base class follows with a header of
// its own, which Load reads before handing over to the base.
bool QM_WaterRingLight::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_WaterRingLight", kVersion);
  ar.WriteUInt(waveGain.value);
  ar.WriteUInt(rowDensity.value);
  ar.WriteUInt(density.value);
  ar.WriteUInt(dropStrength.value);
  ar.WriteUInt(damping.value);
  ar.WriteUInt(refractionDepth.value);
  ar.WriteUInt(dropRate.value);
  ar.WriteUInt(highlight.value);
  ar.WriteUInt(shininess.value);
  ar.WriteInt(sceneMode.value);
  return QM_2D_Light::Save(ar);
}

bool QM_WaterRingLight::Load(QM_IOF_Virtual& ar, int version) {
  // Records older than version 2 hold none of these nine values, so the members keep their present
  // values.
  if (version >= 2) {
    ar.ReadUInt(waveGain.value);
    ar.ReadUInt(rowDensity.value);
    ar.ReadUInt(density.value);
    ar.ReadUInt(dropStrength.value);
    ar.ReadUInt(damping.value);
    ar.ReadUInt(refractionDepth.value);
    ReadNotifiedUInt(ar, dropRate);
    ReadNotifiedUInt(ar, highlight);
    ReadNotifiedUInt(ar, shininess);
  }
  ar.ReadInt(sceneMode.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_2D_Light::Load(ar, header.version);
}

// Callers divide by the result, so a zero, negative or non-finite aspect is replaced by 1.
// PictureQuad is not const, hence the cast.
float QM_WaterRingLight::PictureAspect() const {
  const float a = const_cast<QM_WaterRingLight*>(this)->PictureQuad().info.aspect;
  return std::isfinite(a) && a > 0.0f ? a : 1.0f;
}

// The depth is fixed at 30 units and the width follows the picture: an aspect of 0.75 gives 40 by
// 30. Resizing stills every cell, so the drop is what sets the new surface moving.
void QM_WaterRingLight::ResizeSurface() {
  surface_->Resize(WaterDensity(density.value), 30.0f / PictureAspect(), 30.0f, WaterRowFactor(rowDensity.value));
  surface_->AddDrop();
}

void QM_WaterRingLight::SetLightAndMaterial() {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {lightColour[0], lightColour[1], lightColour[2], lightColour[3]};
  light.Specular = {1.0f, 1.0f, 1.0f, 0.0f};
  light.Direction = D3DVECTOR{lightDirection[0], lightDirection[1], lightDirection[2]};
  d->SetLight(0, &light);
  d->LightEnable(0, TRUE);
  D3DMATERIAL9 material{};
  material.Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
  // With the default settings the specular colour is 90 * 0.01 = 0.9 and the power 50 * 0.8 = 40.
  const float h = highlight.scaled;
  material.Specular = {h, h, h, 0.0f};
  material.Power = shininess.scaled;
  d->SetMaterial(&material);
}

void QM_WaterRingLight::CreateDeviceObjects() {
  QM_2D_Light::CreateDeviceObjects();
  surface_->BuildRefractionTable();
  // DrawWater works with view_, which is identity until this inverse is taken.
  D3DXMatrixInverse(&view_, nullptr, &camera_);
  // These four factors are copied into the grid here, not in ResizeSurface, which reads only the
  // density and the row density afresh.
  surface_->waveGain = WaterWaveGain(waveGain.value);
  surface_->dropStrength = WaterDropStrength(dropStrength.value);
  surface_->damping = WaterDamping(damping.value);
  surface_->refractionDepth = WaterRefractionDepth(refractionDepth.value);
  ResizeSurface();
  SetLightAndMaterial();
}

void QM_WaterRingLight::SetRenderStates() {
  if (IDirect3DDevice9* d = GetCurrentDevice()) {
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetLightAndMaterial();
    d->SetTransform(D3DTS_VIEW, &view_);
    d->SetTransform(D3DTS_WORLD, &world_);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // Disabling the colour operation of stage 1 ends the texture cascade after stage 0. The colour
    // operation of stage 0 is left to the draw methods, which set it themselves.
    for (DWORD stage = 0; stage < 2; ++stage) {
      if (stage == 1) d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
      d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
      d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Refraction can push a lookup past the picture's edge; mirroring continues the image there
    // without a seam.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  }
  // This discards the rings in progress and starts again from one drop. Layout then sets the
  // projection, and does so only if there is a device and a picture with a size.
  ResizeSurface();
  Layout(Placement());
  if (QM_DocResManager* manager = CurrentDocResManager()) manager->RestoreAllDeviceObjects();
  CreateOffscreenTargets();
}

void QM_WaterRingLight::ReleaseDeviceObjects() {
  QM_2D_Light::ReleaseDeviceObjects();
  surface_->ReleaseBuffers();
}

void QM_WaterRingLight::Update(float time) {
  camera.Update(time);
  // When time jumps back, as on a restart, the last drop would lie in the future and no drop would
  // fall until time caught up with it.
  if (lastDropTime_ > time) lastDropTime_ = time;
  const float rate = dropRate.scaled;
  // Testing the rate first also protects the division. The default 30 scales to 0.5 drops a
  // second, so a drop needs a gap of more than 2 seconds; a longer gap still gives only one.
  if (rate > 0.0f && time - lastDropTime_ > 1.0f / rate) {
    surface_->AddDrop();
    lastDropTime_ = time;
  }
  // Each call advances the same four sub-steps whatever time has passed, so the rings' speed
  // depends on how often Update is called.
  surface_->Step(D3DXVECTOR3(0.0f, kEyeHeight, 0.0f));
}

void QM_WaterRingLight::Layout(const TexQuad& placement) {
  // A placement of no width or height is dropped before the base sees it, leaving the previous
  // layout and projection in force.
  if (placement.v[3].x - placement.v[0].x == 0.0f || placement.v[2].y - placement.v[1].y == 0.0f) return;
  QM_2D_Light::Layout(placement);
  const D3DSURFACE_DESC target = RenderTargetDesc();
  const float pw = static_cast<float>(PictureWidth());
  const float ph = static_cast<float>(PictureHeight());
  // A picture without a size has no projection to give.
  if (pw == 0.0f || ph == 0.0f) return;
  const float w = 30.0f / PictureAspect();
  const float tw = static_cast<float>(target.Width), th = static_cast<float>(target.Height);
  // The view volume spans the whole target in surface units, with the picture's size mapped to w
  // by 30 from the top left. A picture of 800 by 600 with aspect 0.75 on a target of 1600 by 1200
  // gives left -20, right 60, bottom -45 and top 15.
  D3DXMatrixOrthoOffCenterRH(&projection_, -w / 2.0f, -w / 2.0f + w * tw / pw, 15.0f - 30.0f * th / ph, 15.0f, -1.0f,
                             2000.0f);
  if (IDirect3DDevice9* d = GetCurrentDevice()) d->SetTransform(D3DTS_PROJECTION, &projection_);
}

void QM_WaterRingLight::SetPicPos(int mode) {
  QM_2D_Light::SetPicPos(mode);
  Layout(Placement());
}

void QM_WaterRingLight::BeginOffscreen() {
  // Read before the base call, so that EndOffscreen restores the caller's mode even if the base
  // changes it.
  const int before = PicPosMode();
  QM_2D_Light::BeginOffscreen();
  if (sceneMode.value != 1) {
    modeBeforeOffscreen_ = before;
    SetPicPos(kPicPosStretch);
  }
}

RenderTargetPair& QM_WaterRingLight::EndOffscreen(bool clear) {
  // The pass ends in the mode that was in force before it, not always in Fit.
  if (sceneMode.value != 1) SetPicPos(modeBeforeOffscreen_);
  return QM_2D_Light::EndOffscreen(clear);
}

// Places the surface with the context's pan and zoom. All of the placement goes into the world
// matrix, and the view slot receives world_, which stays identity from the constructor on.
void QM_WaterRingLight::DrawWater(IDirect3DTexture9* texture) {
  IDirect3DDevice9* d = GetCurrentDevice();
  RenderContext* context = CurrentRenderContext();
  if (!d || !context) return;
  Layout(Placement());
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  d->SetTransform(D3DTS_WORLD, &world_);
  // The water is the layer's own: no object's parallax shifts it.
  D3DXMatrixIdentity(&context->depthOffset);
  D3DXMATRIX identity, m;
  D3DXMatrixIdentity(&identity);
  context->WorldMatrix(&m, &identity);
  D3DXMatrixMultiply(&m, &m, &context->view);
  const float w = surface_->Width(), h = surface_->Depth();
  const float pw = static_cast<float>(PictureWidth()), ph = static_cast<float>(PictureHeight());
  // The translation is rescaled from the picture's size to the surface's. Dividing by the scale
  // offsets the later multiplication by m; a zero size or scale gives no offset instead of a
  // division by zero.
  const float ox = pw != 0.0f && m._11 != 0.0f ? w * (m._41 / m._11) / pw : 0.0f;
  const float oz = ph != 0.0f && m._22 != 0.0f ? h * (m._42 / m._22) / ph : 0.0f;
  D3DXMATRIX t1, t2, final;
  // The half extents move the origin to the picture's corner, so that m scales about that corner,
  // and t2 moves it back. view_ turns +z into -y, which is why t2 undoes the z shift with +h/2 in
  // y.
  D3DXMatrixTranslation(&t1, w / 2.0f + ox, 0.0f, h / 2.0f + oz);
  D3DXMatrixTranslation(&t2, -w / 2.0f, h / 2.0f, 0.0f);
  D3DXMatrixMultiply(&final, &t1, &view_);
  D3DXMatrixMultiply(&final, &final, &m);
  D3DXMatrixMultiply(&final, &final, &t2);
  d->SetTransform(D3DTS_PROJECTION, &projection_);
  d->SetTransform(D3DTS_VIEW, &world_);
  d->SetTransform(D3DTS_WORLD, &final);
  d->SetTexture(0, texture);
  surface_->Draw();
}

void QM_WaterRingLight::RenderPicture(bool keepTarget) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  d->SetRenderState(D3DRS_LIGHTING, 1);
  d->SetRenderState(D3DRS_SPECULARENABLE, 1);
  // Lighting and specular stay on after this branch; DrawBorders switches them off at the end.
  if (sceneMode.value != 1) {
    DrawWater(PictureQuad().info.texture);
    return;
  }
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  QM_2D_Light::RenderPicture(keepTarget);
}

void QM_WaterRingLight::DrawBorders(bool skip) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (!d) return;
  d->SetRenderState(D3DRS_LIGHTING, 1);
  d->SetRenderState(D3DRS_SPECULARENABLE, 1);
  // Ending the offscreen pass yields the rendered scene, objects included, as the texture to
  // refract. It happens even when skip is set, since skip concerns the borders alone.
  if (sceneMode.value == 1) DrawWater(EndOffscreen(true).Current());
  if (!skip) {
    if (RenderContext* context = CurrentRenderContext()) context->DrawBorders();
  }
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_SPECULARENABLE, 0);
}

namespace {

// Lighting off around a draw of the slide's objects, on again after it.
template <class Draw>
void Unlit(Draw draw) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (d) d->SetRenderState(D3DRS_LIGHTING, 0);
  draw();
  // Lighting is switched on without regard to its earlier state, so a draw wrapped here always
  // leaves it on for what follows.
  if (d) d->SetRenderState(D3DRS_LIGHTING, 1);
}

}  // namespace

void QM_WaterRingLight::DrawQuadRange(const IndexedMeshView& mesh, ID3DXEffect** effect, UINT firstQuad,
                                      UINT quadCount) {
  Unlit([&] { QM_2D_Light::DrawQuadRange(mesh, effect, firstQuad, quadCount); });
}
void QM_WaterRingLight::DrawMeshInstances(const InstancedMesh& mesh) {
  Unlit([&] { QM_2D_Light::DrawMeshInstances(mesh); });
}
void QM_WaterRingLight::DrawSpriteArray(const SpriteArraySource& sprites) {
  Unlit([&] { QM_2D_Light::DrawSpriteArray(sprites); });
}
void QM_WaterRingLight::DrawMeshInstancesTwoSided(const InstancedMesh& mesh) {
  Unlit([&] { QM_2D_Light::DrawMeshInstancesTwoSided(mesh); });
}

void QM_WaterRingLight::DrawColorQuad(const TexturedQuad* quad) {
  QM_2D_Light::DrawColorQuad(quad);
  if (IDirect3DDevice9* d = GetCurrentDevice()) d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void QM_WaterRingLight::DrawTexturedQuad(const TexturedQuad& quad) {
  IDirect3DDevice9* d = GetCurrentDevice();
  if (d) {
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  }
  QM_2D_Light::DrawTexturedQuad(quad);
  // Set again after the base draw, so the caller finds depth testing and blending off whatever
  // that draw left behind.
  if (d) {
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  }
}

// Reports the whole screen as one covered rectangle, whatever the picture's placement.
bool QM_WaterRingLight::GetCoverRects(CoverRectList& rects) {
  float w = 0.0f, h = 0.0f;
  CurrentScreenSize(&w, &h);
  rects.push_back(CoverRect{0.0f, 0.0f, w, h});
  return true;
}

// The name must equal the one Save writes in the class header, or saved layers would not find
// their reader.
void RegisterWaterRingLayerReaders() { RegisterLightReader<QM_WaterRingLight>(u"QM_WaterRingLight"); }
