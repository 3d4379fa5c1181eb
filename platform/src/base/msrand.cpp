#include "crt/msrand.h"

#include <atomic>

namespace crt {
namespace {
// The whole program draws on one thread; the atomic only keeps a stray draw from another
// thread well defined.
std::atomic<std::uint32_t> g_state{1};
}  // namespace

int rand() {
  std::uint32_t s = g_state.load(std::memory_order_relaxed);
  s = s * 214013u + 2531011u;
  g_state.store(s, std::memory_order_relaxed);
  return static_cast<int>((s >> 16) & 0x7FFFu);
}

void srand(unsigned int seed) { g_state.store(seed, std::memory_order_relaxed); }

std::uint32_t RandState() { return g_state.load(std::memory_order_relaxed); }
void SetRandState(std::uint32_t state) { g_state.store(state, std::memory_order_relaxed); }

}  // namespace crt
