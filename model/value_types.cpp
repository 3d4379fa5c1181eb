/*
 * Derives results from parameter values: RGB floats from hue, saturation and brightness, a point
 * test against a rectangle, and a random duration in seconds. The colour observes its own three
 * parameters, so a notified change recomputes it, while Set stores all three quietly and
 * recomputes once. The rectangle test depends on a mapper being installed beforehand and answers
 * false without one.
 */
#include "model/value_types.h"

#include <cmath>
#include <cstdint>

#include "crt/msrand.h"

// ---- SmartColorHSB ----

SmartColorHSB::SmartColorHSB() {
  hue.AddControl(this);
  saturation.AddControl(this);
  brightness.AddControl(this);
}

// Delegating first attaches this object to its own parameters; only then are the values taken
// over, never the other object's observers.
SmartColorHSB::SmartColorHSB(const SmartColorHSB& other) : SmartColorHSB() {
  Set(other.hue.value, other.saturation.value, other.brightness.value);
}

SmartColorHSB& SmartColorHSB::operator=(const SmartColorHSB& other) {
  if (this != &other) Set(other.hue.value, other.saturation.value, other.brightness.value);
  return *this;
}

SmartColorHSB::~SmartColorHSB() {
  // The parameters are members and outlive this body: leave them before they detach us.
  hue.RemoveControl(this);
  saturation.RemoveControl(this);
  brightness.RemoveControl(this);
}

void SmartColorHSB::Set(unsigned int h, unsigned int s, unsigned int b) {
  hue.value = h;
  // Calling the undo control directly keeps its saved value current without notifying this object,
  // which would otherwise recompute from a half-assigned colour.
  hue.UndoControl().OnParamChanged(nullptr);
  saturation.value = s;
  saturation.UndoControl().OnParamChanged(nullptr);
  brightness.value = b;
  brightness.UndoControl().OnParamChanged(nullptr);
  Recompute();
}

void SmartColorHSB::OnParamChanged(MediaControl*) { Recompute(); }

void SmartColorHSB::Recompute() {
  alpha = 1.0f;
  const float s = static_cast<float>(saturation.value) * 0.01f;
  const float v = static_cast<float>(brightness.value) * 0.01f;
  if (s == 0.0f) {
    red = green = blue = v;
    return;
  }
  const float h = static_cast<float>(hue.value) / 60.0f;
  const float fi = std::floor(h);
  const float f = h - fi;
  const float p = v * (1.0f - s);
  // Hue 90 at full saturation and brightness gives h = 1.5, f = 0.5, p = 0 and q = 0.5, so case 1
  // yields red 0.5, green 1, blue 0.
  const float q = v * (1.0f - f * s);
  const float t = v * (1.0f - (1.0f - f) * s);
  // hue / 60 of an unsigned value stays far below the int range.
  switch (static_cast<int>(fi)) {
    case 0: red = v; green = t; blue = p; break;
    case 1: red = q; green = v; blue = p; break;
    case 2: red = p; green = v; blue = t; break;
    case 3: red = p; green = q; blue = v; break;
    case 4: red = t; green = p; blue = v; break;
    default: red = v; green = p; blue = q; break;
  }
}

// ---- MediaRectangle ----

namespace {
RectPointMapper g_rectPointMapper = nullptr;
}  // namespace

void SetRectPointMapper(RectPointMapper mapper) { g_rectPointMapper = mapper; }
RectPointMapper GetRectPointMapper() { return g_rectPointMapper; }

bool MediaRectangle::Contains(float x, float y) const {
  float vx = 0.0f, vy = 0.0f;
  if (g_rectPointMapper == nullptr || !g_rectPointMapper(x, y, &vx, &vy)) return false;
  return ContainsViewPoint(vx, vy);
}

bool MediaRectangle::ContainsViewPoint(float x, float y) const {
  if (static_cast<float>(xMin.value) > x || x > static_cast<float>(xMax.value)) return false;
  if (static_cast<float>(yMin.value) > y || y > static_cast<float>(yMax.value)) return false;
  return true;
}

// ---- DurationRange ----

float DurationRange::Draw() const {
  const unsigned int lo = minimum.value;
  const unsigned int hi = maximum.value;
  unsigned int d = lo;
  if (hi > lo) {
    // The span is taken in 64 bits: 0 to 0xFFFFFFFF spans 2^32 values.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - lo + 1;
    // The remainder stays below span, so d cannot pass hi: for 50 to 52 the span is 3, and a draw
    // of 100 gives 51, or 0.51 s.
    d = lo + static_cast<unsigned int>(static_cast<std::uint64_t>(crt::rand()) % span);
  }
  return static_cast<float>(d) * 0.01f;
}
