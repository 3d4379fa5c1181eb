/*
 * Advances two kinds of particle. A PParticle owns heap-allocated processes that communicate
 * through its float channels: PLifeConst and PAgeConst drive the life and age clocks that PSteady
 * and PFade read, so their order in the list decides whether a reader sees this step's clock or
 * the last one's. An OriginParticle runs plain functions with parameter lists instead. Death is
 * reported by a process returning false, and StepParticleList then removes the particle.
 */
#include "engine/generator_particle.h"

#include <cmath>
#include <utility>

#include "crt/msrand.h"
#include "model/archive.h"

namespace {

inline float Unit(int r) { return static_cast<float>(r) / 32767.0f; }

// A draw mapped to [-100, 100].
inline float HeadingDraw() { return Unit(crt::rand()) * 200.0f - 100.0f; }

PVec3 Normalize(PVec3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero or NaN length yields the zero vector instead of a division by zero.
  if (!(len > 0.0f)) return PVec3{};
  const float inv = 1.0f / len;
  return v * inv;
}

}  // namespace

// --- PParticle ---

PParticle::PParticle(const PParticle& other)
    : position(other.position), startPosition(other.startPosition) {
  for (int k = 0; k < kChannelCount; ++k) channels[k] = other.channels[k];
  processes.reserve(other.processes.size());
  // Each particle deletes its own processes, so sharing the pointers would free them twice. A
  // clone also carries over progress such as a half-finished fade.
  for (const PProcess* p : other.processes) processes.push_back(p->Clone());
}

PParticle::PParticle(PParticle&& other) noexcept
    : position(other.position), startPosition(other.startPosition), processes(std::move(other.processes)) {
  for (int k = 0; k < kChannelCount; ++k) channels[k] = other.channels[k];
  other.processes.clear();
}

PParticle& PParticle::operator=(PParticle&& other) noexcept {
  if (this != &other) {
    // The old processes must be deleted before their pointers are overwritten, or they would leak.
    // The self-assignment test keeps this from destroying the very list being moved.
    ClearProcesses();
    position = other.position;
    startPosition = other.startPosition;
    for (int k = 0; k < kChannelCount; ++k) channels[k] = other.channels[k];
    processes = std::move(other.processes);
    // A vector move may transfer the elements one by one when the allocators differ, leaving the
    // pointers in the source; emptying it keeps its destructor from deleting them.
    other.processes.clear();
  }
  return *this;
}

PParticle::~PParticle() { ClearProcesses(); }

void PParticle::ClearProcesses() {
  for (PProcess* p : processes) delete p;
  processes.clear();
}

void StepParticleList(PParticleList& list, float dt) {
  for (auto it = list.begin(); it != list.end();) {
    if (it->Step(dt))
      ++it;
    else
      it = list.erase(it);
  }
}

// --- saved form ---

void SaveParticleList(QM_IOF_Virtual& ar, const PParticleList& list) {
  ar.WriteInt(static_cast<int>(list.size()));
  for (const PParticle& p : list) {
    ar.WriteFloat(p.position.x);
    ar.WriteFloat(p.position.y);
    ar.WriteFloat(p.position.z);
  }
}

void LoadParticlePosition(QM_IOF_Virtual& ar, PParticle& particle) {
  ar.ReadFloat(particle.position.x);
  ar.ReadFloat(particle.position.y);
  ar.ReadFloat(particle.position.z);
}

void LoadParticleList(QM_IOF_Virtual& ar, PParticleList& list) {
  int count = 0;
  ar.ReadInt(count);
  if (count <= 0) return;
  // Three floats a particle must still be there before anything is made.
  const std::size_t n = ar.CheckCount(count, 3 * sizeof(float));
  for (std::size_t i = 0; i < n; ++i) {
    PParticle p;
    LoadParticlePosition(ar, p);
    list.push_back(p);
  }
}

// --- processes ---

bool PSpin::Step(float dt, PParticle& p) {
  p.channels[kChAngle] += rate * dt;
  return true;
}

bool PLifeConst::Step(float dt, PParticle& p) {
  p.channels[kChLife] += rate * dt;
  return p.channels[kChLife] < 1.0f;
}

bool PAgeConst::Step(float dt, PParticle& p) {
  p.channels[kChAge] += dt;
  return p.channels[kChAge] < maxAge;
}

