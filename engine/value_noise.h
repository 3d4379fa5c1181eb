// Value noise: a 32-bit lattice hash, a one-dimensional sum of octaves with cosine
// interpolation, and a two-dimensional generator with smoothed lattice values and cubic
// interpolation. Everything is a pure function of its arguments (and of the generator's fields).
#pragma once

#include <cstdint>

// The lattice value at integer n, in (-1, 1]. The arithmetic wraps at 32 bits.
double NoiseHash(std::int32_t n);

// Lattice index of a coordinate: truncated toward zero and wrapped to 32 bits, so that any
// finite value (and even an infinite or NaN one, which gives 0) has a defined index.
std::int32_t NoiseLatticeIndex(double t);

// Sum of `octaves` octaves of cosine-interpolated lattice noise; 0 when octaves <= 0.
double PerlinNoise1D(int octaves, double x, double period, double persistence);

class PerlinNoise2D {
 public:
  PerlinNoise2D() = default;
  PerlinNoise2D(double persistence_, double frequency_, double amplitude_, std::int32_t octaves_,
                std::int32_t seed_)
      : persistence(persistence_),
        frequency(frequency_),
        amplitude(amplitude_),
        octaves(octaves_),
        seed(seed_) {}

  // Sum over the octaves of LatticeNoise(f * y + seed, f * x + seed), the amplitude falling by
  // `persistence` and the frequency doubling from one octave to the next. `amplitude` is not
  // applied here: the user of the noise scales by it.
  double Eval(double x, double y) const;

  // Smoothed lattice values around (u, v) joined with cubic weights.
  static double LatticeNoise(double u, double v);

  double persistence = 0.0;
  double frequency = 0.0;
  double amplitude = 0.0;
  std::int32_t octaves = 0;
  std::int32_t seed = 0;
};
