/*
 * Keeps the look of a particle system: it saves and loads the settings, fetches the resources they
 * name, and applies them to particles. After a load or a copy, ResolveTextures and ResolveEffect
 * must run, as drawing needs their results. AttachRoutines prepares a new particle once; then, per
 * frame, AdvanceTime moves the clocks, WriteQuads turns the particles into vertices and Render
 * draws that batch. These steps share the texture sets, of which drawing uses the first, and the
 * two clocks, whose local times select the image frame and the spin angle.
 */
#include "engine/particle_appearance.h"

#include <cmath>

#include "crt/checked.h"
#include "crt/msrand.h"
#include "engine/oscillation_routine.h"
#include "engine/particle_system_ctrl.h"
#include "engine/particle_system_mech.h"
#include "model/record_io.h"
#include "model/resource_manager.h"
#include "shell/render_context.h"

namespace {

// Null until a query is installed. ParticleLayerFor then returns null, which makes Render skip the
// glow and draw just the sharp particles.
ParticleLayerQuery g_layerQuery = nullptr;

// A parameter assignment: the value stored, the parameter's own undo control follows it.
template <class T>
void Assign(MediaParamT<T>& param, const T& v) {
  param = MediaParamT<T>(v);
}

// Copies value, scale and offset of a scaled setting and recomputes its view.
void CopyScaled(UINTSclaleTo<float>& to, const UINTSclaleTo<float>& from) {
  to.value = from.value;
  to.scale = from.scale;
  to.offset = from.offset;
  to.Notify(nullptr);
}

// The clock's value, scale, offset and state.
void CopyClock(MediaSpeedParam& to, const MediaSpeedParam& from) {
  CopyScaled(to, from);
  to.CopyClock(from);
}

// The stored value; with notify, the notifying set.
void ReadUInt(QM_IOF_Virtual& ar, MediaParamT<unsigned int>& param, bool notify) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  if (notify) {
    param.Set(v);
  } else {
    param.value = v;
  }
}

void ReadInt(QM_IOF_Virtual& ar, MediaParamT<int>& param) {
  int v = 0;
  ar.ReadInt(v);
  param.value = v;
}

float Draw01() { return static_cast<float>(crt::rand()) / static_cast<float>(crt::kRandMax); }

// A draw in [j, 1].
float JitterDraw(float j) {
  // The jitter setting is the lower bound of the factor: j = 0.25 with r = 0.5 gives 0.625, and j
  // = 1 gives 1 whatever the draw. The draw is used up even then.
  const float r = Draw01();
  return r * (1.0f - j) + j;
}

// A rate that never turns into NaN: a routine with no budget never acts, so its rate is 0.
float EnvelopeRate(float budget, float change, float duration) {
  // A start factor of 1 with a grow end of 0 would give 0 / 0, the NaN this test prevents. A
  // positive budget over a zero duration still divides and gives an infinite rate. The negated
  // comparison also catches a budget that is itself NaN.
  if (!(budget > 0.0f)) return 0.0f;
  return change / duration;
}

// Save and ResolveEffect both take the link from here, so the record names the same effect that
// the glow uses.
QM_FileLink3 GlowBlurLink() { return QM_FileLink3::ConstructResource(kGlowBlurEffectId, kCommonResModule); }

}  // namespace

void SetParticleLayerQuery(ParticleLayerQuery query) { g_layerQuery = query; }

ParticleLayer* ParticleLayerFor(QM_2D_Light* layer) {
  if (!layer || !g_layerQuery) return nullptr;
  return g_layerQuery(layer);
}

ParticleAppearance::ParticleAppearance() {
  frameClock.SetScale(0.01f, 0.0f);
  rotationClock.SetScale(0.05f, 0.0f);
  // WriteQuads takes a nonzero value as a running rotation, so a new block must start at zero. The
  // value is written directly, hence the explicit Notify.
  if (rotationClock.value != 0) {
    rotationClock.value = 0;
    rotationClock.Notify(nullptr);
  }
  // The reduction lives inside glowBlur, so it has no initializer among the members and gets its
  // default here.
  Assign(GlowReduction(), 50u);
}