bool PFade::Step(float, PParticle& p) {
  if (remaining == 0.0f) return true;
  const float age = p.channels[kChAge];
  if (startAge > age) return true;
  float* ch = p.Channel(channel);
  // This test also protects the division below: past it, startAge <= age < endAge, so the interval
  // is longer than zero.
  if (age >= endAge) {
    if (ch) *ch += remaining;
    remaining = 0.0f;
    return true;
  }
  // Each step spends a share of what is left over the time that is left, so the total is exact for
  // any step size. From age 1 to 3 with amount -1, a step at age 2 adds -0.5, leaving -0.5 for age
  // 3. Adding differences lets other processes change the same channel.
  const float d = (age - startAge) / (endAge - startAge) * remaining;
  if (ch) *ch += d;
  remaining -= d;
  startAge = age;
  return true;
}

bool PSteady::Step(float dt, PParticle& p) {
  const float life = p.channels[kChLife];
  if (from < life && life < to) {
    if (float* ch = p.Channel(channel)) *ch += rate * dt;
  }
  return true;
}

bool PTwinkle::Step(float dt, PParticle& p) {
  timer += dt;
  if (timer <= interval) return true;
  float* ch = p.Channel(channel);
  const int r = crt::rand();
  // About one draw in three starts a flash of 1 to 1.5 times the base, held for 0.2 s. Otherwise
  // the base is restored for 0.2 to 2.5 s. Both branches take a second draw, so each change uses
  // two.
  if (r % 3 == 0) {
    const float flash = Unit(crt::rand()) * 0.5f + 1.0f;
    if (ch) *ch = base * flash;
    interval = 0.2f;
    timer = 0.0f;
  } else {
    if (ch) *ch = base;
    timer = 0.0f;
    interval = Unit(crt::rand()) * 2.3f + 0.2f;
  }
  return true;
}

bool PKinetic::Step(float dt, PParticle& p) {
  const float half = dt * dt / 2.0f;
  p.position.x += velocity.x * dt + acceleration.x * half;
  p.position.y += velocity.y * dt + acceleration.y * half;
  p.position.z += velocity.z * dt + acceleration.z * half;
  // Velocity changes after the position, which needs its value at the start of the step. With
  // velocity 10, acceleration 4 and dt 0.5, the position moves 5.5 and the velocity becomes 12.
  velocity.x += acceleration.x * dt;
  velocity.y += acceleration.y * dt;
  velocity.z += acceleration.z * dt;
  return true;
}

BrownianValues BrownianSettings::Values() const {
  BrownianValues v;
  v.xmin = region.corner0.value.x;
  v.ymin = region.corner0.value.y;
  v.xmax = region.corner3.value.x;
  v.ymax = region.corner3.value.y;
  v.scale = scale.scaled;
  v.headingInterval = headingInterval.scaled;
  v.steeringTime = steeringTime.scaled;
  return v;
}

PBrownian::PBrownian(const BrownianSource* settings_) : settings(settings_) {
  velocity.y = HeadingDraw();
  velocity.x = HeadingDraw();
  velocity.z = 0.0f;
  // The first heading change comes after 1 to 5 seconds, whatever the heading interval.
  timer = 1.0f + Unit(crt::rand()) * 4.0f;
  inside = 1;
}

bool PBrownian::Step(float dt, PParticle& p) {
  // Without settings the region shrinks to the origin, so the particle is steered back there.
  StepWith(dt, p, settings ? settings->Values() : BrownianValues{});
  return true;
}

// Reach the target velocity within the steering time. A steering time that is not positive
// (or NaN) would give an infinite acceleration: the velocity is then taken at once.
void PBrownian::SteerTo(PVec3 target, float steeringTime) {
  if (steeringTime > 0.0f) {
    const float inv = 1.0f / steeringTime;
    acceleration = (target - velocity) * inv;
    steeringLeft = steeringTime;
  } else {
    velocity = target;
    acceleration = PVec3{};
    steeringLeft = 0.0f;
  }
}

