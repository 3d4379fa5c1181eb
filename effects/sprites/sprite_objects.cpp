/*
 * Live objects that put a controller's sprites on the screen: as a plain textured array, through a
 * compiled effect, or with a glow laid over the scene. Each is both a sprite geometry and a render
 * object, and reads its settings from the controller it was built with. Construction attaches the
 * count callback, which creates buffers and sprites at once; after that Update moves the sprites
 * and refreshes the quads, and Render draws what the last Update wrote.
 */
#include "effects/sprites/sprite_objects.h"

#include <algorithm>

#include "model/render_device.h"
#include "model/resource_manager.h"
#include "shell/picture_layer.h"
#include "win32/objbase.h"

// ---- QM_SpriteArrayObj ------------------------------------------------------------------------

QM_SpriteArrayObj::QM_SpriteArrayObj(QM_ParticleSystemCtrl* c)
    : AnimatedTexture<ParticleGeomArray>(c), QM_ABObj(c), controller(c) {
  // Without a resource manager, or when it has no set for the image, the texture set stays empty
  // and CurrentFrameTexture returns null.
  QM_DocResManager* m = CurrentDocResManager();
  if (m) {
    if (c->textureMode == 1) {
      if (const TextureSet* set = m->GetImageListTextures(c->spriteImage)) SetFrames(*set);
    } else if (c->textureMode == 2) {
      if (const FrameTextureSet* set = m->GetFrameTextures(c->spriteImage)) SetSheet(*set);
    } else {
      if (const TextureSet* set = m->GetTextures(c->spriteImage)) SetFrames(*set);
    }
  }
  AttachCountCallback();
  if (m && !c->secondImage.value.name.empty()) {
    // The leading :: is needed because the inherited member CurrentFrameTexture would otherwise
    // hide the free function.
    if (IDirect3DTexture9* t = ::CurrentFrameTexture(c->secondImage)) platform::ComAssign(extraTexture, t);
  }
}

QM_SpriteArrayObj::~QM_SpriteArrayObj() {
  platform::SafeRelease(extraTexture);
  // Clears before the base destructors run. The geometry's destructor clears again, so Clear has
  // to accept a list that is already empty.
  controls.Clear();
}

void QM_SpriteArrayObj::Render(QM_2D_Light* renderer) {
  if (renderer && vertexBuffer && indexBuffer && SpriteCount() > 0) renderer->DrawSpriteArray(*this);
}

void QM_SpriteArrayObj::Restart() {
  VKI_RenderObj::Restart();
  for (std::unique_ptr<SpriteRecord>& s : sprites) s->ClearMotion();
}

void QM_SpriteArrayObj::Update(float time) {
  QM_ParticleSystemCtrl* c = controller;
  // Reset before the sprites move, so that a value set during their update is still there after
  // this call.
  c->changed = 0;
  ParticleGeomArray::Update(time);
  bool switched = false;
  const std::vector<float>& durations = textureSet.floats;
  const float t = c->spriteSpeed.localTime;
  if (!durations.empty()) {
    if (frameIndex >= durations.size()) frameIndex = 0;
    // Durations run on the sprite clock, so its speed also changes the frame rate. With durations
    // 0.1 and 0.3 and a last switch at 2.0, a time of 2.15 moves frame 0 to frame 1; the next
    // switch is due at 2.45, as the extra 0.05 is not carried over.
    if (durations[frameIndex] <= t - lastSwitch) {
      lastSwitch = t;
      frameIndex = (frameIndex + 1) % static_cast<unsigned int>(durations.size());
      switched = true;
    }
  }
  // Quads that were never written are built whatever the static setting says.
  if (c->staticGeometry.value != 0 && !switched && !quadsPending) return;
  BuildQuads(c);
  // In mode 2 a frame fills only the part of its texture from 0 to uScale and 0 to vScale.
  // BuildQuads has just written the records' own texture coordinates, so this pass must come after
  // it and repeat the flips: with uScale 0.75 a flipped sprite runs from 0.75 to 0.
  if (c->textureMode != 2 || !vertexBuffer) return;
  void* memory = nullptr;
  if (FAILED(vertexBuffer->Lock(0, 0, &memory, 0)) || !memory) return;
  vertexLock = memory;
  const float U = textureSet.uScale;
  const float V = textureSet.vScale;
  float uL = 0.0f, uR = U, vT = 0.0f, vB = V;
  if (c->flipHorizontal.value) std::swap(uL, uR);
  if (c->flipVertical.value) std::swap(vT, vB);
  auto* quads = static_cast<PCTQuad*>(memory);
  for (UINT i = 0; i < vertexCount / 4; ++i) {
    quads[i].v[0].u = uL;
    quads[i].v[0].v = vB;
    quads[i].v[1].u = uL;
    quads[i].v[1].v = vT;
    quads[i].v[2].u = uR;
    quads[i].v[2].v = vB;
    quads[i].v[3].u = uR;
    quads[i].v[3].v = vT;
  }
  vertexLock = nullptr;
  vertexBuffer->Unlock();
}

void QM_SpriteArrayObj::UpdateScreenLayout() { controller->SyncPixelArea(); }

bool QM_SpriteArrayObj::HitTest(int x, int y) {
  return controller->HitTest(static_cast<float>(x), static_cast<float>(y));
}

bool QM_SpriteArrayObj::GetCoverRects(CoverRectList& rects) {
  for (const std::unique_ptr<SpriteRecord>& s : sprites) {
    D3DXVECTOR3 c[4];
    s->Corners(c);
    // The axes may be rotated, so the rectangle is the bounding box of all four corners. Corners
    // spanning x 90 to 110 and y 95 to 105 give 90, 95, 20, 10. Rectangles are appended; what the
    // list already holds stays.
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (int k = 1; k < 4; ++k) {
      minX = std::min(minX, c[k].x);
      maxX = std::max(maxX, c[k].x);
      minY = std::min(minY, c[k].y);
      maxY = std::max(maxY, c[k].y);
    }
    rects.push_back(CoverRect{minX, minY, maxX - minX, maxY - minY});
  }
  return false;
}