// Delegating first sets the clock scales and leaves the effect null and the texture sets empty.
// Until the copy resolves its own resources, Render returns at once and WriteQuads prepares a
// batch of no quads. A new setting has to be added to this list by hand, or copies silently keep
// its default.
ParticleAppearance::ParticleAppearance(const ParticleAppearance& other) : ParticleAppearance() {
  shapeName = other.shapeName;
  images = other.images;
  effectLink.Assign(other.effectLink);
  CopyClock(frameClock, other.frameClock);
  CopyClock(rotationClock, other.rotationClock);
  reverse = other.reverse;
  flipVertical = other.flipVertical;
  flipHorizontal = other.flipHorizontal;
  size = other.size;
  colour.value = other.colour.value;
  colour.transparency.value = other.colour.transparency.value;
  colour.transparency.Notify(nullptr);
  CopyScaled(sizeGrowEnd, other.sizeGrowEnd);
  CopyScaled(sizeShrinkStart, other.sizeShrinkStart);
  CopyScaled(opacityGrowEnd, other.opacityGrowEnd);
  CopyScaled(opacityShrinkStart, other.opacityShrinkStart);
  CopyScaled(sizeJitter, other.sizeJitter);
  CopyScaled(opacityJitter, other.opacityJitter);
  spinDirection = other.spinDirection;
  CopyScaled(spinJitter, other.spinJitter);
  blendMode = other.blendMode;
  CopyScaled(sizeStartFactor, other.sizeStartFactor);
  CopyScaled(sizeEndFactor, other.sizeEndFactor);
  CopyScaled(opacityStartFactor, other.opacityStartFactor);
  CopyScaled(opacityEndFactor, other.opacityEndFactor);
  rotationMode = other.rotationMode;
  startAngle = other.startAngle;
  startAngleSpread = other.startAngleSpread;
  glowMode = other.glowMode;
  GlowReduction() = other.GlowReduction();
  glowColour = other.glowColour;
  CopyScaled(glowBrightness, other.glowBrightness);
  blurPasses = other.blurPasses;
  opacityOscillation = other.opacityOscillation;
  sizeOscillation = other.sizeOscillation;
  // Oscillation copies carry values only: recompute their views with their own scales.
  opacityOscillation.frequency.Recompute();
  opacityOscillation.amplitude.Recompute();
  sizeOscillation.frequency.Recompute();
  sizeOscillation.amplitude.Recompute();
}

ParticleAppearance::~ParticleAppearance() {
  platform::SafeRelease(effect);
  textureSets.clear();
}

// The order of the writes is the format, and Load has to read the same sequence. A new field needs
// a higher version number and a matching version test in Load. Of the two clocks only the value is
// written, not the running time.
void ParticleAppearance::Save(QM_IOF_Virtual& ar) const {
  QM_DocResManager* manager = CurrentDocResManager();
  ar.WriteWString(images.value.name);
  WriteImageLinkVector(ar, images.value.links);
  ar.WriteUInt(static_cast<unsigned int>(images.value.number));
  if (manager) manager->CollectFile(effectLink);
  WriteFileLink(ar, effectLink);
  ar.WriteUInt(frameClock.value);
  ar.WriteInt(reverse.value);
  ar.WriteInt(flipVertical.value);
  ar.WriteInt(flipHorizontal.value);
  ar.WriteUInt(size.value);
  ar.WriteInt(static_cast<int>(colour.value));
  ar.WriteUInt(colour.transparency.value);
  ar.WriteUInt(sizeGrowEnd.value);
  ar.WriteUInt(sizeShrinkStart.value);
  ar.WriteUInt(opacityGrowEnd.value);
  ar.WriteUInt(opacityShrinkStart.value);
  ar.WriteUInt(sizeJitter.value);
  ar.WriteUInt(opacityJitter.value);
  ar.WriteInt(spinDirection.value);
  ar.WriteUInt(rotationClock.value);
  ar.WriteUInt(spinJitter.value);
  ar.WriteInt(blendMode.value);
  ar.WriteUInt(sizeStartFactor.value);
  ar.WriteUInt(sizeEndFactor.value);
  ar.WriteUInt(opacityStartFactor.value);
  ar.WriteUInt(opacityEndFactor.value);
  ar.WriteInt(rotationMode.value);
  ar.WriteUInt(startAngle.value);
  ar.WriteUInt(startAngleSpread.value);
  ar.WriteInt(glowMode.value);
  ar.WriteUInt(GlowReduction().value);
  ar.WriteInt(static_cast<int>(glowColour.value));
  ar.WriteUInt(glowBrightness.value);
  ar.WriteInt(blurPasses.value);
  // This link does not depend on any setting, but it has a place in the record: Load reads it and
  // throws it away to reach the oscillations behind it.
  const QM_FileLink3 blur = GlowBlurLink();
  if (manager) manager->CollectFile(blur);
  WriteFileLink(ar, blur);
  SaveOscillationSetting(ar, opacityOscillation);
  SaveOscillationSetting(ar, sizeOscillation);
}

