// Emitters of the VKI particle systems: a geometry that places new particles and a counter that
// says how many are due in a time step, usually joined in one ParticleImitter record.
#pragma once

#include "engine/inner_particle.h"
#include "model/media_geometry.h"
#include "model/media_param_t.h"
#include "model/scaled_param.h"

// The most particles one step creates. Rates and steps come from the document: a hostile rate
// would otherwise create millions of particles a frame. Far above any real show (a particle
// batch draws at most 16384 quads).
inline constexpr int kMaxEmitPerStep = 16384;

class VKI_ImetterGeom {
 public:
  virtual ~VKI_ImetterGeom() = default;
  // A new list of count particles (none when count <= 0), each initialised at its position with
  // no routines, in its own holder, in creation order.
  virtual InnerParticleList Generate(int count) = 0;
};

// Every particle at the point.
class VKI_PointImitter : public VKI_ImetterGeom {
 public:
  InnerParticleList Generate(int count) override;
  // Moves the point to the centre of the current screen, (width / 2, height / 2, 0), as a
  // parameter assignment: the own undo control records it, no other control is told.
  void CenterOnScreen();
  MediaParamT<D3DXVECTOR3> point;
};

// At the point plus a vector of random length up to half the diameter in a random direction.
class VKI_CircleImitter : public VKI_PointImitter {
 public:
  InnerParticleList Generate(int count) override;
  float diameter = 0.0f;  // set by the owner
};

// At the point plus a vector of random length up to `length` in a random direction within the
// sector, which is centred on its angle and `spread` wide in total.
class VKI_SectorImitter : public VKI_PointImitter {
 public:
  InnerParticleList Generate(int count) override;
  MediaSector direction;
  MediaParamT<unsigned int> length{0};
};

// Uniformly in the axis-aligned rectangle spanned by corner 0 and corner 3, at z 0.
class VKI_RectImitter : public VKI_ImetterGeom {
 public:
  InnerParticleList Generate(int count) override;
  MediaQuad area;
};

class VKI_ImetterCaunter {
 public:
  virtual ~VKI_ImetterCaunter() = default;
  // The number of particles due for a step of dt seconds.
  virtual int Count(float dt) = 0;
};

// Emits evenly at `rate` particles per second (the view; the stored value is five times the
// rate), carrying the time that does not make a whole particle into the next step.
class VKI_EvenImitter : public VKI_ImetterCaunter {
 public:
  VKI_EvenImitter() : rate(100, 0.2f, 0.0f) {}
  // Copies the accumulator and the rate, so a copy continues the fraction of its source.
  VKI_EvenImitter(const VKI_EvenImitter& other) : VKI_ImetterCaunter(), accumulator(other.accumulator), rate(other.rate) {}
  VKI_EvenImitter& operator=(const VKI_EvenImitter&) = delete;
  int Count(float dt) override;

  float accumulator = 0.0f;
  UINTSclaleTo<float> rate;
};

// A geometry followed by its even counter.
template <class Geometry>
struct ParticleImitter {
  InnerParticleList Emit(float dt) {
    const int n = counter.Count(dt);
    return geometry.Generate(n);
  }
  Geometry geometry;
  VKI_EvenImitter counter;
};
