/*
 * Stores the particle generators in documents and runs their live side: stepping, emission, and
 * setting up textures and quads. A record is a chain. Save in each class writes its own header and
 * fields and then calls the base's Save; Load gets the version from a header its caller has read,
 * reads the same fields in the same order, then reads the next header for the base. At run time
 * InitRenderObject binds a live object and fetches its resources, and Update advances a clock
 * whose step moves the particles. The origin generator also emits from Update, while the base
 * leaves EmitParticles to a separate call.
 */
#include "engine/particle_generator.h"

#include <cmath>

#include "crt/msrand.h"
#include "engine/generator_render_obj.h"
#include "model/record_io.h"
#include "model/resource_manager.h"
#include "model/timing.h"
#include "shell/render_context.h"
#include "win32/objbase.h"

namespace {

// Recompute has to follow Set so that `scaled`, the form the particle code works with, matches the
// value just read.
void ReadScaled(QM_IOF_Virtual& ar, UINTSclaleTo<float>& p) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  p.Set(v);
  p.Recompute();
}

void ReadColour(QM_IOF_Virtual& ar, SmartColorAlpha& c) {
  int rgb = 0;
  ar.ReadInt(rgb);
  c.value = static_cast<COLORREF>(rgb);
  unsigned int t = 0;
  ar.ReadUInt(t);
  c.transparency.Set(t);
  c.transparency.Recompute();
}

// Only the stored transparency value is written, not its scaled form, which ReadColour derives
// again.
void WriteColour(QM_IOF_Virtual& ar, const SmartColorAlpha& c) {
  ar.WriteInt(static_cast<int>(c.value));
  ar.WriteUInt(c.transparency.value);
}

void ReadVec3(QM_IOF_Virtual& ar, D3DXVECTOR3& v) {
  ar.ReadFloat(v.x);
  ar.ReadFloat(v.y);
  ar.ReadFloat(v.z);
}

void WriteVec3(QM_IOF_Virtual& ar, const D3DXVECTOR3& v) {
  ar.WriteFloat(v.x);
  ar.WriteFloat(v.y);
  ar.WriteFloat(v.z);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QM_ParticleGenerator

QM_ParticleGenerator::QM_ParticleGenerator() {
  speed.SetScale(0.02f, 0.0f);
  // Notify runs only when the value really changes. At the scale of 0.02 set above, 50 comes to
  // 1.0, so the clock runs at its plain rate.
  if (speed.value != 50) {
    speed.value = 50;
    speed.Notify(nullptr);
  }
  speed.Recompute();
}

QM_ParticleGenerator::QM_ParticleGenerator(const QM_ParticleGenerator& other)
    : QM_ABObj_Constructor(other),
      life(other.life),
      rate(other.rate),
      size(other.size),
      maxSpeed(other.maxSpeed),
      emission(other.emission),
      speed(other.speed),
      points(other.points),
      particles(other.particles) {}

QM_ParticleGenerator::~QM_ParticleGenerator() = default;

// The live particles and the speed are not part of the record, so Load leaves both as they were.
bool QM_ParticleGenerator::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kParticleGeneratorClass, kParticleGeneratorVersion);
  SaveParticleList(ar, points);
  ar.WriteUInt(life.value);
  ar.WriteUInt(rate.value);
  ar.WriteUInt(size.value);
  ar.WriteUInt(maxSpeed.value);
  ar.WriteInt(emission.value);
  return QM_ABObj_Constructor::Save(ar);
}

bool QM_ParticleGenerator::Load(QM_IOF_Virtual& ar, int version) {
  if (version >= 2) LoadParticleList(ar, points);
  if (version >= 3) {
    ReadScaled(ar, life);
    // The rate and the switch are stored without notification.
    ar.ReadUInt(rate.value);
    ReadScaled(ar, size);
    ReadScaled(ar, maxSpeed);
    ar.ReadInt(emission.value);
  } else {
    // Records before version 3 hold none of these fields, so fixed values replace them, with
    // emission switched off. A version 1 record lacks the stored points as well, and the list is
    // then left alone.
    life.Set(20);
    life.Recompute();
    rate.value = 30;
    size.Set(0);
    size.Recompute();
    maxSpeed.Set(0);
    maxSpeed.Recompute();
    emission.value = 0;
  }
  const ClassHeader header = ReadClassHeader(ar);
  return QM_ABObj_Constructor::Load(ar, header.version);
}

