// The C runtime's random generator of the original platform. One state for the whole process:
// state = state * 214013 + 2531011, the result is bits 16 to 30 of the state. Seed 1 at start.
// Every random draw of the system goes through crt::rand(); the libc generator is never used.
#pragma once

#include <cstdint>

namespace crt {

inline constexpr int kRandMax = 32767;

int rand();
void srand(unsigned int seed);

// The state, for tests that must save and restore the sequence around a check.
std::uint32_t RandState();
void SetRandState(std::uint32_t state);

}  // namespace crt
