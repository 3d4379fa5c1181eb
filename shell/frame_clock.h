// The frame clock of the saver: seconds from the high-resolution counter (or the millisecond
// timer when there is no counter), stopped until the saver loop resets it.
#pragma once

class FrameClock {
 public:
  // Sets the base to the current time and starts the clock.
  void Reset();
  // Seconds since the reset (0 while stopped).
  double AbsoluteTime();
  // Seconds since the previous call (since the reset for the first one; 0 while stopped).
  double ElapsedTime();

 private:
  double Now();

  bool initialised_ = false;
  bool use_counter_ = false;
  double ticks_per_second_ = 1.0;
  bool running_ = false;
  double base_ = 0.0;
  double last_elapsed_ = 0.0;
};

// The one clock of the process.
FrameClock& SaverFrameClock();
