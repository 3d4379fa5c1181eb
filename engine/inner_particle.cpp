/*
 * Advances lists of particles by running each particle's routines in order and unlinking those
 * whose routine reports death. Attributes carry over from step to step, while multipliers are
 * rebuilt in every step by the routines that scale them. The increment routines take their time
 * from the age attribute, so the routine that advances the age has to stand before them in the
 * list if they are to see the current step's age. Interaction routines join a condition to an
 * action, and overlapping particles are merged in a separate pass over the sorted list.
 */
#include "engine/inner_particle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "crt/msrand.h"

namespace {

// The routines skip their write for an index outside 0 to 4, but still advance their clock or
// budget.
inline bool ValidIndex(int i) { return i >= 0 && i < kInnerFloatCount; }

}  // namespace

// --- InnerParticle ---

void InnerParticle::Init(const D3DXVECTOR3& at) {
  transform = D3DXMATRIX(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  position = at;
  velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  acceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  attributes[kAttrAge] = 0.0f;
  attributes[kAttrSize] = 1.0f;
  attributes[kAttrOpacity] = 1.0f;
  attributes[kAttrSpin] = 0.0f;
  for (float& m : multipliers) m = 1.0f;
  uvScale[0] = uvScale[1] = 1.0f;
  uvOffset[0] = uvOffset[1] = 0.0f;
  flags = 0;
}

bool InnerParticle::Step(float dt) {
  // Routines multiply into these values, so without the reset the factors would compound from one
  // step to the next.
  for (float& m : multipliers) m = 1.0f;
  // An index walk: routines appended while stepping are reached in this same step.
  for (std::size_t i = 0; i < routines.size(); ++i) {
    InnerParticleRoutine* r = routines[i].Get();
    // The first false ends the step, so routines later in the list do not run for a dying
    // particle.
    if (r != nullptr && !r->Step(dt, *this)) return false;
  }
  return true;
}

// --- InnerParticleList ---

QM_SafePtr<InnerParticle>& InnerParticleList::Spawn(const D3DXVECTOR3& position) {
  auto* p = new InnerParticle();
  p->Init(position);
  p->routines.reserve(kTypicalRoutines);
  entries.emplace_back(p);
  // A list entry keeps its address while others are added or removed, so the reference holds until
  // this entry itself is erased.
  return entries.back();
}

namespace {

// A particle's memory is a chain: list node -> holder -> record -> routine list -> routine
// holders -> routines. On a long list the walk asks for every link a few particles before it
// needs it, one link further each stage, so that the links of later particles are read from
// memory while earlier ones are stepped. Prefetches are hints: they change nothing but timing.
template <class T>
inline const void* HolderOf(const QM_SafePtr<T>& p) {
  // The copy below reads the pointer's raw bytes to get the holder's address without touching the
  // holder, which is the memory still to be fetched.
  static_assert(sizeof(QM_SafePtr<T>) == sizeof(void*), "a pointer holds just its holder");
  const void* holder;
  std::memcpy(&holder, &p, sizeof holder);
  return holder;
}

inline void PrefetchHolder(const QM_SafePtr<InnerParticle>& e) {
  if (const void* h = HolderOf(e)) __builtin_prefetch(h);
}

inline void PrefetchRecord(const QM_SafePtr<InnerParticle>& e) {
  if (const InnerParticle* p = e.Get()) {
    // The first line is requested for writing, because the step writes the fields at the start of
    // the record; the next 64 bytes are requested for reading.
    __builtin_prefetch(p, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(p) + 64);
  }
}

inline void PrefetchRoutineList(const QM_SafePtr<InnerParticle>& e) {
  if (const InnerParticle* p = e.Get(); p != nullptr && !p->routines.empty()) __builtin_prefetch(p->routines.data());
}

inline void PrefetchRoutineHolders(const QM_SafePtr<InnerParticle>& e) {
  if (const InnerParticle* p = e.Get())
    for (const QM_SafePtr<InnerParticleRoutine>& r : p->routines)
      if (const void* h = HolderOf(r)) __builtin_prefetch(h);
}

inline void PrefetchRoutines(const QM_SafePtr<InnerParticle>& e) {
  if (const InnerParticle* p = e.Get())
    for (const QM_SafePtr<InnerParticleRoutine>& r : p->routines)
      if (const InnerParticleRoutine* o = r.Get()) __builtin_prefetch(o);
}

// How many entries ahead of the stepped one each link is asked for.
constexpr int kAheadHolder = 16;
// The distances fall from stage to stage because each stage reads what the one before it
// requested. Entry 20 has its holder requested as entry 4 is stepped, its record at 8, its routine
// list at 12, the routine holders at 15 and the routines at 18.
constexpr int kAheadRecord = 12;
constexpr int kAheadRoutineList = 8;
constexpr int kAheadRoutineHolders = 5;
constexpr int kAheadRoutines = 2;
// Shorter lists mostly stay in the caches from one step to the next, and the walk ahead would
// only cost time.
constexpr std::size_t kPrefetchedListSize = 40000;

}  // namespace

void InnerParticleList::Step(float dt) {
  if (entries.size() < kPrefetchedListSize) {
    for (auto it = entries.begin(); it != entries.end();) {
      InnerParticle* p = it->Get();
      if (p != nullptr && !p->Step(dt))
        it = entries.erase(it);
      else
        ++it;
    }
    return;
  }
  // The same walk, asking for memory ahead. The routines cannot reach the list, so only this
  // walk unlinks entries, and only the stepped one: the iterators ahead of it stay valid.
  const auto end = entries.end();
  auto holderAt = entries.begin(), recordAt = holderAt, listAt = holderAt, routineHolderAt = holderAt,
       routineAt = holderAt;
  // These loops give the first entries their requests and set the cursors their distances ahead;
  // the main walk then moves every cursor by one per entry, erased or not, which keeps the gaps.
  for (int k = 0; k < kAheadHolder && holderAt != end; ++k) PrefetchHolder(*holderAt++);
  for (int k = 0; k < kAheadRecord && recordAt != end; ++k) PrefetchRecord(*recordAt++);
  for (int k = 0; k < kAheadRoutineList && listAt != end; ++k) PrefetchRoutineList(*listAt++);
  for (int k = 0; k < kAheadRoutineHolders && routineHolderAt != end; ++k) PrefetchRoutineHolders(*routineHolderAt++);
  for (int k = 0; k < kAheadRoutines && routineAt != end; ++k) PrefetchRoutines(*routineAt++);
  for (auto it = entries.begin(); it != end;) {
    if (holderAt != end) PrefetchHolder(*holderAt++);
    if (recordAt != end) PrefetchRecord(*recordAt++);
    if (listAt != end) PrefetchRoutineList(*listAt++);
    if (routineHolderAt != end) PrefetchRoutineHolders(*routineHolderAt++);
    if (routineAt != end) PrefetchRoutines(*routineAt++);
    InnerParticle* p = it->Get();
    if (p != nullptr && !p->Step(dt))
      it = entries.erase(it);
    else
      ++it;
  }
}

void InnerParticleList::Resize(unsigned int n) {
  while (entries.size() > n) entries.pop_back();
  while (entries.size() < n) entries.emplace_back();
}

void InnerParticleList::MergeOverlapping(float scale, RoutineAction& merge) {
  const float h = scale * 0.5f;
  // Entries without a particle sort as if their top were 0; the loops below pass over them.
  auto top = [h](const QM_SafePtr<InnerParticle>& e) {
    const InnerParticle* p = e.Get();
    return p != nullptr ? p->position.y - p->attributes[kAttrSize] * h : 0.0f;
  };
  entries.sort([&top](const QM_SafePtr<InnerParticle>& a, const QM_SafePtr<InnerParticle>& b) {
    return top(a) < top(b);
  });
  // A sweep in order of top edges, in which each particle is compared only with those after it, so
  // a pair comes up once.
  for (auto ia = entries.begin(); ia != entries.end(); ++ia) {
    InnerParticle* a = ia->Get();
    if (a == nullptr) continue;
    auto ib = ia;
    for (++ib; ib != entries.end(); ++ib) {
      InnerParticle* b = ib->Get();
      if (b == nullptr) continue;
      // Both half sides are read again for each pair, since the merge action may have changed
      // either particle.
      const float ra = a->attributes[kAttrSize] * h;
      const float rb = b->attributes[kAttrSize] * h;
      // Later entries were sorted to have tops at least as low, so the search for this particle
      // ends here. With h = 5, a at y = 0 with size 1 reaches down to 5, and b at y = 20 with size
      // 2 starts at 10.
      if (b->position.y - rb > a->position.y + ra) break;
      if (!(b->position.x - rb > a->position.x + ra) && !(a->position.x - ra > b->position.x + rb)) {
        // False ends the pairs of this particle only; its entry is not unlinked here. The action
        // receives the list entry of the other particle, not just the particle.
        if (!merge.Act(*a, *ib)) break;
      }
    }
  }
}

// --- routines ---

bool IPR_ConstantAge::Step(float dt, InnerParticle& p) {
  p.attributes[kAttrAge] = p.attributes[kAttrAge] + dt;
  // Tested after the age has advanced, and equality ends the life: with lifetime 1 and steps of
  // 0.25 the fourth step returns false.
  return lifetime > p.attributes[kAttrAge];
}

bool IPR_Kinematic::Step(float dt, InnerParticle& p) {
  // Position moves before velocity changes, because the formula needs the velocity at the start of
  // the step. With velocity 10, acceleration -4 and dt 0.5 the position gains -0.5 + 5 = 4.5 and
  // the velocity becomes 8.
  p.position.x = p.position.x + p.acceleration.x * 0.5f * dt * dt + p.velocity.x * dt;
  p.position.y = p.position.y + p.acceleration.y * 0.5f * dt * dt + p.velocity.y * dt;
  p.position.z = p.position.z + p.acceleration.z * 0.5f * dt * dt + p.velocity.z * dt;
  p.velocity.x = p.velocity.x + p.acceleration.x * dt;
  p.velocity.y = p.velocity.y + p.acceleration.y * dt;
  p.velocity.z = p.velocity.z + p.acceleration.z * dt;
  return true;
}

bool IPR_Increment::Step(float, InnerParticle& p) {
  const float age = p.attributes[kAttrAge];
  // A lastAge in the future acts as a delay. With lastAge 2, budget 1 and rate -0.5, nothing
  // happens up to age 2, age 2.5 has taken off 0.25, and the change is complete at age 4.
  if (!(budget > 0.0f) || !(age > lastAge)) return true;
  const float d = rate * (age - lastAge);
  lastAge = age;
  const float magnitude = std::fabs(d);
  // The last change is cut to what is left of the budget, which is a magnitude; the direction
  // comes from the sign of rate.
  const float applied = std::copysign(magnitude < budget ? magnitude : budget, rate);
  if (ValidIndex(index)) p.attributes[index] = p.attributes[index] + applied;
  budget = budget - magnitude;
  return true;
}

bool IPR_IncrementM::Step(float, InnerParticle& p) {
  const float age = p.attributes[kAttrAge];
  float f;
  if (age > endAge) {
    f = endValue;
  } else {
    f = startValue;
    // Equal start and end ages cannot divide by zero here, as any age above them took the first
    // branch. From 1 at age 2 to 0 at age 4, age 3 gives 0.5.
    if (age > startAge) f = startValue + (endValue - startValue) * (age - startAge) / (endAge - startAge);
  }
  if (ValidIndex(index)) p.multipliers[index] = p.multipliers[index] * f;
  return true;
}

bool IPR_Harmonic::Step(float dt, InnerParticle& p) {
  time = time + dt;
  const float phase = frequency * time;
  // The frequency is in radians per unit of time, and the starting time acts as a phase shift.
  // Amplitude 0.2 and offset 1 swing the factor between 0.8 and 1.2.
  const double factor = std::cos(static_cast<double>(phase)) * amplitude + offset;
  if (ValidIndex(index)) p.multipliers[index] = static_cast<float>(p.multipliers[index] * factor);
  return true;
}

IPR_Perlin::IPR_Perlin(int index_, float offset_, float frequency, float amplitude)
    : OscilationRoutine(index_, 0.0f, offset_) {
  const int r = crt::rand() % 32767;
  // The remainder is at most 32766, so the seed is at most 1073610758 and fits a 32-bit int.
  noise = QM_SafePtr<PerlinNoise2D>(new PerlinNoise2D(0.5, frequency, 0.5 * amplitude, 3, r * r + 2));
}

bool IPR_Perlin::Step(float dt, InnerParticle& p) {
  time = time + dt;
  const PerlinNoise2D* n = noise.Get();
  const double e = n != nullptr ? n->Eval(time, 0.0) : 0.0;
  const double amp = n != nullptr ? n->amplitude : 0.0;
  // Without a noise object the factor is the offset alone.
  const float factor = static_cast<float>(e * amp) + offset;
  if (ValidIndex(index)) p.multipliers[index] = p.multipliers[index] * factor;
  return true;
}

// --- conditions ---

bool PRC_CrossLine::Test(float, InnerParticle& p) {
  const float v = b * p.position.y + a * p.position.x + c;
  return v < 0.0f;
}

bool PRC_OR::Test(float dt, InnerParticle& p) {
  for (const QM_SafePtr<RoutineCondition>& c : conditions) {
    RoutineCondition* cond = c.Get();
    if (cond != nullptr && cond->Test(dt, p)) return true;
  }
  return false;
}

namespace {

// The line through A and B whose value at p is the cross product (B - A) x (p - A).
PRC_CrossLine* EdgeLine(const D3DXVECTOR3& A, const D3DXVECTOR3& B) {
  // Expanding the cross product gives these coefficients. For A = (0, 0) and B = (10, 0) they are
  // 0, 10 and 0, so the point (5, -1) yields -10 and counts as crossed, while a point on the line
  // yields 0 and does not.
  const float a = A.y - B.y;
  const float b = B.x - A.x;
  const float c = B.y * A.x - A.y * B.x;
  return new PRC_CrossLine(a, b, c);
}

}  // namespace

PRC_CrossQuad::PRC_CrossQuad(const D3DXVECTOR3& c0, const D3DXVECTOR3& c1, const D3DXVECTOR3& c2,
                             const D3DXVECTOR3& c3) {
  // The edges must run round the quad in this direction, which keeps the inside on the
  // non-negative side of all four; the opposite direction would flip the signs and report inside
  // points as outside.
  Add(QM_SafePtr<RoutineCondition>(EdgeLine(c0, c2)));
  Add(QM_SafePtr<RoutineCondition>(EdgeLine(c2, c3)));
  Add(QM_SafePtr<RoutineCondition>(EdgeLine(c3, c1)));
  Add(QM_SafePtr<RoutineCondition>(EdgeLine(c1, c0)));
}

PRC_CrossQuad::PRC_CrossQuad(const MediaQuad& quad)
    : PRC_CrossQuad(quad.corner0.value, quad.corner1.value, quad.corner2.value, quad.corner3.value) {}

bool IPR_InteractionRoutine::Step(float dt, InnerParticle& p) {
  RoutineCondition* c = condition.Get();
  if (c == nullptr || !c->Test(dt, p)) return true;
  RoutineAction* a = action.Get();
  if (a == nullptr) return true;
  // A routine knows only its own particle, so the action gets an empty pointer as the other one
  // and must cope with that.
  QM_SafePtr<InnerParticle> other;
  return a->Act(p, other);
}
