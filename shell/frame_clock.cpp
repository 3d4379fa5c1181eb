/*
 * Turns a raw time source, picked once on first use, into seconds counted from the last reset.
 */
#include "shell/frame_clock.h"

#include "win32/mmsystem.h"
#include "win32/perfcounter.h"

double FrameClock::Now() {
  if (!initialised_) {
    initialised_ = true;
    LARGE_INTEGER f{};
    if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) {
      use_counter_ = true;
      ticks_per_second_ = static_cast<double>(f.QuadPart);
    }
  }
  if (use_counter_) {
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / ticks_per_second_;
  }
  return static_cast<double>(timeGetTime()) * 0.001;
}

void FrameClock::Reset() {
  base_ = Now();
  last_elapsed_ = base_;
  running_ = true;
}

double FrameClock::AbsoluteTime() {
  if (!running_) return 0.0;
  return Now() - base_;
}

// With a reset at 10.0 s, calls at 10.5 and 10.7 return 0.5 and 0.2, because each call moves
// last_elapsed_ up to the time it has just read.
double FrameClock::ElapsedTime() {
  if (!running_) return 0.0;
  double now = Now();
  double dt = now - last_elapsed_;
  last_elapsed_ = now;
  return dt;
}

FrameClock& SaverFrameClock() {
  static FrameClock clock;
  return clock;
}