// Each version test covers fields that older records lack; reading one that is absent would shift
// everything after it. A version 3 record, for example, has no image name or number, gets its
// rotation mode derived, and leaves the glow and oscillation settings as they were before the
// call.
void ParticleAppearance::Load(QM_IOF_Virtual& ar, int version) {
  const int v = version;
  if (v >= 7) ar.ReadWString(images.value.name);
  ReadImageLinkVector(ar, images.value.links);
  if (v >= 7) {
    unsigned int n = 0;
    ar.ReadUInt(n);
    images.value.number = static_cast<int>(n);
  }
  ReadFileLink(ar, effectLink);
  ReadUInt(ar, frameClock, false);
  ReadInt(ar, reverse);
  ReadInt(ar, flipVertical);
  ReadInt(ar, flipHorizontal);
  ReadUInt(ar, size, false);
  int c = 0;
  ar.ReadInt(c);
  colour.value = static_cast<COLORREF>(c);
  ReadUInt(ar, colour.transparency, true);
  if (v >= 2) {
    ReadUInt(ar, sizeGrowEnd, true);
    ReadUInt(ar, sizeShrinkStart, true);
    ReadUInt(ar, opacityGrowEnd, true);
    ReadUInt(ar, opacityShrinkStart, true);
    ReadUInt(ar, sizeJitter, false);
    ReadUInt(ar, opacityJitter, false);
    ReadInt(ar, spinDirection);
    ReadUInt(ar, rotationClock, false);
    ReadUInt(ar, spinJitter, false);
    ReadInt(ar, blendMode);
  }
  if (v >= 3) {
    ReadUInt(ar, sizeStartFactor, true);
    ReadUInt(ar, sizeEndFactor, true);
    ReadUInt(ar, opacityStartFactor, true);
    ReadUInt(ar, opacityEndFactor, true);
  }
  if (v >= 4) {
    ReadInt(ar, rotationMode);
    ReadUInt(ar, startAngle, false);
    ReadUInt(ar, startAngleSpread, false);
  } else {
    // Older records have no rotation mode, so it follows from the rotation clock: a value of 5
    // gives mode 2, a value of 0 gives mode 0. This must stay after the version 2 block, which
    // reads that clock. For version 1 the clock still has the value it had before the load.
    Assign(rotationMode, rotationClock.value != 0 ? 2 : 0);
    Assign(startAngle, 0u);
    Assign(startAngleSpread, 0u);
  }
  if (v >= 5) {
    ReadInt(ar, glowMode);
    ReadUInt(ar, GlowReduction(), false);
    ar.ReadInt(c);
    glowColour.value = static_cast<COLORREF>(c);
    ReadUInt(ar, glowBrightness, true);
    ReadInt(ar, blurPasses);
  }
  if (v >= 6) {
    QM_FileLink3 discarded;
    ReadFileLink(ar, discarded);
  }
  if (v >= 8) {
    LoadOscillationSetting(ar, opacityOscillation);
    LoadOscillationSetting(ar, sizeOscillation);
  }
}

void ParticleAppearance::ResolveTextures() {
  textureSets.clear();
  QM_DocResManager* manager = CurrentDocResManager();
  textureSets.reserve(images.value.links.size());
  for (const QM_ImageFileLink& link : images.value.links) {
    const FrameTextureSet* set = manager ? manager->GetFrameTextures(link) : nullptr;
    // A link the manager cannot give keeps its place with an empty set.
    textureSets.push_back(set ? *set : FrameTextureSet());
  }
}

void ParticleAppearance::ResolveEffect() {
  QM_DocResManager* manager = CurrentDocResManager();
  // The old reference goes first, so with no manager the effect stays null and Render draws
  // nothing.
  platform::SafeRelease(effect);
  if (manager) effect = manager->GetEffect(effectLink);

  const RenderContext* context = CurrentRenderContext();
  const int w = context ? crt::CheckedFloatToInt<int>(context->pictureSize[0]) : 0;
  const int h = context ? crt::CheckedFloatToInt<int>(context->pictureSize[1]) : 0;
  glowBlur.SetSourceSize(w, h);
  // Without a render context both sizes are 0, and the blur surface is told so but not resized.
  if (w != 0 && h != 0) glowBlur.Resize();

  if (manager) {
    ID3DXEffect* blur = manager->GetEffect(GlowBlurLink());
    glowBlur.SetEffect(blur);
    // The reference from GetEffect is dropped once glowBlur has been given the effect. The main
    // effect's reference is kept instead, until the next resolve or the destructor.
    platform::SafeRelease(blur);
  }
}