QM_ABObj* QM_ParticleGenerator::CreateObject() {
  QM_ParticleGenerator* clone = Clone();
  if (!clone) return nullptr;
  return new QM_ParticlesObj(clone);
}

void QM_ParticleGenerator::Update(float now, QM_ParticlesObj*) {
  // Advance has to come first because it produces the step that both lists are moved by.
  speed.Advance(now);
  StepParticleList(points, speed.step);
  StepParticleList(particles, speed.step);
}

bool QM_ParticleGenerator::HitTest(int, int) { return false; }
bool QM_ParticleGenerator::NeedsSceneTexture() { return false; }

void QM_ParticleGenerator::InitParticle(PParticle* particle, const PParticle* point) {
  particle->channels[kChOpacity] = point->channels[kChOpacity];
  particle->AddProcess(new PAgeConst(life.scaled));
  // The fade lasts exactly as long as the age limit added above, so a particle reaches opacity 0
  // as it expires instead of vanishing while still visible.
  particle->AddProcess(new PFade(kChOpacity, 0.0f, life.scaled, -1.0f));
  D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
  // The random number runs from 0 to 32767, so the fraction covers 0 to 1 with both ends included;
  // 16384 gives about half the maximum speed. A maximum of 0 leaves the particle at rest.
  const float length = static_cast<float>(crt::rand()) / 32767.0f * maxSpeed.scaled;
  RandomDirectionInCone(&v, length, 0.0f, 360.0f);
  particle->AddProcess(new PKinetic(PVec3(v.x, v.y, v.z), PVec3()));
}

void QM_ParticleGenerator::EmitParticles(float t) {
  // The product is formed in single precision as stored documents expect, but converted with
  // a range check: a huge rate or elapsed time must not overflow the count.
  const float product = rate.scaled * (t - rate.lastEmission);
  std::int64_t n = 0;
  // A NaN or infinite product leaves n at 0. The limits of 9.0e18 lie just inside the 64-bit range
  // of about 9.22e18, since converting a float beyond that range is undefined.
  if (std::isfinite(product)) {
    const float truncated = std::trunc(product);
    if (truncated >= 9.0e18f) {
      n = INT64_MAX;
    } else if (truncated <= -9.0e18f) {
      n = INT64_MIN;
    } else {
      n = static_cast<std::int64_t>(truncated);
    }
  }
  // While the product is below one, the time stays put so that fractions add up over frames: at 30
  // a second, 0.01 s gives 0.3 and no particle, but 0.04 s gives 1.2 and one. Setting it ahead of
  // the switch and the cap means that time spent switched off, and particles beyond the cap, are
  // not made up later. A negative count, from a clock that went back, also resets it.
  if (n != 0) rate.lastEmission = t;
  if (emission.value == 0 || n < 1) return;
  if (points.empty()) return;
  if (n > kMaxEmittedPerCall) n = kMaxEmittedPerCall;
  for (PParticle& p : points) {
    // Dividing by n + 1 puts the particles strictly between the two ends of the path. With n = 3
    // and a move of 8 units, d is 2 and they land at 2, 4 and 6. The count applies to each point,
    // not to the whole list.
    const PVec3 d = (p.position - p.startPosition) * (1.0f / static_cast<float>(n + 1));
    for (std::int64_t i = 0; i < n; ++i) {
      if (particles.size() >= kMaxGeneratorParticles) break;
      PParticle made;
      made.position = p.startPosition + d * static_cast<float>(i + 1);
      made.startPosition = made.position;
      InitParticle(&made, &p);
      particles.push_back(made);  // a copy: the processes are cloned, the temporary's deleted
    }
  }
  // The next emission starts where this one ended. The early returns above skip this, so a point's
  // path keeps growing until particles are made from it.
  for (PParticle& p : points) p.StoreStartPosition();
}

// ---------------------------------------------------------------------------------------------
// QM_TexParticleGenerator

QM_TexParticleGenerator::QM_TexParticleGenerator() { CoCreateGuid(&maskKey.guid); }

