/*
 * Loads and saves a particle system's record and runs its frames. CreateObject clones the record
 * and hands the clone to a new VKI_ParticleSystemMech, whose constructor calls InitRenderObject
 * and then Reset. After that, Update moves the clock, steps the particles, emits new ones and
 * writes quads into batch 0 of the live object, and Render draws that batch. No batch is created
 * here, so quad writing and drawing are skipped until the live object has a batch 0.
 */
#include "engine/particle_system_ctrl.h"

#include "engine/particle_system_mech.h"
#include "model/file_link.h"
#include "model/record_io.h"

const char16_t* LegacyShapeName(int index) {
  static const char16_t* const kNames[6] = {u"Particle shape 1", u"Particle shape 2", u"Particle shape 3",
                                            u"Sphere",           u"Bubble",           u"Rain dreop"};
  if (index < 0 || index > 5) return nullptr;
  return kNames[index];
}

VKI_ParticleSystemCtrl::VKI_ParticleSystemCtrl() {
  speed.SetScale(0.01f, 0.0f);
  if (speed.value != 100) {
    speed.value = 100;
    speed.Notify(nullptr);
  }
}

VKI_ParticleSystemCtrl::VKI_ParticleSystemCtrl(const VKI_ParticleSystemCtrl& other)
    : QM_ABObj_Constructor(other),
      appearance(other.appearance),
      speed(other.speed),
      particles(other.particles),
      renderObject(other.renderObject) {}

VKI_ParticleSystemCtrl::~VKI_ParticleSystemCtrl() { particles.entries.clear(); }

bool VKI_ParticleSystemCtrl::Save(QM_IOF_Virtual& ar) { return SaveFields(ar); }

bool VKI_ParticleSystemCtrl::SaveFields(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kParticleSystemCtrlClass, kParticleSystemCtrlVersion);
  // Load reads these back in exactly this order: appearance version, shape name, appearance
  // fields, speed, base record. A change of order or fields needs a new record version and a
  // branch in Load.
  ar.WriteInt(kParticleAppearanceVersion);
  ar.WriteWString(appearance.shapeName.value);
  appearance.Save(ar);
  ar.WriteUInt(speed.value);
  return QM_ABObj_Constructor::Save(ar);
}

