// The numbers the program's random generator gives from a chosen state, for the tests that
// check what a step drew.
#pragma once

#include <cstdint>
#include <vector>

#include "crt/msrand.h"

namespace test_rand {

// The next n draws of the generator from `state`, leaving the test's own state as it was.
inline std::vector<int> Draws(std::uint32_t state, int n) {
  const std::uint32_t saved = crt::RandState();
  crt::SetRandState(state);
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(crt::rand());
  crt::SetRandState(saved);
  return out;
}

// The first state from 1 on whose next draw is odd (or even): a 50 % chance decided either way.
inline std::uint32_t SeedWithFirstDraw(bool odd) {
  std::uint32_t seed = 1;
  while (((Draws(seed, 1)[0] & 1) != 0) != odd) ++seed;
  return seed;
}

}  // namespace test_rand
