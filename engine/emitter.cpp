/*
 * Turns elapsed time into new particles: the even counter works out how many whole particles are
 * due, and a geometry then places that many. The geometries share one cap and one way of building
 * a list entry, and differ in how they pick the position. Ask the counter once per step, since
 * each call uses up the time it reports.
 */
#include "engine/emitter.h"

#include <cmath>

#include "crt/msrand.h"
#include "model/ab_obj.h"
#include "shell/render_context.h"

namespace {

inline float Unit(int r) { return static_cast<float>(r) / 32767.0f; }

// A negative count passes through unchanged and makes the loops below run zero times.
inline int Bounded(int count) { return count < kMaxEmitPerStep ? count : kMaxEmitPerStep; }

void Add(InnerParticleList& list, const D3DXVECTOR3& at) {
  auto* p = new InnerParticle();
  p->Init(at);
  p->routines.reserve(kTypicalRoutines);
  list.PushBack(QM_SafePtr<InnerParticle>(p));
}

}  // namespace

InnerParticleList VKI_PointImitter::Generate(int count) {
  InnerParticleList list;
  const int n = Bounded(count);
  for (int i = 0; i < n; ++i) Add(list, point.value);
  return list;
}

void VKI_PointImitter::CenterOnScreen() {
  float w = 0.0f, h = 0.0f;
  CurrentScreenSize(&w, &h);
  const MediaParamT<D3DXVECTOR3> centre(D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f));
  point = centre;
}

InnerParticleList VKI_CircleImitter::Generate(int count) {
  InnerParticleList list;
  const int n = Bounded(count);
  for (int i = 0; i < n; ++i) {
    // The length, not the area, is uniform, so particles crowd toward the centre: with diameter
    // 200, half of them land within 50 of the point, a quarter of the disc.
    const float len = Unit(crt::rand()) * diameter / 2.0f;
    D3DXVECTOR3 offset;
    RandomDirectionInArc(&offset, len, 0.0f, 360.0f);
    Add(list, point.value + offset);
  }
  return list;
}

InnerParticleList VKI_SectorImitter::Generate(int count) {
  InnerParticleList list;
  const int n = Bounded(count);
  // The angles in float: an unsigned difference would wrap when the spread is wider than twice
  // the angle.
  const float angle = static_cast<float>(direction.value);
  const float spread = static_cast<float>(direction.spread.value);
  const float lengthF = static_cast<float>(length.value);
  for (int i = 0; i < n; ++i) {
    const float len = Unit(crt::rand()) * lengthF;
    D3DXVECTOR3 offset;
    // An angle of 90 with a spread of 40 draws from 70 to 110 degrees.
    RandomDirectionInArc(&offset, len, angle - spread / 2.0f, angle + spread / 2.0f);
    Add(list, point.value + offset);
  }
  return list;
}

InnerParticleList VKI_RectImitter::Generate(int count) {
  InnerParticleList list;
  const int n = Bounded(count);
  const D3DXVECTOR3 c0 = area.corner0.value;
  const D3DXVECTOR3 c3 = area.corner3.value;
  for (int i = 0; i < n; ++i) {
    const float y = Unit(crt::rand()) * (c3.y - c0.y) + c0.y;
    const float x = Unit(crt::rand()) * (c3.x - c0.x) + c0.x;
    Add(list, D3DXVECTOR3(x, y, 0.0f));
  }
  return list;
}

int VKI_EvenImitter::Count(float dt) {
  const float R = rate.scaled;
  // Written as a negation so that a NaN rate also stops here, with the accumulator untouched.
  if (!(R > 0.0f)) return 0;
  accumulator = accumulator + dt;
  const float product = accumulator * R;
  if (!std::isfinite(product)) {
    // A step or rate beyond any float: nothing sensible is due; start over.
    accumulator = 0.0f;
    return 0;
  }
  const double due = std::trunc(static_cast<double>(product));
  if (due > kMaxEmitPerStep) {
    // More than one step may create: emit the most allowed and drop the excess, keeping the
    // fraction only.
    accumulator = accumulator - static_cast<float>(due) / R;
    return kMaxEmitPerStep;
  }
  // Both range checks come before the cast to int, which would be undefined for a value too large.
  // Smaller negative results are returned as they are, and Generate makes nothing of them.
  if (due < -static_cast<double>(kMaxEmitPerStep)) {
    accumulator = accumulator - static_cast<float>(due) / R;
    return 0;
  }
  const int n = static_cast<int>(due);
  // At rate 100 a step of 0.016 s gives 1.6: one particle is due and 0.006 s stays. The next such
  // step gives 2.2, so two are due and 0.002 s stays.
  accumulator = accumulator - static_cast<float>(n) / R;
  return n;
}
