// The particles of the VKI particle systems and the routines that move them. A particle is a
// record without behaviour of its own; it holds an ordered list of routines, small shared
// objects that each advance one aspect of it (age, motion, one attribute, one per-frame
// multiplier) and that together decide whether it lives on.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "win32/objbase.h"  // before the D3DX maths header, which uses GUID
#include "d3dx9/d3dx9math.h"
#include "engine/particle_pool.h"
#include "engine/value_noise.h"
#include "model/media_geometry.h"
#include "model/safe_ptr.h"

class InnerParticle;
class InnerParticleRoutine;

// The holders of particles and routines lie with them.
struct ParticlePoolHolderStorage {
  static void* Allocate(std::size_t bytes) { return particle_pool::Allocate(bytes); }
  static void Free(void* block, std::size_t bytes) noexcept { particle_pool::Free(block, bytes); }
};
template <>
struct QM_SafePtrHolderStorage<InnerParticle> : ParticlePoolHolderStorage {};
template <>
struct QM_SafePtrHolderStorage<InnerParticleRoutine> : ParticlePoolHolderStorage {};

// Indices of `InnerParticle::attributes`.
enum InnerAttribute : int {
  kAttrAge = 0,      // seconds
  kAttrSize = 1,     // size factor
  kAttrOpacity = 2,  // opacity factor
  kAttrSpin = 3,     // spin rate, radians per second of the appearance's rotation clock
  kAttrFree = 4,     // free for the concrete systems
  kInnerFloatCount = 5
};

// Room made for routines when a particle is created: the appearance's age and oscillation
// routines and the system's motion, so that building them allocates once.
inline constexpr std::size_t kTypicalRoutines = 4;

// A routine advances one aspect of a particle by dt seconds and returns false when the particle
// is to die.
class InnerParticleRoutine {
 public:
  // Routines of every class are allocated with the particles.
  ORVALIS_PARTICLE_POOL_NEW
  virtual ~InnerParticleRoutine() = default;
  virtual bool Step(float dt, InnerParticle& p) = 0;
};

// A particle's routines, in the order they run.
using InnerRoutineList =
    std::vector<QM_SafePtr<InnerParticleRoutine>, ParticlePoolAllocator<QM_SafePtr<InnerParticleRoutine>>>;

class InnerParticle {
 public:
  // Allocated with its list node and its routines, starting a cache line: the fields that every
  // step writes (position, velocity, attributes, multipliers) fill that line.
  static void* operator new(std::size_t bytes) { return particle_pool::AllocateLine(bytes); }
  static void operator delete(void* block, std::size_t bytes) noexcept { particle_pool::FreeLine(block, bytes); }

  // Sets every field but attributes[4] and the routines to its value after initialisation:
  // identity transform, the position, zero motion, age 0, size and opacity 1, spin 0, all
  // multipliers 1, uv scale 1 and offset 0, no flags.
  void Init(const D3DXVECTOR3& at);
  // Appends the routine, sharing its holder.
  void AddRoutine(QM_SafePtr<InnerParticleRoutine> routine) { routines.push_back(std::move(routine)); }
  // Resets the multipliers to 1, then runs the routines in list order until one returns false.
  // A routine appended during the step runs in the same step when the walk reaches it.
  bool Step(float dt);
  // Releases every routine holder.
  void ClearRoutines() { routines.clear(); }

