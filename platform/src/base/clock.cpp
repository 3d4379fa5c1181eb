/*
 * Supplies monotonic time in nanoseconds and the Win32 counter, tick and sleep calls built on it.
 * The Win32 readers go through MonotonicNs, which takes CLOCK_MONOTONIC or, once a TestClock is
 * constructed, a shared value that moves only when set or advanced. Sleep ignores that switch and
 * waits in real time.
 */
#include <time.h>

#include <atomic>
#include <cmath>

#include "win32/perfcounter.h"

namespace platform {
namespace {
std::atomic<bool> g_test_clock{false};
std::atomic<std::int64_t> g_test_ns{0};

std::int64_t SystemNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

std::int64_t MonotonicNs() { return g_test_clock.load() ? g_test_ns.load() : SystemNs(); }

TestClock::TestClock(std::int64_t start_ns) {
  g_test_ns.store(start_ns);
  // Switched on after the start value is stored, so a thread that sees the flag never reads a
  // leftover time.
  g_test_clock.store(true);
}
TestClock::~TestClock() { g_test_clock.store(false); }
void TestClock::Set(std::int64_t ns) { g_test_ns.store(ns); }
void TestClock::AdvanceNs(std::int64_t ns) { g_test_ns.fetch_add(ns); }
void TestClock::AdvanceSeconds(double s) { g_test_ns.fetch_add(static_cast<std::int64_t>(std::llround(s * 1e9))); }
std::int64_t TestClock::Now() const { return g_test_ns.load(); }

}  // namespace platform

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = platform::MonotonicNs();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  // Must match the counter's nanosecond unit: a difference of 2500000 counts is 2.5 ms.
  frequency->QuadPart = 1000000000;
  return TRUE;
}

// Keeps the low 32 bits, so it wraps to 0 about every 49.7 days.
DWORD timeGetTime() { return static_cast<DWORD>(static_cast<std::uint64_t>(platform::MonotonicNs() / 1000000)); }

void Sleep(DWORD milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the wait, nanosleep leaves the remaining time in ts and the loop
  // sleeps only that.
  while (nanosleep(&ts, &ts) != 0) {
  }
}
