/*
 * Flies burst particles out of the generator's point, lets them shed sparks, and writes both lists
 * into one sprite layer and one glow layer. QM_Firework holds the clock, the launch rules and the
 * drawing; the derived class decides how a burst particle and a spark start out. Launch keeps its
 * state between updates in `armed` for timelines that show and hide, and in `nextLaunch` for the
 * continuous kind. The layers are rewritten at the end of each update, after the launches.
 */
#include "effects/generators/fireworks.h"

#include <cmath>

#include "crt/msrand.h"
#include "effects/generators/glow_compose.h"
#include "engine/generator_render_obj.h"
#include "model/timing.h"
#include "shell/render_context.h"

namespace {

// A life-fraction process for a life of `seconds`. A life that is not positive (or whose rate
// is not finite) ends the particle at its first step: the fraction starts full and stays.
void AddLife(PParticle& p, float seconds, float* rateOut) {
  // A life of 2 seconds gives a rate of 0.5 a second. The finite test also catches a positive life
  // so small that its inverse overflows. In the failing case the caller gets a rate of 0, so
  // whatever it scales by that rate stays finite.
  const float rate = 1.0f / seconds;
  if (seconds > 0.0f && std::isfinite(rate)) {
    *rateOut = rate;
    p.AddProcess(new PLifeConst(rate));
  } else {
    *rateOut = 0.0f;
    p.channels[kChLife] = 1.0f;
    p.AddProcess(new PLifeConst(0.0f));
  }
}

PVec3 ConeVelocity(float length) {
  D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
  RandomDirectionInCone(&v, length, 0.0f, 360.0f);
  return PVec3(v.x, v.y, v.z);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QM_Firework

QM_Firework::QM_Firework() {
  life.SetScale(0.01f, 0.0f);
  rate.SetScale(2.0f, 1.0f);
  size.SetScale(0.1f, 0.0f);
}

QM_Firework::~QM_Firework() = default;

void QM_Firework::InitRenderObject(QM_ParticlesObj* object) {
  CreateMaskTarget();
  QM_StaticGenerator::InitRenderObject(object);
  points.clear();
  if (object) object->SetLayerCount(kFireworkLayers);
}

// Does not call the base Update: both lists are stepped here with the origin clock. Stepping comes
// before launching, so a new burst particle is first drawn at its starting point, and it sheds
// sparks from the next update on.
void QM_Firework::Update(float now, QM_ParticlesObj* object) {
  originSpeed.Advance(now);
  const float dt = originSpeed.step;
  const float t = originSpeed.localTime;
  StepParticleList(points, dt);
  StepParticleList(particles, dt);
  // The trails of the generator base; the origin generator's own emission is not used.
  QM_ParticleGenerator::EmitParticles(t);
  Launch(t);
  WriteQuads(object);
}

void QM_Firework::AddBurstParticle(float duration) {
  // The limit of 16384 leaves room for four full bursts of 4096; launches beyond it are dropped.
  if (points.size() >= kMaxLiveBurstParticles) return;
  const D3DXVECTOR3& at = position.value;
  PParticle p(at.x, at.y, at.z);
  InitBurstParticle(&p, duration);
  points.push_back(std::move(p));
}

void QM_Firework::Launch(float t) {
  VKI_Timing* timeline = timing.Current();
  if (timing.Kind() != 0) {
    // Without a timeline object the state counts as shown and the duration is 0, so particles of
    // such a burst end at their first step.
    const int state = timeline ? timeline->GetState() : kTimelineShown;
    // One burst per showing: firing clears `armed`, and it is set again once the timeline is
    // hidden. As it starts at 1, a timeline that is visible from the beginning fires too.
    if (armed != 0 && state != kTimelineHidden) {
      const float duration = timeline ? timeline->GetLength() : 0.0f;
      const unsigned int n = burstCount.value < kMaxBurstParticles ? burstCount.value : kMaxBurstParticles;
      for (unsigned int i = 0; i < n; ++i) AddBurstParticle(duration);
      armed = 0;
    }
    if (state == kTimelineHidden) armed = 1;
    return;
  }
  // Continuous: at most one burst particle an update; a burst count of 0 launches none.
  if (t > nextLaunch && burstCount.value != 0) {
    // Launches are 0.5 / count seconds apart and each particle lives 0.5 seconds, so about
    // `burstCount` are alive at once: a count of 10 launches every 0.05 seconds. With one launch
    // an update, 60 updates a second hold that number at about 30.
    AddBurstParticle(0.5f);
    // Counted from t, not from the previous due time, so a long pause leaves no backlog of
    // launches.
    nextLaunch = t + 0.5f / static_cast<float>(burstCount.value);
  }
}

void QM_Firework::WriteQuads(QM_ParticlesObj* object) {
  if (!object || object->layers.size() < kFireworkLayers) return;
  const auto quads = static_cast<unsigned int>(points.size() + particles.size());
  object->ResizeLayer(kFireworkSpriteLayer, quads);
  object->ResizeLayer(kFireworkGlowLayer, quads);
  // When either layer does not lock, both keep their previous quads this frame.
  if (object->LockLayer(kFireworkSpriteLayer) && object->LockLayer(kFireworkGlowLayer)) {
    const float value = TimelineValue();
    const auto side = static_cast<float>(spriteSize.value);
    const float glow = side * glowFactor.scaled;
    // The index runs on through both loops: with 3 burst particles and 5 sparks, the sparks fill
    // quads 3 to 7 of the 8.
    unsigned int i = 0;
    for (const PParticle& p : points) {
      object->SetParticleQuad(kFireworkSpriteLayer, i, &p, side, value, colour);
      object->SetParticleQuad(kFireworkGlowLayer, i, &p, glow, value, secondColour);
      ++i;
    }
    // A spark took the timeline's value into its opacity when it was born.
    for (const PParticle& p : particles) {
      object->SetParticleQuad(kFireworkSpriteLayer, i, &p, side, 1.0f, colour);
      object->SetParticleQuad(kFireworkGlowLayer, i, &p, glow, 1.0f, secondColour);
      ++i;
    }
  }
  object->UnlockLayer(kFireworkSpriteLayer);
  object->UnlockLayer(kFireworkGlowLayer);
}

void QM_Firework::Render(QM_2D_Light* layer, QM_ParticlesObj* object) {
  DrawGlowCompose(*this, layer, object, {{kFireworkSpriteLayer, 0}}, {{kFireworkGlowLayer, 0}});
}

// ---------------------------------------------------------------------------------------------
// QM_FireworkSimple

QM_ParticleGenerator* QM_FireworkSimple::Clone() { return new QM_FireworkSimple(*this); }

bool QM_FireworkSimple::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kFireworkSimpleClass, kFireworkSimpleVersion);
  ar.WriteUInt(burstCount.value);
  ar.WriteUInt(spriteSize.value);
  ar.WriteUInt(burstSpeed.value);
  ar.WriteUInt(glowFactor.value);
  // The origin part writes its own class header, which Load reads back to learn that part's
  // version. Gravity and the launch state are not stored.
  return QM_ParticleOriginGenerator::Save(ar);
}

