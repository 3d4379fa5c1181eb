// Clocks: the high-resolution counter and the millisecond timer, over a monotonic clock.
// Tests can drive both from a clock of their own.
#pragma once

#include "win32/windef.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Milliseconds since an arbitrary start, as a 32-bit count that wraps.
DWORD timeGetTime();
void Sleep(DWORD milliseconds);

namespace platform {

// While a test clock is installed, QueryPerformanceCounter and timeGetTime read it
// (in nanoseconds) instead of the system's monotonic clock.
class TestClock {
 public:
  explicit TestClock(std::int64_t start_ns = 0);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void Set(std::int64_t ns);
  void AdvanceNs(std::int64_t ns);
  void AdvanceSeconds(double s);
  std::int64_t Now() const;
};

// The monotonic time in nanoseconds that the clocks above report.
std::int64_t MonotonicNs();

}  // namespace platform
