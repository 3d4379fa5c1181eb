/*
 * Implements particle systems that share their motion and storage but differ in when they emit.
 * The burst makes a total that follows the timeline's value, the fountain a steady flow, and the
 * other classes build on the fountain. Both Emit methods pass their number to SpawnBatch, which
 * calls the virtual InitParticle for each new particle, so a derived class can change either step
 * alone. Records nest from derived class to base, and each Load has to read in the order its Save
 * wrote.
 */
#include "effects/particles/burst_particles.h"

#include <cmath>
#include <limits>

#include "crt/checked.h"
#include "crt/msrand.h"
#include "engine/particle_system_mech.h"
#include "model/timing.h"
#include "shell/render_context.h"

namespace {

float Draw01() { return static_cast<float>(crt::rand()) / static_cast<float>(crt::kRandMax); }

void ReadUIntDirect(QM_IOF_Virtual& ar, MediaParamT<unsigned int>& param) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  param.value = v;
}

void ReadUIntNotified(QM_IOF_Virtual& ar, MediaParamT<unsigned int>& param) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  param.Set(v);
}

void ReadIntDirect(QM_IOF_Virtual& ar, MediaParamT<int>& param) {
  LONG v = 0;
  ar.ReadLong(v);
  param.value = static_cast<int>(v);
}

// A random unit direction between the two angles, in the screen plane or in a cone.
D3DXVECTOR3 RandomUnitDirection(bool cone, float minDeg, float maxDeg) {
  D3DXVECTOR3 d(0.0f, 0.0f, 0.0f);
  if (cone) {
    RandomDirectionInCone(&d, 1.0f, minDeg, maxDeg);
  } else {
    RandomDirectionInArc(&d, 1.0f, minDeg, maxDeg);
  }
  return d;
}

}  // namespace

// --- burst ---

VKI_ParticleSystemCtrl* VKI_BurstPtclSys::Clone() { return new VKI_BurstPtclSys(*this); }

// Speed and gravity go through Set, which notifies; the other settings just have their value
// replaced. `withCount` is false for the oldest fountain records, which hold no particle count.
// The order must match SaveCommonFields.
void VKI_BurstPtclSys::LoadCommonFields(QM_IOF_Virtual& ar, bool withCount) {
  D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
  ar.ReadFloat(p.x);
  ar.ReadFloat(p.y);
  ar.ReadFloat(p.z);
  emitter.point.value = p;
  if (withCount) ReadUIntDirect(ar, particleCount);
  ReadUIntNotified(ar, speedValue);
  ReadUIntDirect(ar, travelLength);
  ReadIntDirect(ar, threeD);
  ReadUIntDirect(ar, direction);
  ReadUIntDirect(ar, direction.spread);
  ReadUIntNotified(ar, gravity);
  ReadIntDirect(ar, invert);
}

void VKI_BurstPtclSys::SaveCommonFields(QM_IOF_Virtual& ar, bool withCount) const {
  const D3DXVECTOR3& p = emitter.point.value;
  ar.WriteFloat(p.x);
  ar.WriteFloat(p.y);
  ar.WriteFloat(p.z);
  if (withCount) ar.WriteUInt(particleCount.value);
  ar.WriteUInt(speedValue.value);
  ar.WriteUInt(travelLength.value);
  ar.WriteLong(threeD.value);
  ar.WriteUInt(direction.value);
  ar.WriteUInt(direction.spread.value);
  ar.WriteUInt(gravity.value);
  ar.WriteLong(invert.value);
}

void VKI_BurstPtclSys::SetLegacyEnvelopes() {
  appearance.sizeGrowEnd.Set(0u);
  appearance.sizeShrinkStart.Set(100u);
  appearance.opacityGrowEnd.Set(10u);
  appearance.opacityShrinkStart.Set(60u);
}

bool VKI_BurstPtclSys::Load(QM_IOF_Virtual& ar, int version) {
  LoadCommonFields(ar, true);
  // Version 1 has neither focus nor start radius, so both keep the values they had. Versions 1 and
  // 2 get the fixed envelopes, set before the base part is read.
  if (version > 1) {
    ReadIntDirect(ar, focus);
    ReadUIntDirect(ar, startRadius);
  }
  if (version < 3) SetLegacyEnvelopes();
  return LoadTagged(ar);  // the base part: its class header, then its record
}

bool VKI_BurstPtclSys::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kBurstPtclSysClass, kBurstPtclSysVersion);
  SaveCommonFields(ar, true);
  ar.WriteLong(focus.value);
  ar.WriteUInt(startRadius.value);
  return SaveFields(ar);
}

void VKI_BurstPtclSys::InitRenderObject(VKI_ParticleSystemMech* live) {
  VKI_ParticleSystemCtrl::InitRenderObject(live);
  if (!live) return;
  live->SetBatchCount(1);
  live->quadCounts[0] = 0;
}