void ParticleAppearance::AdvanceTime(float t) {
  // The clocks move before the frames, so the sets are stepped with this call's local time and not
  // the previous one. The rotation clock is only advanced here; WriteQuads reads it later.
  frameClock.Advance(t);
  rotationClock.Advance(t);
  for (FrameTextureSet& set : textureSets) {
    if (reverse.value == 0) {
      StepFrameForward(set, frameClock.localTime);
    } else {
      StepFrameBackward(set, frameClock.localTime);
    }
  }
}

const char* ParticleAppearance::BlendTechnique() const { return blendMode.value == 0 ? "BlendNormal" : "BlendSum"; }

int ParticleAppearance::GlowDrawMode() const {
  if (glowMode.value <= 0) return 0;
  return glowMode.value >= 2 ? 2 : 1;
}

// Uses the effect without a null test, so the caller must have checked it, as Render does.
void ParticleAppearance::BindFrame() const {
  const FrameTextureSet* set = FirstSet();
  effect->SetTexture("Texture0", set ? set->CurrentTexture() : nullptr);
}

void ParticleAppearance::Render(VKI_ParticleSystemMech* live, int b, QM_2D_Light* renderer) {
  Render(live, b, ParticleLayerFor(renderer));
}

void ParticleAppearance::Render(VKI_ParticleSystemMech* live, int b, ParticleLayer* layer) {
  // Without an effect there is nothing to draw with.
  if (!live || !effect || b < 0 || b > 255) return;
  // The range test above makes this cast exact; 256 would otherwise wrap to batch 0.
  const BYTE batch = static_cast<BYTE>(b);
  const int glow = GlowDrawMode();
  if (glow > 0 && layer) {
    BindFrame();
    if (glowBlur.BeginCapture(*layer)) {
      live->DrawBatch(effect, nullptr, batch);
      // Once BeginCapture has succeeded this call follows in every case, even if it then gives no
      // texture. An exit added between the two would leave the capture unfinished.
      IDirect3DTexture9* tex = glowBlur.BlurAndRestore(*layer, blurPasses.value);
      if (tex) {
        // The extra reference keeps the blurred texture alive while the effect uses it, and is
        // given back after the quad is drawn.
        tex->AddRef();
        effect->SetTexture("Texture0", tex);
        // A COLORREF has red in its lowest byte, then green, then blue. The default 0xFFFF
        // therefore becomes 1, 1, 0, which is yellow.
        const COLORREF c = glowColour.value;
        const float rgb[3] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                              static_cast<float>((c >> 16) & 0xFF) / 255.0f};
        effect->SetFloatArray("GlowColor", rgb, 3);
        effect->SetFloat("GlowBrightness", glowBrightness.scaled);
        if (glow >= 2) {
          effect->SetTexture("Background", layer->SceneTexture());
          effect->SetTechnique("DrawGlowScreen");
        } else {
          effect->SetTechnique("DrawGlowNormal");
        }
        layer->DrawPictureQuadWithEffect(effect);
        tex->Release();
      }
    }
  }
  // The glow pass may have left the blurred image in Texture0, so the frame is bound again before
  // the sharp particles are drawn.
  BindFrame();
  live->DrawBatch(effect, BlendTechnique(), batch);
}