void QM_SpriteArrayObj::GetTexture(IDirect3DTexture9** out) const {
  if (!out) return;
  *out = extraTexture;
  // The caller receives its own reference and must release it; without a second image it receives
  // null.
  if (extraTexture) extraTexture->AddRef();
}

int QM_SpriteArrayObj::BlendSetting() const { return controller->blendMode.value; }

UINT QM_SpriteArrayObj::SpriteCount() const {
  // The controller's count (which a flow lowers while its timeline fades), and only as many
  // quads as there are sprites and the buffers hold.
  const int wanted = controller->GetSpriteCount();
  // A negative count becomes 0 first; cast directly, -1 would turn into the largest UINT and let
  // every sprite through.
  const UINT n = std::min(static_cast<UINT>(wanted > 0 ? wanted : 0), static_cast<UINT>(sprites.size()));
  return std::min(n, QuadCapacity());
}

// ---- QM_FXObj ---------------------------------------------------------------------------------

QM_FXObj::QM_FXObj(QM_BaseFXCtrl* c) : ParticleGeomArray(c), QM_ABObj(c), controller(c) {
  AttachCountCallback();
  c->AcquireEffect();
}

QM_FXObj::~QM_FXObj() { controls.Clear(); }

void QM_FXObj::Render(QM_2D_Light* renderer) {
  if (!renderer || !controller->effect) return;
  if (controller->PrepareRender(renderer, *this)) {
    renderer->DrawColorMeshWithEffect(ViewOfIndexedMesh(*this), &controller->effect);
  }
}

void QM_FXObj::Update(float time) {
  ParticleGeomArray::Update(time);
  // The quads are rebuilt on every update; the static geometry setting is not consulted here.
  BuildQuads(controller);
}

// ---- QM_GlowingObj ----------------------------------------------------------------------------

QM_GlowingObj::QM_GlowingObj(QM_GlowEffectCtrl* c) : ParticleGeomArray(c), QM_ABObj(c), controller(c) {
  AttachCountCallback();
  c->AcquireEffect();
  // A fresh GUID gives each object a key of its own, so two glows do not share one render target.
  CoCreateGuid(&key.guid);
  key.flag = 1;
  if (QM_DocResManager* m = CurrentDocResManager()) {
    glowTarget = m->GetRenderTarget(key);
    if (glowTarget) glowTarget->Create(kGlowTargetSize, kGlowTargetSize);
  }
}

QM_GlowingObj::~QM_GlowingObj() { controls.Clear(); }

void QM_GlowingObj::GlowBlendColor(float out[4]) const {
  const COLORREF g = controller->glowColour.value;
  // A COLORREF holds red in its lowest byte, the reverse of D3DCOLOR: 0x000080FF gives red 1,
  // green about 0.5 and blue 0.
  out[0] = static_cast<float>(g & 0xFF) / 255.0f;
  out[1] = static_cast<float>((g >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((g >> 16) & 0xFF) / 255.0f;
  out[3] = controller->TimelineValue() * controller->glowStrength.scaled;
}

void QM_GlowingObj::Render(QM_2D_Light* renderer) {
  if (!renderer) return;
  ID3DXEffect* e = controller->effect;
  // This object asked for the scene: without its effect it still hands the scene on unchanged.
  if (!e) {
    renderer->DrawScenePassThrough();
    return;
  }
  float blend[4];
  GlowBlendColor(blend);
  const IndexedMeshView geometry = ViewOfIndexedMesh(*this);
  // Texture1 serves all three passes in turn: the glow image, the scene, then the sprite image.
  // Each pass must set it again before drawing.
  e->SetTexture("Texture1", controller->glowTexture);
  e->SetTechnique("Blend_Max");
  // Without its own target the glow pass would draw into (and clear) the scene: it is left out.
  if (glowTarget && glowTarget->Current()) {
    glowTarget->Begin(glowTarget);
    renderer->PushViewport(glowTarget->Width(), glowTarget->Height(), 3);
    // Clearing comes after Begin so that it empties the glow target and not the scene; black with
    // zero alpha leaves no trace of the previous frame.
    if (IDirect3DDevice9* d = GetCurrentDevice()) d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    renderer->DrawColorMeshWithEffect(geometry, &controller->effect);
    glowTarget->End();
    renderer->PopViewport();
  }
  e->SetTechnique(controller->blendMode.value == 1 ? "Blend_Screen" : "Blend_Normal");
  e->SetFloatArray("BlendColor", blend, 4);
  IDirect3DTexture9** scene = renderer->SceneTexture();
  e->SetTexture("Texture1", scene ? *scene : nullptr);
  e->SetTexture("Texture2", glowTarget ? glowTarget->Current() : nullptr);
  // Lays the glow over the whole picture; the sprites are drawn afterwards so that they appear on
  // top of it.
  renderer->DrawPrimitivesWithEffect(renderer->PictureQuad(), &controller->effect);
  e->SetTechnique("Common");
  e->SetTexture("Texture1", controller->spriteTexture);
  renderer->DrawColorMeshWithEffect(geometry, &controller->effect);
}

void QM_GlowingObj::Update(float time) {
  // Runs before the clocks and the sprites, so both see what the controller changes here.
  controller->PreStep();
  ParticleGeomArray::Update(time);
  BuildQuads(controller);
}
