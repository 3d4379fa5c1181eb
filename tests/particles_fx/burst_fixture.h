// Helpers of the burst and fountain tests: a timeline whose value and state the test sets, and
// systems set up to fly their particles in a known way.
#pragma once

#include <cmath>

#include "crt/msrand.h"
#include "effects/particles/burst_particles.h"
#include "model/timing.h"

namespace burst_test {

// A plain timeline made current on the system; the test sets its value and state.
inline VKI_Timing* SettableTimeline(VKI_ParticleSystemCtrl& s, float value = 1.0f, int state = kTimelineShown) {
  auto* t = new VKI_Timing;
  t->value = value;
  t->state = state;
  s.timing.SetTimeline(t);
  return t;
}

// Particles from (100, 200) straight up (angle 90, no spread) at 100 px/s for 400 px, no
// gravity.
inline void StraightUp(VKI_BurstPtclSys& s) {
  s.emitter.point.value = D3DXVECTOR3(100.0f, 200.0f, 0.0f);
  s.direction.Set(90u);
  s.direction.spread.Set(0u);
  s.speedValue.Set(25u);
  s.travelLength.Set(400u);
}

// The angle of a screen direction in degrees, 0 right and 90 up, in [0, 360).
inline float ScreenAngle(const D3DXVECTOR3& v) {
  float a = std::atan2(-v.y, v.x) * 180.0f / 3.14159265f;
  if (a < 0.0f) a += 360.0f;
  return a;
}

}  // namespace burst_test