bool QM_FireworkSimple::Load(QM_IOF_Virtual& ar, int) {
  // The counts are stored without notification, the speed and the glow with it.
  ar.ReadUInt(burstCount.value);
  ar.ReadUInt(spriteSize.value);
  unsigned int v = 0;
  ar.ReadUInt(v);
  burstSpeed.Set(v);
  ar.ReadUInt(v);
  glowFactor.Set(v);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_ParticleOriginGenerator::Load(ar, header.version);
}

float QM_FireworkSimple::InitBurstParticle(PParticle* p, float duration) {
  p->channels[kChLife] = 0.0f;
  p->channels[kChSize] = 1.0f;
  float rateUnused = 0.0f;
  AddLife(*p, duration, &rateUnused);
  // The acceleration has only a y part, taken from gravity.
  p->AddProcess(new PKinetic(ConeVelocity(burstSpeed.scaled), PVec3(0.0f, gravity.scaled, 0.0f)));
  return 0.0f;
}

void QM_FireworkSimple::InitParticle(PParticle* p, const PParticle*) {
  p->channels[kChOpacity] = TimelineValue();
  float k = 0.0f;
  AddLife(*p, life.scaled, &k);
  // Opacity falls at 1 / life a second. A spark of 2 seconds loses 0.5 a second, so one born at a
  // timeline value of 0.6 is invisible after 1.2 seconds, before its life ends.
  p->AddProcess(new PSteady(kChOpacity, 0.0f, 1.0f, -k));
  // Multiplying by k spreads the growth over the whole life: a size setting of 30 gives 3, which
  // over 2 seconds is 1.5 a second.
  p->AddProcess(new PSteady(kChSize, 0.0f, 1.0f, size.scaled * k));
  // Drawn before the direction, in its own statement, which fixes the order of the random draws.
  const float r = static_cast<float>(crt::rand()) / 32767.0f;
  p->AddProcess(new PKinetic(ConeVelocity(r * maxSpeed.scaled), PVec3()));
}
