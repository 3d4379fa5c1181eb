/*
 * Hashes whole-numbered lattice points to repeatable values and blends those around a coordinate
 * into smooth noise. Each octave scales the coordinate, NoiseLatticeIndex gives its cell, the rest
 * after truncation gives the blend weights, and HashU supplies the values to blend. No state is
 * kept between calls.
 */
#include "engine/value_noise.h"

#include <cmath>

namespace {

constexpr double kPi = 3.1415927;

// Unsigned products wrap without undefined behaviour, and the mask leaves h in 0 .. 2^31 - 1. For
// n = 0, h is 1376312589 and the result about -0.2818.
inline double HashU(std::uint32_t n) {
  n ^= n << 13;
  const std::uint32_t h = (n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0 - static_cast<double>(h) / 1073741824.0;
}

// Lattice value of the 2D grid, N(i, j) = hash(i + 57 j), in 32-bit wrap-around arithmetic.
inline double Lattice(std::uint32_t i, std::uint32_t j) { return HashU(i + 57u * j); }

inline double Cubic(double t) { return 3.0 * t * t - 2.0 * t * t * t; }

}  // namespace

double NoiseHash(std::int32_t n) { return HashU(static_cast<std::uint32_t>(n)); }

std::int32_t NoiseLatticeIndex(double t) {
  if (!std::isfinite(t)) return 0;
  double tr = std::trunc(t);
  // Casting a double beyond the int64 range is undefined, so huge values first lose multiples of
  // 2^32, which leaves the low 32 bits unchanged.
  if (std::fabs(tr) >= 9.0e18) tr = std::fmod(tr, 4294967296.0);  // exact for doubles
  const auto wide = static_cast<std::int64_t>(tr);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

double PerlinNoise1D(int octaves, double x, double period, double persistence) {
  double sum = 0.0;
  for (int i = 0; i < octaves; ++i) {
    const double t = std::pow(2.0, i) * x / period;
    const std::int32_t k0 = NoiseLatticeIndex(t);
    const std::uint32_t u0 = static_cast<std::uint32_t>(k0);
    const double f = std::isfinite(t) ? t - std::trunc(t) : 0.0;
    const double w = (1.0 - std::cos(f * kPi)) * 0.5;
    sum += std::pow(persistence, i) * (HashU(u0) * (1.0 - w) + HashU(u0 + 1u) * w);
  }
  return sum;
}

double PerlinNoise2D::LatticeNoise(double u, double v) {
  const std::uint32_t iu = static_cast<std::uint32_t>(NoiseLatticeIndex(u));
  const std::uint32_t iv = static_cast<std::uint32_t>(NoiseLatticeIndex(v));
  const double fu = std::isfinite(u) ? u - std::trunc(u) : 0.0;
  const double fv = std::isfinite(v) ? v - std::trunc(v) : 0.0;

  // The 4 x 4 neighbourhood iu - 1 .. iu + 2, iv - 1 .. iv + 2, each value hashed once.
  double n[4][4];
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      n[a][b] = Lattice(iu + static_cast<std::uint32_t>(a) - 1u, iv + static_cast<std::uint32_t>(b) - 1u);
  // Smoothed value at neighbourhood cell (a, b), a and b in 1..2.
  auto smooth = [&n](int a, int b) {
    // The weights add up to 1 (4/16 + 4/8 + 1/4), so smoothing stays within the range of the hash.
    return (n[a - 1][b - 1] + n[a + 1][b - 1] + n[a - 1][b + 1] + n[a + 1][b + 1]) / 16.0 +
           (n[a - 1][b] + n[a + 1][b] + n[a][b - 1] + n[a][b + 1]) / 8.0 + n[a][b] / 4.0;
  };
  // The two weights sum to 1: fu = 0.25 gives 0.84375 and 0.15625.
  const double su0 = Cubic(1.0 - fu), su1 = Cubic(fu);
  const double r0 = smooth(1, 1) * su0 + smooth(2, 1) * su1;
  const double r1 = smooth(1, 2) * su0 + smooth(2, 2) * su1;
  return r0 * Cubic(1.0 - fv) + r1 * Cubic(fv);
}

double PerlinNoise2D::Eval(double x, double y) const {
  double sum = 0.0;
  double a = 1.0;
  double f = frequency;
  for (std::int32_t i = 0; i < octaves; ++i) {
    // The seed is added after scaling, so it shifts every octave by the same number of cells.
    sum += a * LatticeNoise(f * y + seed, f * x + seed);
    a *= persistence;
    f *= 2.0;
  }
  return sum;
}