QM_TexParticleGenerator::QM_TexParticleGenerator(const QM_TexParticleGenerator& other)
    : QM_ParticleGenerator(other),
      textures(other.textures),
      effect(other.effect),
      colour(other.colour),
      secondColour(other.secondColour),
      blendMode(other.blendMode),
      flipVertical(other.flipVertical),
      flipHorizontal(other.flipHorizontal),
      imageLists(other.imageLists),
      textureSets(other.textureSets),
      effectObject(other.effectObject),
      maskTarget(other.maskTarget),
      maskKey(other.maskKey),
      renderObject(other.renderObject) {
  // The initialiser copied a raw pointer, and both destructors will release it, so the copy needs
  // a reference of its own.
  if (effectObject) effectObject->AddRef();
}

// Only the effect is released here; the texture sets and the mask target are borrowed.
QM_TexParticleGenerator::~QM_TexParticleGenerator() { platform::SafeRelease(effectObject); }

bool QM_TexParticleGenerator::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kTexParticleGeneratorClass, kTexParticleGeneratorVersion);
  WriteImageLinkVector(ar, textures);
  // The effect's bytes travel with the document, as the images' do.
  if (QM_DocResManager* manager = CurrentDocResManager()) manager->CollectFile(effect);
  WriteFileLink(ar, effect);
  WriteColour(ar, colour);
  WriteColour(ar, secondColour);
  ar.WriteInt(blendMode.value);
  ar.WriteInt(flipVertical.value);
  ar.WriteInt(flipHorizontal.value);
  ar.WriteInt(imageLists);
  return QM_ParticleGenerator::Save(ar);
}

bool QM_TexParticleGenerator::Load(QM_IOF_Virtual& ar, int version) {
  ReadImageLinkVector(ar, textures);
  ReadFileLink(ar, effect);
  ReadColour(ar, colour);
  ReadColour(ar, secondColour);
  ar.ReadInt(blendMode.value);
  // Older records end their fields sooner: the flips came with version 2 and the image-list switch
  // with version 3. Reading them regardless would consume bytes of the base's header.
  if (version >= 2) {
    ar.ReadInt(flipVertical.value);
    ar.ReadInt(flipHorizontal.value);
  }
  if (version >= 3) ar.ReadInt(imageLists);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_ParticleGenerator::Load(ar, header.version);
}

PreviewImageInfo* QM_TexParticleGenerator::GetPreviewImage(PreviewImageInfo& out, bool) {
  if (textures.empty()) {
    out = PreviewImageInfo{nullptr, 0, 0, 1.0f};
  } else {
    // The result points into `textures`, so it must not be used after that vector changes.
    out = PreviewImageInfo{&textures.front(), static_cast<DWORD>(imageLists), 0, 1.0f};
  }
  return &out;
}

void QM_TexParticleGenerator::InitRenderObject(QM_ParticlesObj* object) {
  renderObject = object;
  QM_DocResManager* manager = CurrentDocResManager();
  // Cleared before the manager is checked, so that no borrowed pointers from an earlier binding
  // remain when there is no manager.
  textureSets.clear();
  if (!manager) return;
  textureSets = imageLists != 0 ? manager->GetImageListsForLinks(textures) : manager->GetTexturesForLinks(textures);
  ID3DXEffect* fx = manager->GetEffect(effect);
  // GetEffect hands over a reference. If the effect is the one already held, the extra reference
  // is given back; otherwise the old effect is released and the new one takes its place. Either
  // way exactly one is held.
  if (fx == effectObject) {
    platform::SafeRelease(fx);
  } else {
    platform::SafeRelease(effectObject);
    effectObject = fx;
  }
}

bool QM_TexParticleGenerator::NeedsSceneTexture() { return blendMode.value == 1 || blendMode.value == 2; }

// ---------------------------------------------------------------------------------------------
// QM_StaticGenerator

QM_StaticGenerator::~QM_StaticGenerator() = default;

bool QM_StaticGenerator::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kStaticGeneratorClass, kStaticGeneratorVersion);
  WriteVec3(ar, position.value);
  return QM_TexParticleGenerator::Save(ar);
}