// The random draws come in a fixed order: size, opacity and spin jitter, the spin sign in mode 2
// only, the start angle, then the oscillations. Moving or adding a draw changes every later value
// for the same seed.
void ParticleAppearance::AttachRoutines(QM_SafePtr<InnerParticle>& particle, IPR_ConstantAge* age) const {
  QM_SafePtr<InnerParticleRoutine> ageRoutine(age);
  InnerParticle* p = particle.Get();
  if (!p || !age) return;
  // The start and end factors count only if shrinking begins after growth ends. Otherwise all four
  // stay 0, so size and opacity rise from nothing and fall back to nothing. The size points alone
  // decide this for opacity too.
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
  if (sizeShrinkStart.value > sizeGrowEnd.value) {
    a = sizeStartFactor.scaled;
    b = sizeEndFactor.scaled;
    c = opacityStartFactor.scaled;
    d = opacityEndFactor.scaled;
  }
  const float L = age->lifetime;
  p->AddRoutine(ageRoutine);

  const float r1 = JitterDraw(sizeJitter.scaled);
  const float r2 = JitterDraw(opacityJitter.scaled);
  const float r3 = JitterDraw(spinJitter.scaled);

  const float g1 = sizeGrowEnd.scaled;
  const float s1 = sizeShrinkStart.scaled * L;
  const float g2 = opacityGrowEnd.scaled;
  const float s2 = opacityShrinkStart.scaled * L;

  // With a = 0.5, b = 0.25, r1 = 0.8, a lifetime of 4 and points at 0.25 and 0.75, the size starts
  // at 0.4, grows by 0.4 over 1 time unit to 0.8, and from time 3 loses 0.6 to end at 0.2, which
  // is b * r1. The budgets are absolute amounts; the direction is in the sign of the rate.
  const float sizeGrow = (1.0f - a) * r1;
  const float sizeEnd = (b - 1.0f) * r1;
  const float opacityGrow = (1.0f - c) * r2;
  const float opacityEnd = (d - 1.0f) * r2;
  const float budgets[4] = {std::fabs(sizeGrow), std::fabs(sizeEnd), std::fabs(opacityGrow), std::fabs(opacityEnd)};
  p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(
      new IPR_Increment(kAttrSize, 0.0f, budgets[0], EnvelopeRate(budgets[0], sizeGrow, g1 * L))));
  p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(
      new IPR_Increment(kAttrSize, s1, budgets[1], EnvelopeRate(budgets[1], sizeEnd, L - s1))));
  p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(
      new IPR_Increment(kAttrOpacity, 0.0f, budgets[2], EnvelopeRate(budgets[2], opacityGrow, g2 * L))));
  p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(
      new IPR_Increment(kAttrOpacity, s2, budgets[3], EnvelopeRate(budgets[3], opacityEnd, L - s2))));

  // These are the values the growth routines start from: adding the full growth to them gives
  // exactly r2 and r1, the particle's jittered peaks.
  p->attributes[kAttrOpacity] = r2 * c;
  p->attributes[kAttrSize] = r1 * a;

  switch (spinDirection.value) {
    case 0:
      p->attributes[kAttrSpin] = r3;
      break;
    case 1:
      p->attributes[kAttrSpin] = -r3;
      break;
    case 2: {
      const int draw = crt::rand();
      p->attributes[kAttrSpin] = (draw % 2 == 0) ? r3 : -r3;
      break;
    }
    default:
      break;
  }

  // The spread reaches to both sides of the start angle: 90 with a spread of 30 and r = 0.25 gives
  // 90 + 15 - 30 = 75 degrees. The matrix takes the negated angle in radians, here about -1.31.
  const float w = static_cast<float>(startAngleSpread.value);
  const float r = Draw01();
  const float angle = static_cast<float>(startAngle.value) + (r * 2.0f * w - w);
  D3DXMatrixRotationZ(&p->transform, -angle * 3.14159265358979f / 180.0f);

  AttachOscillationRoutine(opacityOscillation, kAttrOpacity, *p);
  AttachOscillationRoutine(sizeOscillation, kAttrSize, *p);
}

