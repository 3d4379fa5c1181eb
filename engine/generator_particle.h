// The particle of the particle generators and its per-particle processes. A particle is a
// small record of float channels owning a list of processes; once a frame every process
// advances one aspect of it and says whether it lives on.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "engine/particle_pool.h"
#include "model/media_geometry.h"
#include "model/scaled_param.h"

// Three floats; the layout of a position or velocity in the generator particles.
struct PVec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  constexpr PVec3() = default;
  constexpr PVec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  friend constexpr PVec3 operator+(PVec3 a, PVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend constexpr PVec3 operator-(PVec3 a, PVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend constexpr PVec3 operator*(PVec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  PVec3& operator+=(PVec3 b) { x += b.x; y += b.y; z += b.z; return *this; }
  friend constexpr bool operator==(PVec3 a, PVec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

class PParticle;

// A per-particle process; owned by the particle that lists it.
class PProcess {
 public:
  // Processes of every class are allocated with the particles.
  ORVALIS_PARTICLE_POOL_NEW
  virtual ~PProcess() = default;
  // Advances the process by dt seconds; false means the particle must die.
  virtual bool Step(float dt, PParticle& particle) = 0;
  virtual PProcess* Clone() const = 0;
};

// Channel indices of a generator particle.
enum PChannel : int {
  kChLife = 0,     // life fraction, 0 to 1 under PLifeConst; the clock of PSteady
  kChSize = 1,     // size factor
  kChOpacity = 2,  // opacity
  kChAge = 3,      // age in seconds; the clock of PFade
  kChAngle = 4,    // angle in radians, advanced by PSpin
  kChannelCount = 10
};

class PParticle {
 public:
  PParticle() = default;
  PParticle(float x, float y, float z) : position(x, y, z), startPosition(x, y, z) {}
  PParticle(const PParticle& other);             // clones the processes
  PParticle(PParticle&& other) noexcept;         // takes the processes over
  PParticle& operator=(const PParticle&) = delete;
  PParticle& operator=(PParticle&& other) noexcept;
  ~PParticle();

  // Appends a process; the particle owns it from then on.
  void AddProcess(PProcess* process) { processes.push_back(process); }
  void ClearProcesses();
  void StoreStartPosition() { startPosition = position; }

  // Runs every process in order (also after one has returned false); true while all say alive.
  bool Step(float dt) {
    bool alive = true;
    for (PProcess* p : processes) alive = p->Step(dt, *this) && alive;
    return alive;
  }

  // Channel k, or nullptr when k is not a channel index.
  float* Channel(int k) { return (k >= 0 && k < kChannelCount) ? &channels[k] : nullptr; }

  PVec3 position;
  PVec3 startPosition;
  float channels[kChannelCount] = {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<PProcess*, ParticlePoolAllocator<PProcess*>> processes;
};

// A generator's particles; the nodes are allocated with the particles' processes.
using PParticleList = std::list<PParticle, ParticleListAllocator<PParticle>>;

// Steps every particle of the list; particles whose processes report death are removed.
void StepParticleList(PParticleList& list, float dt);

class QM_IOF_Virtual;

// The saved form of a generator's points: the count (int32), then x, y, z (floats) of every
// particle's position; nothing else of a particle is saved.
void SaveParticleList(QM_IOF_Virtual& ar, const PParticleList& list);
// Reads the count; when it is above 0, appends one default particle per saved position (its
// start position stays at the origin). A count larger than the bytes left is a DocumentError.
void LoadParticleList(QM_IOF_Virtual& ar, PParticleList& list);
// Reads x, y, z into the position of a default particle.
void LoadParticlePosition(QM_IOF_Virtual& ar, PParticle& particle);

// channel 4 += rate * dt
class PSpin final : public PProcess {
 public:
  explicit PSpin(float rate_) : rate(rate_) {}
  bool Step(float dt, PParticle& p) override;
  PProcess* Clone() const override { return new PSpin(*this); }
  float rate;
};

// channel 0 += rate * dt; alive while channel 0 < 1
class PLifeConst final : public PProcess {
 public:
  explicit PLifeConst(float rate_) : rate(rate_) {}
  bool Step(float dt, PParticle& p) override;
  PProcess* Clone() const override { return new PLifeConst(*this); }
  float rate;
};

// channel 3 += dt; alive while channel 3 < maximum age
class PAgeConst final : public PProcess {
 public:
  explicit PAgeConst(float maxAge_) : maxAge(maxAge_) {}
  bool Step(float dt, PParticle& p) override;
  PProcess* Clone() const override { return new PAgeConst(*this); }
  float maxAge;
};

// Changes a channel by a fixed amount, linearly over an age interval.
class PFade final : public PProcess {
 public:
  PFade(int channel_, float startAge_, float endAge_, float amount)
      : channel(channel_), startAge(startAge_), endAge(endAge_), remaining(amount) {}
  bool Step(float dt, PParticle& p) override;
  PProcess* Clone() const override { return new PFade(*this); }
  int channel;
  float startAge;
  float endAge;
  float remaining;
};

// Changes a channel at a rate while the life fraction lies strictly between two values.
class PSteady final : public PProcess {
 public:
  PSteady(int channel_, float from_, float to_, float rate_)
      : channel(channel_), from(from_), to(to_), rate(rate_) {}
  bool Step(float dt, PParticle& p) override;
  PProcess* Clone() const override { return new PSteady(*this); }
  int channel;
  float from;
  float to;
  float rate;
};

// Rests a channel at its base value and now and then flashes it brighter.
class PTwinkle final : public PProcess {
 public:
  PTwinkle(int channel_, float timer_, float base_, float interval_)
      : channel(channel_), timer(timer_), base(base_), interval(interval_) {}
  bool Step(float dt, PParticle& p) override;
  PProcess* Clone() const override { return new PTwinkle(*this); }
  int channel;
  float timer;
  float base;
  float interval;
};

// Uniformly accelerated motion of the position.
class PKinetic final : public PProcess {
 public:
  PKinetic(PVec3 velocity_, PVec3 acceleration_) : velocity(velocity_), acceleration(acceleration_) {}
  bool Step(float dt, PParticle& p) override;
  PProcess* Clone() const override { return new PKinetic(*this); }
  PVec3 velocity;
  PVec3 acceleration;
};

// The values of the settings a brownian process reads at each step: the region's bounds and
// the float views of the displacement scale S, the heading interval H and the steering time T.
struct BrownianValues {
  float xmin = 0.0f, ymin = 0.0f, xmax = 0.0f, ymax = 0.0f;
  float scale = 1.0f;
  float headingInterval = 1.0f;
  float steeringTime = 1.0f;
};

// Where a brownian process takes its settings from (owned by the effect that creates the
// processes, read again at every step).
class BrownianSource {
 public:
  virtual ~BrownianSource() = default;
  virtual BrownianValues Values() const = 0;
};

// The settings of an effect's brownian processes: its region (corner 0 holds the minimum x and
// y, corner 3 the maximum), the displacement scale, the heading interval and the steering time
// (seconds), all read again at every step. Owned by the effect; it outlives its processes.
class BrownianSettings final : public BrownianSource {
 public:
  BrownianSettings(const MediaQuad& region_, const UINTSclaleTo<float>& scale_,
                   const UINTSclaleTo<float>& headingInterval_, const UINTSclaleTo<float>& steeringTime_)
      : region(region_), scale(scale_), headingInterval(headingInterval_), steeringTime(steeringTime_) {}
  BrownianValues Values() const override;

  const MediaQuad& region;
  const UINTSclaleTo<float>& scale;
  const UINTSclaleTo<float>& headingInterval;
  const UINTSclaleTo<float>& steeringTime;
};

// Wanders inside a region, turning to a random heading now and then; once outside, steers
// back toward the region's centre.
class PBrownian final : public PProcess {
 public:
  // Draws the initial velocity (y, then x) and the timer.
  explicit PBrownian(const BrownianSource* settings_);
  bool Step(float dt, PParticle& p) override;
  PProcess* Clone() const override { return new PBrownian(*this); }
  // The step with the settings' values given.
  void StepWith(float dt, PParticle& p, const BrownianValues& v);

  const BrownianSource* settings;
  PVec3 velocity;
  PVec3 acceleration;
  float steeringLeft = 0.0f;
  float timer = 0.0f;
  std::uint8_t inside = 1;

 private:
  void SteerTo(PVec3 target, float steeringTime);
};

// The particle of the origin generators: its behaviour is a list of step functions.
struct OriginParticle;
using OriginStepFunction = void (*)(OriginParticle& particle, float dt, const std::vector<float>& parameters);

struct OriginStepEntry {
  std::vector<float> parameters;
  OriginStepFunction function = nullptr;
};

struct OriginParticle {
  float lifeLeft = -1.0f;
  PVec3 position;
  PVec3 velocity{0.0f, -200.0f, 0.0f};
  PVec3 acceleration;
  PVec3 axisA;
  PVec3 axisB;
  float size = 100.0f;
  float opacity = 1.0f;
  std::vector<OriginStepEntry> steps;

  void AddStep(OriginStepFunction f, std::vector<float> parameters) {
    steps.push_back(OriginStepEntry{std::move(parameters), f});
  }
  // Runs every step entry in order.
  void RunSteps(float dt) {
    for (const OriginStepEntry& e : steps)
      if (e.function) e.function(*this, dt, e.parameters);
  }
};

// position += v dt + a dt^2 / 2; v += a dt.
void ParticleStepKinematic(OriginParticle& p, float dt, const std::vector<float>& parameters);
// size += parameters[0] dt.
void ParticleStepGrow(OriginParticle& p, float dt, const std::vector<float>& parameters);
// When life left > parameters[1]: opacity += parameters[0] dt.
void ParticleStepFadeIn(OriginParticle& p, float dt, const std::vector<float>& parameters);
// When life left < parameters[1]: opacity -= parameters[0] dt.
void ParticleStepFadeOut(OriginParticle& p, float dt, const std::vector<float>& parameters);
// Turns both axes about z by parameters[0] dt degrees.
void ParticleStepRotate(OriginParticle& p, float dt, const std::vector<float>& parameters);