bool QM_StaticGenerator::Load(QM_IOF_Virtual& ar, int) {
  ReadVec3(ar, position.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_TexParticleGenerator::Load(ar, header.version);
}

// ---------------------------------------------------------------------------------------------
// QM_ParticleOriginGenerator

QM_ParticleOriginGenerator::QM_ParticleOriginGenerator() : originLife(0, 0.04f, 0.0f) {
  originSpeed.SetScale(0.02f, 0.0f);
  originSpeed.Recompute();
}

QM_ParticleOriginGenerator::QM_ParticleOriginGenerator(const QM_ParticleOriginGenerator& other)
    : QM_StaticGenerator(other),
      originLife(other.originLife),
      count(other.count),
      originSize(other.originSize),
      direction(other.direction),
      originSpeed(other.originSpeed),
      accumulator(other.accumulator) {
  // The list holds owning pointers that the destructor deletes, so copying the pointers themselves
  // would free each particle twice.
  for (const OriginParticle* p : other.originParticles) originParticles.push_back(new OriginParticle(*p));
}

QM_ParticleOriginGenerator::~QM_ParticleOriginGenerator() {
  for (OriginParticle* p : originParticles) delete p;
  originParticles.clear();
}

bool QM_ParticleOriginGenerator::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kParticleOriginGeneratorClass, kParticleOriginGeneratorVersion);
  ar.WriteUInt(originLife.value);
  ar.WriteUInt(count.value);
  ar.WriteUInt(originSize.value);
  ar.WriteUInt(direction.value);
  ar.WriteUInt(direction.spread.value);
  ar.WriteUInt(originSpeed.value);
  return QM_StaticGenerator::Save(ar);
}

bool QM_ParticleOriginGenerator::Load(QM_IOF_Virtual& ar, int version) {
  ReadScaled(ar, originLife);
  ar.ReadUInt(count.value);
  ar.ReadUInt(originSize.value);
  ar.ReadUInt(direction.value);
  if (version >= 2) ar.ReadUInt(direction.spread.value);
  ar.ReadUInt(originSpeed.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_StaticGenerator::Load(ar, header.version);
}

// The base Update is not called, so `points` and `particles` are not stepped here. The
// EmitParticles called is this class's own, which hides the base's and takes a step rather than an
// absolute time.
void QM_ParticleOriginGenerator::Update(float now, QM_ParticlesObj*) {
  originSpeed.Advance(now);
  EmitParticles(originSpeed.step);
}

float QM_ParticleOriginGenerator::TimelineValue() { return timing.CurrentValue(); }

void QM_ParticleOriginGenerator::StepParticles(float step) {
  for (auto it = originParticles.begin(); it != originParticles.end();) {
    OriginParticle* p = *it;
    p->lifeLeft -= step;
    p->RunSteps(step);
    // The particle has already run this step when it is removed, and one with exactly 0 left
    // survives until the next step.
    if (p->lifeLeft < 0.0f) {
      delete p;
      it = originParticles.erase(it);
    } else {
      ++it;
    }
  }
}

void QM_ParticleOriginGenerator::EmitParticles(float step) {
  // Existing particles are stepped before new ones are made, so a new particle is not aged in the
  // frame that creates it.
  StepParticles(step);
  accumulator += step;
  // The burst after a hidden period is kept, but one frame makes a bounded number of particles;
  // the rest of the accumulated time waits for the next frames.
  for (int made = 0; made < kMaxOriginParticlesPerFrame; ++made) {
    // With a count of 50 and a timeline value of 1 the interval is 0.02 s, so 0.05 s accumulated
    // makes two particles and leaves 0.01 s. A zero rate gives an infinite interval; the negated
    // comparison then ends the loop, as it also does for NaN.
    const float interval = 1.0f / (TimelineValue() * static_cast<float>(count.value));
    if (!(accumulator > interval)) break;
    accumulator -= interval;
    OriginParticle* p = CreateParticle();
    if (!p) continue;
    // The interval has already been subtracted, so a full list uses up the time and no backlog
    // bursts out once room appears.
    if (originParticles.size() >= kMaxOriginParticles) {
      delete p;
      continue;
    }
    originParticles.push_back(p);
  }
}

// The caller owns the result. An override may return null, which EmitParticles skips although the
// time is spent.
OriginParticle* QM_ParticleOriginGenerator::CreateParticle() {
  auto* p = new OriginParticle();
  p->lifeLeft = originLife.scaled;
  D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
  direction.RandomDirection(&v);
  p->velocity = PVec3(v.x * 100.0f, v.y * 100.0f, v.z * 100.0f);
  p->position = PVec3(position.value.x, position.value.y, position.value.z);
  return p;
}

// ---------------------------------------------------------------------------------------------
// QM_ParticleRctRgnGenerator, QM_SingleRectGN, QM_StringGenerator, QM_PathGenerator

QM_ParticleRctRgnGenerator::~QM_ParticleRctRgnGenerator() = default;

bool QM_ParticleRctRgnGenerator::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kParticleRctRgnGeneratorClass, kParticleRctRgnGeneratorVersion);
  WriteMediaQuad(ar, region);
  return QM_TexParticleGenerator::Save(ar);
}