void ParticleAppearance::WriteQuads(InnerParticleList& list, VKI_ParticleSystemMech* live, unsigned int sizeValue,
                                    BYTE b) const {
  if (!live) return;
  const FrameTextureSet* set = FirstSet();
  // Without an image there is nothing to show: the batch draws no quads.
  if (!set) {
    live->PrepareBatch(b, 0, nullptr);
    return;
  }
  const float sx = static_cast<float>(sizeValue);
  const float sy = static_cast<float>(sizeValue) * set->aspect;
  // Particles beyond the batch limit are left out, in list order. The same count goes to
  // PrepareBatch, the capacity test and the loop, which keeps the writes inside the buffer.
  const std::size_t count = list.Size() < kMaxBatchQuads ? list.Size() : kMaxBatchQuads;
  // The quads written here are written whole, their texture coordinates included.
  live->PrepareBatch(b, static_cast<unsigned int>(count), set, static_cast<unsigned int>(count));
  if (!live->HasBatch(b)) return;
  PCTSpriteArray& batch = live->batches[b];
  void* memory = nullptr;
  if (!batch.vertexBuffer || batch.QuadCapacity() < count || FAILED(batch.vertexBuffer->Lock(0, 0, &memory, 0)) ||
      !memory) {
    live->SetBatchTexCoords(b, set);  // what the batch holds keeps its base coordinates
    return;
  }
  auto* quads = static_cast<PCTQuad*>(memory);
  const VKI_ParticleSystemMech::QuadTexCoords base = live->BaseTexCoords(set);
  const ParticleQuadColour colourOf(colour);
  const int mode = rotationMode.value;
  const bool clockRuns = rotationClock.value != 0;
  const float clockTime = rotationClock.localTime;

  std::size_t k = 0;
  for (QM_SafePtr<InnerParticle>& holder : list) {
    if (k >= count) break;
    PCTQuad& quad = quads[k++];
    const InnerParticle* p = holder.Get();
    if (!p) {
      // An empty holder still uses up its slot, because the batch was prepared for count whole
      // quads. All four corners fall on one point with opacity 0, so nothing shows.
      const D3DCOLOR none = colourOf(0.0f);
      for (int i = 0; i < 4; ++i) quad.v[i] = DX_V::PCT{0.0f, 0.0f, 0.0f, none, base.u[i], base.v[i]};
      continue;
    }
    // The attribute follows the life envelope and the multiplier the oscillation. Keeping them
    // apart lets both act on the size without disturbing each other; opacity is combined the same
    // way below.
    const float s = p->attributes[kAttrSize] * p->multipliers[kAttrSize];
    const D3DXVECTOR3 X(s * sx, 0.0f, 0.0f);
    const D3DXVECTOR3 Y(0.0f, s * sy, 0.0f);
    D3DXMATRIX turned;
    const D3DXMATRIX* M = &p->transform;
    if (mode == 2) {
      const float angle = clockRuns ? p->attributes[kAttrSpin] * clockTime : 0.0f;
      if (angle != 0.0f) {
        D3DXMATRIX spin;
        D3DXMatrixRotationZ(&spin, angle);
        // With D3DX's row vectors the left matrix acts first, so the start angle is applied before
        // the spin. The product goes into a local matrix, and the particle's own transform stays
        // unchanged for the next frame.
        D3DXMatrixMultiply(&turned, M, &spin);
        M = &turned;
      }
    } else if (mode == 1) {
      D3DXMATRIX align;
      // Computed from the current velocity on each call, so the quad keeps following a particle
      // that changes direction.
      RotationFromTo(&align, p->velocity, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
      D3DXMatrixMultiply(&turned, M, &align);
      M = &turned;
    }
    D3DXVECTOR3 tx, ty;
    D3DXVec3TransformCoord(&tx, &X, M);
    D3DXVec3TransformCoord(&ty, &Y, M);
    // X and Y are whole edges, halved here to reach the corners from the centre. For size 10,
    // aspect 0.5 and no rotation, H is (5, 0, 0) and V is (0, 2.5, 0), so corner 0 lies at P +
    // (-5, 2.5). The matrix must carry no translation, as TransformCoord would add it to both
    // edges and distort the quad.
    const D3DXVECTOR3 H(tx.x / 2.0f, tx.y / 2.0f, tx.z / 2.0f);
    const D3DXVECTOR3 V(ty.x / 2.0f, ty.y / 2.0f, ty.z / 2.0f);
    const D3DXVECTOR3& P = p->position;
    const D3DCOLOR c = colourOf(p->multipliers[kAttrOpacity] * p->attributes[kAttrOpacity]);
    // Selects a part of the image for this particle: scale 0.5 with offset 0.5 maps the base range
    // 0 to 1 onto 0.5 to 1. The corner order below must match the order of the base coordinates.
    const float us = p->uvScale[0], uo = p->uvOffset[0], vs = p->uvScale[1], vo = p->uvOffset[1];
    quad.v[0] = DX_V::PCT{P.x - H.x + V.x, P.y - H.y + V.y, P.z - H.z + V.z, c, base.u[0] * us + uo, base.v[0] * vs + vo};
    quad.v[1] = DX_V::PCT{P.x - H.x - V.x, P.y - H.y - V.y, P.z - H.z - V.z, c, base.u[1] * us + uo, base.v[1] * vs + vo};
    quad.v[2] = DX_V::PCT{P.x + H.x + V.x, P.y + H.y + V.y, P.z + H.z + V.z, c, base.u[2] * us + uo, base.v[2] * vs + vo};
    quad.v[3] = DX_V::PCT{P.x + H.x - V.x, P.y + H.y - V.y, P.z + H.z - V.z, c, base.u[3] * us + uo, base.v[3] * vs + vo};
  }
  // The buffer stays locked for the whole loop, so an exit added there must still pass through
  // here.
  batch.vertexBuffer->Unlock();
}