  // The fields in the order a step reads them; the drawing's fields last.
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 velocity{0.0f, 0.0f, 0.0f};
  // attributes[4] is never set by Init; a fresh record holds 0 there.
  float attributes[kInnerFloatCount] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float multipliers[kInnerFloatCount] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 acceleration{0.0f, 0.0f, 0.0f};
  std::int32_t flags = 0;
  InnerRoutineList routines;
  float uvScale[2] = {0.0f, 0.0f};
  float uvOffset[2] = {0.0f, 0.0f};
  D3DXMATRIX transform{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                       0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

// A system's particles, in creation order. Copying a list copies the holders: the copy refers
// to the same particles.
class InnerParticleList {
 public:
  using Entries = std::list<QM_SafePtr<InnerParticle>, ParticleListAllocator<QM_SafePtr<InnerParticle>>>;

  // Creates a zero-filled particle with no routines, initialises it at the position, appends it
  // in a new holder and returns the list's entry (so that the caller can add routines).
  QM_SafePtr<InnerParticle>& Spawn(const D3DXVECTOR3& position);
  // Steps every particle in order; a particle whose step returns false is unlinked and its
  // holder released. Entries that hold no particle are passed over.
  void Step(float dt);
  // Removes entries from the back, or appends entries holding no particle, until n remain.
  void Resize(unsigned int n);
  // Sorts the particles by the top of their square (y minus half the scaled size) and calls the
  // merge action for every pair whose squares of half side size * scale / 2 overlap.
  void MergeOverlapping(float scale, class RoutineAction& merge);

  // Moves every entry of the other list to the back of this one.
  void Append(InnerParticleList&& other) { entries.splice(entries.end(), other.entries); }
  void PushBack(QM_SafePtr<InnerParticle> p) { entries.push_back(std::move(p)); }

  std::size_t Size() const { return entries.size(); }
  bool Empty() const { return entries.empty(); }
  Entries::iterator begin() { return entries.begin(); }
  Entries::iterator end() { return entries.end(); }
  Entries::const_iterator begin() const { return entries.begin(); }
  Entries::const_iterator end() const { return entries.end(); }

  Entries entries;
};

// --- routines ---

// Age: age += dt; alive while the lifetime lies above the age.
class IPR_ConstantAge final : public InnerParticleRoutine {
 public:
  explicit IPR_ConstantAge(float lifetime_) : lifetime(lifetime_) {}
  bool Step(float dt, InnerParticle& p) override;
  float lifetime;
};

// Uniformly accelerated motion.
class IPR_Kinematic final : public InnerParticleRoutine {
 public:
  bool Step(float dt, InnerParticle& p) override;
};

// A routine that acts on one float of the particle, chosen by index.
class FloatParamRoutine : public InnerParticleRoutine {
 public:
  explicit FloatParamRoutine(int index_) : index(index_) {}
  int index;
};

// A float routine with its own clock and an offset.
class OscilationRoutine : public FloatParamRoutine {
 public:
  OscilationRoutine(int index_, float time_, float offset_) : FloatParamRoutine(index_), time(time_), offset(offset_) {}
  float time;
  float offset;
};

// Changes attributes[index] linearly with the age, at `rate` per second from `lastAge` on,
// until it has changed it by `budget`.
class IPR_Increment final : public FloatParamRoutine {
 public:
  IPR_Increment(int index_, float lastAge_, float budget_, float rate_)
      : FloatParamRoutine(index_), lastAge(lastAge_), budget(budget_), rate(rate_) {}
  bool Step(float dt, InnerParticle& p) override;
  float lastAge;
  float budget;
  float rate;
};

// Multiplies multipliers[index] by a value running linearly from startValue at startAge to
// endValue at endAge (constant outside).
class IPR_IncrementM final : public FloatParamRoutine {
 public:
  IPR_IncrementM(int index_, float startValue_, float endValue_, float startAge_, float endAge_)
      : FloatParamRoutine(index_), startValue(startValue_), endValue(endValue_), startAge(startAge_), endAge(endAge_) {}
  bool Step(float dt, InnerParticle& p) override;
  float startValue;
  float endValue;
  float startAge;
  float endAge;
};

// Multiplies multipliers[index] by cos(frequency * time) * amplitude + offset.
class IPR_Harmonic final : public OscilationRoutine {
 public:
  IPR_Harmonic(int index_, float time_, float offset_, float frequency_, float amplitude_)
      : OscilationRoutine(index_, time_, offset_), frequency(frequency_), amplitude(amplitude_) {}
  bool Step(float dt, InnerParticle& p) override;
  float frequency;
  float amplitude;
};

// Multiplies multipliers[index] by noise(time) * amplitude + offset.
class IPR_Perlin final : public OscilationRoutine {
 public:
  // A new noise with persistence 0.5, the frequency, half the amplitude, 3 octaves and the seed
  // r * r + 2, r being one draw modulo 32767.
  IPR_Perlin(int index_, float offset_, float frequency, float amplitude);
  bool Step(float dt, InnerParticle& p) override;
  QM_SafePtr<PerlinNoise2D> noise;
};

// --- conditions and actions ---

class RoutineCondition {
 public:
  // Conditions are deleted through their holders, hence the virtual destructor.
  virtual ~RoutineCondition() = default;
  virtual bool Test(float dt, InnerParticle& p) = 0;
};

class RoutineAction {
 public:
  virtual ~RoutineAction() = default;
  // Returns false when `self` is to die.
  virtual bool Act(InnerParticle& self, QM_SafePtr<InnerParticle>& other) = 0;
};

// True on the negative side of the line a x + b y + c = 0.
class PRC_CrossLine final : public RoutineCondition {
 public:
  PRC_CrossLine(float a_, float b_, float c_) : a(a_), b(b_), c(c_) {}
  bool Test(float dt, InnerParticle& p) override;
  float a, b, c;
};

// True when any member is true, tried in order; false without members.
class PRC_OR : public RoutineCondition {
 public:
  void Add(QM_SafePtr<RoutineCondition> condition) { conditions.push_back(std::move(condition)); }
  bool Test(float dt, InnerParticle& p) override;
  std::vector<QM_SafePtr<RoutineCondition>> conditions;
};

// True once the particle lies outside a quad, past any of its four edges: corner 0 -> 2,
// 2 -> 3, 3 -> 1 and 1 -> 0, corners laid out as a centred quad lays them out.
class PRC_CrossQuad final : public PRC_OR {
 public:
  explicit PRC_CrossQuad(const MediaQuad& quad);
  PRC_CrossQuad(const D3DXVECTOR3& c0, const D3DXVECTOR3& c1, const D3DXVECTOR3& c2, const D3DXVECTOR3& c3);
};

// Kills the particle.
class PRA_Die final : public RoutineAction {
 public:
  bool Act(InnerParticle&, QM_SafePtr<InnerParticle>&) override { return false; }
};

// Acts when the condition holds: the particle lives on as the action says. Without a condition
// it never acts; without an action it lives on.
class IPR_InteractionRoutine final : public InnerParticleRoutine {
 public:
  // Wrap the object in a new holder, releasing the previous one.
  void SetCondition(RoutineCondition* c) { condition = QM_SafePtr<RoutineCondition>(c); }
  void SetAction(RoutineAction* a) { action = QM_SafePtr<RoutineAction>(a); }
  bool Step(float dt, InnerParticle& p) override;
  QM_SafePtr<RoutineCondition> condition;
  QM_SafePtr<RoutineAction> action;
};