bool QM_ParticleRctRgnGenerator::Load(QM_IOF_Virtual& ar, int) {
  ReadMediaQuad(ar, region);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_TexParticleGenerator::Load(ar, header.version);
}

bool QM_SingleRectGN::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kSingleRectGNClass, kSingleRectGNVersion);
  WriteMediaQuad(ar, rectangle);
  return QM_StaticGenerator::Save(ar);
}

bool QM_SingleRectGN::Load(QM_IOF_Virtual& ar, int version) {
  ReadMediaQuad(ar, rectangle);
  // Version 1 records have two more floats here. Their values are not used, but they must be
  // consumed for the next header to be read from the right place.
  if (version < 2) {
    float dropped = 0.0f;
    ar.ReadFloat(dropped);
    ar.ReadFloat(dropped);
  }
  const ClassHeader header = ReadClassHeader(ar);
  return QM_StaticGenerator::Load(ar, header.version);
}

void QM_SingleRectGN::InitRenderObject(QM_ParticlesObj* object) {
  // This call sets `renderObject`, which BuildQuad below depends on.
  QM_TexParticleGenerator::InitRenderObject(object);
  if (!object) return;
  object->SetLayerCount(1);
  // One quad is two triangles, so buffers that are already large enough are kept when the object
  // is initialised again.
  if (object->layers[0].triangleCount < 2) object->layers[0].CreateQuadBuffers(1);
  object->rects[0].resize(1);
  object->quadCounts[0] = 1;
  BuildQuad();
}

void QM_SingleRectGN::BuildQuad() {
  QM_ParticlesObj* object = renderObject;
  if (!object || !object->LockLayer(0)) return;
  PCTQuad q;
  SetQuadFromMediaQuad(rectangle, q);
  // Only texture coordinates are exchanged, so the image is mirrored while the quad keeps its
  // outline. The swaps come after SetQuadFromMediaQuad because it fills the vertices they work on.
  if (flipHorizontal.value != 0) {
    std::swap(q.v[0].u, q.v[2].u);
    std::swap(q.v[1].u, q.v[3].u);
  }
  if (flipVertical.value != 0) {
    std::swap(q.v[0].v, q.v[3].v);
    std::swap(q.v[1].v, q.v[2].v);
  }
  const D3DCOLOR c = ColorAlphaToD3D(colour);
  for (DX_V::PCT& v : q.v) v.colour = c;
  object->SetQuad(0, 0, q);
  object->UnlockLayer(0);
}

bool QM_StringGenerator::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kStringGeneratorClass, kStringGeneratorVersion);
  WriteVec3(ar, first);
  WriteVec3(ar, second);
  return QM_TexParticleGenerator::Save(ar);
}

// The version is ignored because there is a single layout; a new field would need a higher version
// number and a check here.
bool QM_StringGenerator::Load(QM_IOF_Virtual& ar, int) {
  ReadVec3(ar, first);
  ReadVec3(ar, second);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_TexParticleGenerator::Load(ar, header.version);
}

bool QM_PathGenerator::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kPathGeneratorClass, kPathGeneratorVersion);
  WritePointVector(ar, pathPoints);
  return QM_TexParticleGenerator::Save(ar);
}

bool QM_PathGenerator::Load(QM_IOF_Virtual& ar, int) {
  ReadPointVector(ar, pathPoints);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_TexParticleGenerator::Load(ar, header.version);
}
