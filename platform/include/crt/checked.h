// Checked conversion of outside floating-point values to integers: NaN gives 0, values beyond
// the target's range saturate, everything else truncates toward zero as a C cast does.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace crt {

template <std::integral T, std::floating_point F>
constexpr T CheckedFloatToInt(F v) {
  if (std::isnan(v)) return T{0};
  using L = std::numeric_limits<T>;
  // Compare in long double so that the bounds of 64-bit types are exact enough.
  const long double x = static_cast<long double>(v);
  if (x <= static_cast<long double>(L::min())) return L::min();
  if (x >= static_cast<long double>(L::max())) return L::max();
  return static_cast<T>(v);
}

}  // namespace crt