bool VKI_ParticleSystemCtrl::Load(QM_IOF_Virtual& ar, int version) {
  ParticleAppearance& a = appearance;
  // Records before version 5 hold the appearance's fields loose in a fixed order. Each read moves
  // the stream on, so none can be dropped or moved.
  if (version >= 5) {
    int appearanceVersion = 0;
    ar.ReadInt(appearanceVersion);
    ar.ReadWString(a.shapeName.value);
    a.Load(ar, appearanceVersion);
  } else {
    ReadImageLinkVector(ar, a.images.value.links);
    int shape = -1;
    // Versions up to 2 store one shape index; 3 and 4 store a list of which only the first entry
    // counts. An empty list gives -1, for which LegacyShapeName returns null and the shape name
    // keeps its present value.
    if (version <= 2) {
      ar.ReadInt(shape);
    } else {
      std::vector<MediaParamT<int>> list;
      ReadIntParamVector(ar, list);
      shape = list.empty() ? -1 : list.front().value;
    }
    if (const char16_t* name = LegacyShapeName(shape)) a.shapeName.Set(vki_string(name), nullptr);
    ReadFileLink(ar, a.effectLink);
    ar.ReadUInt(a.frameClock.value);
    ar.ReadUInt(a.size.value);
    int c = 0;
    ar.ReadInt(c);
    a.colour.value = static_cast<COLORREF>(c);
    unsigned int transparency = 0;
    ar.ReadUInt(transparency);
    a.colour.transparency.Set(transparency);
    if (version >= 2) {
      ar.ReadInt(a.reverse.value);
      ar.ReadInt(a.flipVertical.value);
      ar.ReadInt(a.flipHorizontal.value);
    }
  }
  // Both layouts store the speed here from version 4 on; an older record leaves it as it was, 100
  // after the default constructor.
  if (version >= 4) ar.ReadUInt(speed.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_ABObj_Constructor::Load(ar, header.version);
}

bool VKI_ParticleSystemCtrl::LoadTagged(QM_IOF_Virtual& ar) {
  const ClassHeader header = ReadClassHeader(ar);
  return Load(ar, header.version);
}

QM_ABObj* VKI_ParticleSystemCtrl::CreateObject() {
  VKI_ParticleSystemCtrl* clone = Clone();
  if (!clone) return nullptr;
  return new VKI_ParticleSystemMech(clone);
}

void VKI_ParticleSystemCtrl::InitRenderObject(VKI_ParticleSystemMech* live) {
  renderObject = live;
  appearance.ResolveTextures();
  appearance.ResolveEffect();
}

void VKI_ParticleSystemCtrl::Reset() {
  if (timing.Kind() != 0) {
    particles.entries.clear();
    return;
  }
  // A pre-run time that is zero, negative or NaN fails the loop's comparison and runs no step.
  float sum = 0.0f;
  // The sum is single precision, as the stored behaviour counts it (5.0 runs 51 steps); the
  // step cap ends a pre-run time the sum can never reach (very large or infinite).
  for (int steps = 0; steps < kMaxPreRunSteps && PreRunTime() > sum; ++steps) {
    // Particles already present are stepped before new ones join, so this call does not touch what
    // Emit adds after it. Update keeps the same order.
    particles.Step(kPreRunStep);
    Emit(kPreRunStep);
    sum = sum + kPreRunStep;
  }
}

void VKI_ParticleSystemCtrl::Update(float t) {
  // The clock goes first because speed.step is read below; the appearance gets the raw t, so this
  // speed does not affect its time.
  speed.Advance(t);
  appearance.AdvanceTime(t);
  particles.Step(speed.step);
  Emit(speed.step);
  // A live object without its batch 0 has nothing to write into.
  if (renderObject && renderObject->HasBatch(0)) {
    appearance.WriteQuads(particles, renderObject, appearance.size.value, 0);
  }
}

void VKI_ParticleSystemCtrl::Render(QM_2D_Light* renderer) {
  if (!renderObject || !renderObject->HasBatch(0)) return;
  appearance.Render(renderObject, 0, renderer);
}

void VKI_ParticleSystemCtrl::WriteUnrotatedQuads(InnerParticleList& list, float factor) {
  VKI_ParticleSystemMech* live = renderObject;
  if (!live || !live->HasBatch(0)) return;
  const FrameTextureSet* set = appearance.FirstSet();
  if (!set) {
    // Preparing zero quads resets the batch's quad count, so the quads of an earlier frame are not
    // drawn again.
    live->PrepareBatch(0, 0, nullptr);
    return;
  }
  const float W = static_cast<float>(set->imageWidth) * factor;
  const float H = static_cast<float>(set->imageHeight) * factor;
  const std::size_t count = list.Size() < kMaxBatchQuads ? list.Size() : kMaxBatchQuads;
  // This must come before the lock below: it may recreate the vertex buffer, and it locks that
  // buffer itself to write the texture coordinates.
  live->PrepareBatch(0, static_cast<unsigned int>(count), set);
  PCTSpriteArray& batch = live->batches[0];
  // A failed buffer creation can leave less room than asked for, and the loop below would then
  // write past the end.
  if (!batch.vertexBuffer || batch.QuadCapacity() < count) return;
  void* memory = nullptr;
  if (FAILED(batch.vertexBuffer->Lock(0, 0, &memory, 0)) || !memory) return;
  auto* quads = static_cast<PCTQuad*>(memory);
  std::size_t k = 0;
  for (QM_SafePtr<InnerParticle>& holder : list) {
    if (k >= count) break;
    PCTQuad& quad = quads[k++];
    const InnerParticle* p = holder.Get();
    if (!p) {
      // An empty holder still uses up its slot. Its quad is collapsed to a point with alpha 0, as
      // otherwise the slot would show what was last written there.
      for (DX_V::PCT& v : quad.v) v.x = v.y = v.z = 0.0f;
      live->FillQuadColor(quad, 0.0f);
      continue;
    }
    const float s = p->attributes[kAttrSize];
    // Half extents: an image 64 wide with factor 0.5 gives W = 32, and a particle size of 2 gives
    // w = 32, so the quad spans P.x - 32 to P.x + 32.
    const float w = s * W / 2.0f;
    const float h = s * H / 2.0f;
    const D3DXVECTOR3& P = p->position;
    // The corners run left +h, left -h, right +h, right -h, matching the vertex order of
    // BaseTexCoords; changing one without the other would distort the image.
    const float xs[4] = {P.x - w, P.x - w, P.x + w, P.x + w};
    const float ys[4] = {P.y + h, P.y - h, P.y + h, P.y - h};
    for (int i = 0; i < 4; ++i) {
      quad.v[i].x = xs[i];
      quad.v[i].y = ys[i];
      quad.v[i].z = P.z;
    }
    live->FillQuadColor(quad, p->attributes[kAttrOpacity]);
  }
  batch.vertexBuffer->Unlock();
}
