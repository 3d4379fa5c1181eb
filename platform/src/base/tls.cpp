/*
 * Hands out up to 64 thread-local slots by index, with a shared table of slots in use and a table
 * of values per thread. Allocating a slot raises its generation, and a stored value counts only
 * while the generation it was stored under still matches, so a reused index reads as null until
 * the thread sets it again.
 */
#include "win32/tls.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {
constexpr DWORD kSlots = 64;
std::mutex g_mutex;
std::array<bool, kSlots> g_used{};
// Each slot's value is per thread; a freed slot is cleared for this thread when reallocated.
thread_local std::array<LPVOID, kSlots> t_values{};
// Both generation tables start at 0 and the first allocation makes 1, so a thread that never
// stored a value fails the match.
std::array<std::atomic<std::uint32_t>, kSlots> g_generation{};
thread_local std::array<std::uint32_t, kSlots> t_generation{};
}  // namespace

DWORD TlsAlloc() {
  std::lock_guard lock(g_mutex);
  for (DWORD i = 0; i < kSlots; ++i) {
    if (!g_used[i]) {
      g_used[i] = true;
      g_generation[i].fetch_add(1);
      return i;
    }
  }
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard lock(g_mutex);
  if (index >= kSlots || !g_used[index]) return FALSE;
  g_used[index] = false;
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  if (index >= kSlots) return nullptr;
  if (t_generation[index] != g_generation[index].load()) return nullptr;  // a newer slot: starts null
  return t_values[index];
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (index >= kSlots) return FALSE;
  {
    std::lock_guard lock(g_mutex);
    if (!g_used[index]) return FALSE;
  }
  t_generation[index] = g_generation[index].load();
  t_values[index] = value;
  return TRUE;
}