// Both must be cleared together: with the particles gone but the count still at its total, Emit
// would find nothing due and the burst would not come again.
void VKI_BurstPtclSys::Reset() {
  particles.entries.clear();
  emittedCount = 0;
}

float VKI_BurstPtclSys::TimelineValue() const { return timing.CurrentValue(); }

int VKI_BurstPtclSys::TimelineState() const {
  VKI_Timing* t = timing.Current();
  return t ? t->GetState() : kTimelineShown;
}

int VKI_BurstPtclSys::Room() const {
  const std::size_t live = particles.Size();
  // Compared before subtracting, because the sizes are unsigned and a list over the limit would
  // wrap to a huge room.
  return live >= kMaxBurstLiveParticles ? 0 : static_cast<int>(kMaxBurstLiveParticles - live);
}

float VKI_BurstPtclSys::Lifetime() const {
  const float v = speedValue.scaled;
  // Written as a negation so that a NaN speed is refused along with zero and negative ones. A
  // travel length of 300 at speed 150 gives 2 seconds; a speed so small that the division
  // overflows gives 0.
  if (!(v > 0.0f)) return 0.0f;
  const float L = static_cast<float>(travelLength.value) / v;
  return std::isfinite(L) ? L : 0.0f;
}

void VKI_BurstPtclSys::Emit(float dt) {
  if (TimelineState() == kTimelineHidden) emittedCount = 0;
  // The timeline's value says what share of the burst should exist by now. With 200 particles, a
  // value of 0.25 makes 50 due, and at 0.5 another 50. When the value falls the result is
  // negative, nothing is made and the count stays, so particles come again only after the value
  // passes its earlier peak or the timeline has been hidden.
  const float due = TimelineValue() * static_cast<float>(particleCount.value) - static_cast<float>(emittedCount);
  // The dropped fraction is not lost, since the next step computes the total afresh: 0.7 due makes
  // none, 1.2 then makes one.
  int n = crt::CheckedFloatToInt<int>(std::trunc(due));
  // A burst larger than one step may create, or than the system may hold, comes over the
  // following steps.
  if (n > kMaxEmitPerStep) n = kMaxEmitPerStep;
  const int room = Room();
  if (n > room) n = room;
  // A count beyond the int range never makes the emitted count wrap.
  if (n > std::numeric_limits<int>::max() - emittedCount) n = std::numeric_limits<int>::max() - emittedCount;
  if (n > 0) emittedCount += n;
  SpawnBatch(n, dt);
}

void VKI_BurstPtclSys::SpawnBatch(int n, float dt) {
  if (n < 1) return;
  InnerParticleList batch = emitter.Generate(n);
  for (QM_SafePtr<InnerParticle>& p : batch) InitParticle(p);
  // Four particles in a step of 0.02 seconds are advanced by 0, 0.005, 0.01 and 0.015, so they do
  // not leave the emitter in one clump.
  const float count = static_cast<float>(batch.Size());
  int i = 0;
  for (QM_SafePtr<InnerParticle>& p : batch) {
    // The batch is spread over the step; a particle that dies here goes at the next step.
    if (InnerParticle* particle = p.Get()) (void)particle->Step(static_cast<float>(i) * dt / count);
    ++i;
  }
  particles.Append(std::move(batch));
}

// The direction's y points up while screen y grows downward, hence the sign change: (0, 1, 0)
// becomes (0, -1, 0).
D3DXVECTOR3 VKI_BurstPtclSys::ScreenAxis() const {
  const D3DXVECTOR4& u = direction.direction;
  return D3DXVECTOR3(u.x, -u.y, u.z);
}

void VKI_BurstPtclSys::InitParticle(QM_SafePtr<InnerParticle>& particle) {
  InnerParticle* p = particle.Get();
  if (!p) return;
  p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_Kinematic()));
  appearance.AttachRoutines(particle, new IPR_ConstantAge(Lifetime()));

  const bool cone = threeD.value != 0;
  const float radius = static_cast<float>(startRadius.value);
  // In float: an unsigned difference would wrap when the spread is wider than twice the angle.
  const float angle = static_cast<float>(direction.value);
  const float spread = static_cast<float>(direction.spread.value);
  if (focus.value == 0) {
    // An angle of 10 with a spread of 40 covers -10 to 30 degrees. The same direction serves for
    // the velocity and the offset, so a particle starts somewhere along its own path, up to the
    // start radius out.
    const D3DXVECTOR3 d = RandomUnitDirection(cone, angle - spread / 2.0f, angle + spread / 2.0f);
    p->velocity = d;
    const float r = Draw01() * radius;
    p->position += d * r;
  } else {
    // Here the distance is drawn before the direction, the reverse of the branch above; swapping
    // them would change the random sequence.
    const float r = Draw01() * radius;
    const D3DXVECTOR3 d = RandomUnitDirection(cone, 0.0f, 360.0f);
    p->position += d * r;
    const D3DXVECTOR3 axis = ScreenAxis();
    bool aimed = false;
    if (direction.spread.value != 0 && startRadius.value != 0) {
      // The divisor is the sine of half the spread, in radians. A radius of 50 and a spread of 60
      // degrees give 50 / 0.5 = 100, so particles scattered around the emitter all head for one
      // point 100 along the axis.
      const float k = radius / std::sin(spread * D3DX_PI / 360.0f);
      if (std::isfinite(k)) {
        const D3DXVECTOR3 target = emitter.point.value + axis * k;
        const D3DXVECTOR3 toward = target - p->position;
        D3DXVec3Normalize(&p->velocity, &toward);
        aimed = true;
      }
    }
    // With no spread or no radius there is no point to aim at, so the particles fly parallel to
    // the axis.
    if (!aimed) p->velocity = axis;
  }
  // Up to here the velocity is a bare direction of length 1; the speed comes in last, for both
  // branches.
  p->velocity *= speedValue.scaled;
  p->acceleration = D3DXVECTOR3(0.0f, gravity.scaled, 0.0f);
  if (invert.value != 0) p->acceleration = -p->acceleration;
  p->attributes[kAttrOpacity] = 0.0f;
}