void PBrownian::StepWith(float dt, PParticle& p, const BrownianValues& v) {
  const float T = v.steeringTime;
  const float H = v.headingInterval;
  const bool in = v.xmin <= p.position.x && p.position.x <= v.xmax && v.ymin <= p.position.y &&
                  p.position.y <= v.ymax;
  if (in) {
    inside = 1;
  } else {
    // Already on its way back, the particle is not aimed again each step, which would keep
    // restarting the steering time. Once the acceleration has run out and it is still outside, it
    // is aimed afresh.
    const bool steering = inside == 0 && (acceleration.x != 0.0f || acceleration.y != 0.0f || acceleration.z != 0.0f);
    if (!steering) {
      const PVec3 toCentre{(v.xmin + v.xmax) / 2.0f - p.position.x, (v.ymin + v.ymax) / 2.0f - p.position.y,
                           0.0f - p.position.z};
      SteerTo(Normalize(toCentre) * 100.0f, T);
      inside = 0;
    }
  }

  timer -= dt;
  if (timer < 0.0f) {
    // The next wait is 0.5 to 1.5 times H, so H = 4 gives 2 to 6 s. The timer also runs outside
    // the region, but a random heading is taken only inside, so it cannot override the return.
    timer = 0.5f * H + Unit(crt::rand()) * (1.5f * H - 0.5f * H);
    if (inside == 1) {
      PVec3 target;
      target.y = HeadingDraw();
      target.x = HeadingDraw();
      target.z = 0.0f;
      SteerTo(target, T);
    }
  }

  steeringLeft -= dt;
  // The strict test lets steering finish: with T = 2 and dt = 0.5 the time left falls to 1.5, 1,
  // 0.5 and 0, four accelerated steps that reach the target velocity, and the fifth clears the
  // acceleration.
  if (steeringLeft < 0.0f) {
    acceleration = PVec3{};
    steeringLeft = 0.0f;
  }

  // Scale stretches the displacement only; the stored velocity stays unscaled, so steering targets
  // keep their meaning when the setting changes.
  const float S = v.scale;
  const float half = dt * dt / 2.0f;
  p.position.x += (velocity.x * dt + acceleration.x * half) * S;
  p.position.y += (velocity.y * dt + acceleration.y * half) * S;
  p.position.z += (velocity.z * dt + acceleration.z * half) * S;
  velocity.x += acceleration.x * dt;
  velocity.y += acceleration.y * dt;
  velocity.z += acceleration.z * dt;
}

// --- origin particle steps ---

void ParticleStepKinematic(OriginParticle& p, float dt, const std::vector<float>&) {
  const float half = dt * dt / 2.0f;
  p.position.x += p.velocity.x * dt + p.acceleration.x * half;
  p.position.y += p.velocity.y * dt + p.acceleration.y * half;
  p.position.z += p.velocity.z * dt + p.acceleration.z * half;
  p.velocity.x += p.acceleration.x * dt;
  p.velocity.y += p.acceleration.y * dt;
  p.velocity.z += p.acceleration.z * dt;
}

void ParticleStepGrow(OriginParticle& p, float dt, const std::vector<float>& parameters) {
  // Too short a parameter list makes the step do nothing; the steps below guard their indices in
  // the same way.
  if (parameters.size() < 1) return;
  p.size += parameters[0] * dt;
}

void ParticleStepFadeIn(OriginParticle& p, float dt, const std::vector<float>& parameters) {
  if (parameters.size() < 2) return;
  // Life left is only read here, as in the fade-out. With parameters 2 and 1.5, a step of 0.1 s
  // adds 0.2 while more than 1.5 remains; the opacity is not clamped.
  if (p.lifeLeft > parameters[1]) p.opacity += parameters[0] * dt;
}

void ParticleStepFadeOut(OriginParticle& p, float dt, const std::vector<float>& parameters) {
  if (parameters.size() < 2) return;
  if (p.lifeLeft < parameters[1]) p.opacity -= parameters[0] * dt;
}

void ParticleStepRotate(OriginParticle& p, float dt, const std::vector<float>& parameters) {
  if (parameters.size() < 1) return;
  const float angle = parameters[0] * dt * (3.1415927f / 180.0f);
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  // Row vector times the rotation about z: (x c - y s, x s + y c, z).
  auto turn = [c, s](PVec3& a) {
    // Both results are computed before either is stored, since y needs the old x. A quarter turn
    // takes (1, 0) to (0, 1).
    const float x = a.x * c - a.y * s;
    const float y = a.x * s + a.y * c;
    a.x = x;
    a.y = y;
  };
  turn(p.axisA);
  turn(p.axisB);
}