// --- fountain ---

VKI_ParticleSystemCtrl* VKI_FontainPtclSys::Clone() { return new VKI_FontainPtclSys(*this); }

void VKI_FontainPtclSys::Emit(float dt) {
  // The timeline's value scales the time counted: at 0.5 a step of 0.02 seconds counts as 0.01,
  // which halves the flow. Particles cut off by the room limit are not reported back to the
  // counter, unlike in the burst, where they stay due.
  int n = counter.Count(TimelineValue() * dt);
  const int room = Room();
  if (n > room) n = room;
  SpawnBatch(n, dt);
}

bool VKI_FontainPtclSys::Load(QM_IOF_Virtual& ar, int version) {
  ReadUIntNotified(ar, counter.rate);
  // Version 1 holds the common fields directly after the rate. Later versions nest a complete
  // burst record with its own class header and version.
  if (version == 1) {
    LoadCommonFields(ar, false);
    SetLegacyEnvelopes();
    return LoadTagged(ar);  // the base part: its class header, then its record
  }
  const ClassHeader header = ReadClassHeader(ar);
  return VKI_BurstPtclSys::Load(ar, header.version);
}

bool VKI_FontainPtclSys::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kFontainPtclSysClass, kFontainPtclSysVersion);
  ar.WriteUInt(counter.rate.value);
  return VKI_BurstPtclSys::Save(ar);
}

// --- fire ---

VKI_ParticleSystemCtrl* QM_PtclFire::Clone() { return new QM_PtclFire(*this); }

void QM_PtclFire::InitParticle(QM_SafePtr<InnerParticle>& particle) {
  VKI_BurstPtclSys::InitParticle(particle);
  // Replaces the acceleration set by the base, so fire is pulled along its emission axis instead
  // of down the screen, and the invert setting has no effect on it.
  if (InnerParticle* p = particle.Get()) p->acceleration = ScreenAxis() * gravity.scaled;
}

bool QM_PtclFire::Load(QM_IOF_Virtual& ar, int) {
  // The four extras stand before the fountain part, so leaving one out would shift everything read
  // after it.
  ReadIntDirect(ar, extra0);
  ReadUIntDirect(ar, extra1);
  ReadUIntDirect(ar, extra2);
  ReadUIntDirect(ar, extra3);
  const ClassHeader header = ReadClassHeader(ar);
  return VKI_FontainPtclSys::Load(ar, header.version);
}

bool QM_PtclFire::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kPtclFireClass, kPtclFireVersion);
  ar.WriteLong(extra0.value);
  ar.WriteUInt(extra1.value);
  ar.WriteUInt(extra2.value);
  ar.WriteUInt(extra3.value);
  return VKI_FontainPtclSys::Save(ar);
}

// --- water jet and light beams ---

VKI_ParticleSystemCtrl* QM_WaterJet::Clone() { return new QM_WaterJet(*this); }

// Adds no settings of its own: the record is this class's header followed by a whole fountain
// record, whose header supplies the version passed on.
bool QM_WaterJet::Load(QM_IOF_Virtual& ar, int) {
  const ClassHeader header = ReadClassHeader(ar);
  return VKI_FontainPtclSys::Load(ar, header.version);
}

bool QM_WaterJet::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kWaterJetClass, kWaterJetVersion);
  return VKI_FontainPtclSys::Save(ar);
}

VKI_ParticleSystemCtrl* QM_LightBeams::Clone() { return new QM_LightBeams(*this); }

bool QM_LightBeams::Load(QM_IOF_Virtual& ar, int) {
  const ClassHeader header = ReadClassHeader(ar);
  return VKI_FontainPtclSys::Load(ar, header.version);
}

// The fields match those of a water jet; the class name in the header is what tells the two
// records apart.
bool QM_LightBeams::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kLightBeamsClass, kLightBeamsVersion);
  return VKI_FontainPtclSys::Save(ar);
}
