/*
 * Checks the value noise against a second computation of the same lattice hash. ReferenceHash
 * feeds RefN, which numbers the lattice points, and RefS, which smooths nine of them; the 2D tests
 * build their expected values from RefS, while the 1D table uses NoiseHash itself, which the hash
 * tests pin separately. The remaining tests push huge, negative and NaN arguments through and ask
 * for finite or bounded results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/value_noise.h"

namespace {

// The lattice hash computed independently, in 64-bit arithmetic reduced to 32 bits.
double ReferenceHash(std::int64_t n) {
  std::uint64_t u = static_cast<std::uint32_t>(n);
  u = (u ^ (u << 13)) & 0xFFFFFFFFull;
  std::uint64_t inner = (u * u % 4294967296ull * 15731ull + 789221ull) % 4294967296ull;
  // Adding 2^32 - 771171059 = 3523796237 keeps the unsigned sum from going below zero. For n = 0
  // it is all that is left: without its top bit it is 1376312589, and 1 - 1376312589 / 2^30 =
  // -0.28179, the first known value.
  std::uint64_t h = (u * inner + 4294967296ull - 771171059ull) % 4294967296ull;
  h &= 0x7FFFFFFFull;
  // h lies in 0..2^31 - 1, so the result is at most 1 and stays just above -1.
  return 1.0 - static_cast<double>(h) / 1073741824.0;
}

double RefN(std::int64_t i, std::int64_t j) { return ReferenceHash(i + 57 * j); }

double RefS(std::int64_t i, std::int64_t j) {
  // The weights add up to 1: corners 4/16, sides 4/8, centre 1/4. A smoothed value thus stays
  // within the range of the hash.
  return (RefN(i - 1, j - 1) + RefN(i + 1, j - 1) + RefN(i - 1, j + 1) + RefN(i + 1, j + 1)) / 16.0 +
         (RefN(i - 1, j) + RefN(i + 1, j) + RefN(i, j - 1) + RefN(i, j + 1)) / 8.0 + RefN(i, j) / 4.0;
}

}  // namespace

TEST(NoiseHash, KnownValues) {
  EXPECT_DOUBLE_EQ(NoiseHash(0), -0.2817909838631749);
  EXPECT_DOUBLE_EQ(NoiseHash(1), -0.2263730512931943);
  EXPECT_DOUBLE_EQ(NoiseHash(2), 0.29363288078457117);
}

TEST(NoiseHash, WrapsAtThirtyTwoBitsForLargeAndNegativeArguments) {
  for (std::int32_t n : {-1, -57, -123456789, 2147483647, -2147483647 - 1, 1 << 20, 987654321}) {
    EXPECT_DOUBLE_EQ(NoiseHash(n), ReferenceHash(n)) << n;
    EXPECT_GT(NoiseHash(n), -1.0);
    EXPECT_LE(NoiseHash(n), 1.0);
  }
}

TEST(NoiseLatticeIndex, TruncatesTowardZeroAndWraps) {
  // Finite values keep the low 32 bits of the truncated number: 4294967297.5 becomes 2^32 + 1 and
  // then 1, and 2^31 becomes the smallest int. NaN and infinity give 0.
  struct Case { double t; std::int32_t want; } cases[] = {
      {0.0, 0}, {0.99, 0}, {-0.99, 0}, {-1.5, -1}, {2.5, 2},
      {2147483648.0, -2147483647 - 1}, {4294967297.5, 1}, {-4294967297.0, -1},
      {1e300, static_cast<std::int32_t>(0)}, {NAN, 0}, {INFINITY, 0}};
  for (const Case& c : cases) {
    if (c.t == 1e300) {
      // A multiple of 2^32: any exactly representable huge even number wraps to its low bits.
      EXPECT_EQ(NoiseLatticeIndex(c.t), static_cast<std::int32_t>(static_cast<std::uint32_t>(
                                            static_cast<std::uint64_t>(std::fmod(c.t, 4294967296.0)))));
      continue;
    }
    EXPECT_EQ(NoiseLatticeIndex(c.t), c.want) << c.t;
  }
}

TEST(PerlinNoise1D, Table) {
  const double h0 = NoiseHash(0), h1 = NoiseHash(1);
  EXPECT_EQ(PerlinNoise1D(0, 12.0, 75.0, 0.5), 0.0);
  EXPECT_EQ(PerlinNoise1D(-3, 12.0, 75.0, 0.5), 0.0);
  EXPECT_DOUBLE_EQ(PerlinNoise1D(1, 0.0, 75.0, 0.5), h0);
  EXPECT_NEAR(PerlinNoise1D(1, 37.5, 75.0, 0.5), (h0 + h1) / 2.0, 1e-7);
  EXPECT_DOUBLE_EQ(PerlinNoise1D(1, 75.0, 75.0, 0.5), h1);
  // Two octaves at x = 75: the second octave samples lattice point 2 with weight 0.5.
  EXPECT_DOUBLE_EQ(PerlinNoise1D(2, 75.0, 75.0, 0.5), h1 + 0.5 * NoiseHash(2));
}

TEST(PerlinNoise1D, StaysWithinTheOctaveBoundAndIsFiniteForNegativeArguments) {
  for (int i = -2000; i <= 2000; ++i) {
    const double x = i * 0.731;
    const double v = PerlinNoise1D(3, x, 75.0, 0.5);
    ASSERT_TRUE(std::isfinite(v));
    // Three octaves weigh 1, 0.5 and 0.25, hence 1.75.
    EXPECT_LE(std::fabs(v), 1.75) << x;
  }
}

TEST(PerlinNoise1D, HugeArgumentsAreDefined) {
  EXPECT_TRUE(std::isfinite(PerlinNoise1D(4, 1e12, 75.0, 0.5)));
  EXPECT_TRUE(std::isfinite(PerlinNoise1D(4, -1e30, 75.0, 0.5)));
  EXPECT_TRUE(std::isfinite(PerlinNoise1D(2, NAN, 75.0, 0.5)));
}

TEST(PerlinNoise2D, LatticeNoiseAtIntegersIsTheSmoothedValue) {
  struct Case { int u, v; } cases[] = {{0, 0}, {3, 7}, {-4, 2}, {100, -100}, {12345, 678}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(PerlinNoise2D::LatticeNoise(c.u, c.v), RefS(c.u, c.v)) << c.u << "," << c.v;
}

TEST(PerlinNoise2D, LatticeNoiseInterpolatesWithCubicWeights) {
  auto s = [](double t) { return 3 * t * t - 2 * t * t * t; };
  const double u = 5.25, v = 9.5;
  const double r0 = RefS(5, 9) * s(0.75) + RefS(6, 9) * s(0.25);
  const double r1 = RefS(5, 10) * s(0.75) + RefS(6, 10) * s(0.25);
  EXPECT_NEAR(PerlinNoise2D::LatticeNoise(u, v), r0 * s(0.5) + r1 * s(0.5), 1e-15);
  // Negative arguments truncate toward zero: the fraction is negative and the value finite.
  EXPECT_TRUE(std::isfinite(PerlinNoise2D::LatticeNoise(-3.7, -0.2)));
  // -3.7 truncates to -3 and leaves -0.7, so the weights run outside 0..1: s(1.7) = -1.156 and
  // s(-0.7) = 2.156. They still add up to 1, but the result may go beyond the values of the two
  // points.
  const double fu = -0.7;
  const double n0 = RefS(-3, 0) * s(1 - fu) + RefS(-2, 0) * s(fu);
  const double n1 = RefS(-3, 1) * s(1 - fu) + RefS(-2, 1) * s(fu);
  EXPECT_NEAR(PerlinNoise2D::LatticeNoise(-3.7, -0.2), n0 * s(1.2) + n1 * s(-0.2), 1e-12);
}

TEST(PerlinNoise2D, EvalSwapsTheArgumentsAndSumsOctaves) {
  PerlinNoise2D noise(0.5, 1.5, 7.0, 2, 11);
  const double x = 2.3, y = 0.4;
  // Each octave doubles the frequency and halves the weight, and the seed is added after scaling:
  // y = 0.4 gives 11.6, then 12.2.
  const double want = PerlinNoise2D::LatticeNoise(1.5 * y + 11, 1.5 * x + 11) +
                      0.5 * PerlinNoise2D::LatticeNoise(3.0 * y + 11, 3.0 * x + 11);
  EXPECT_DOUBLE_EQ(noise.Eval(x, y), want);
  // The amplitude is not applied by Eval.
  PerlinNoise2D louder = noise;
  louder.amplitude = 100.0;
  EXPECT_DOUBLE_EQ(louder.Eval(x, y), want);
  // y = 0 keeps the first lattice coordinate on the seed.
  PerlinNoise2D row(0.5, 1.0, 1.0, 1, 40);
  EXPECT_DOUBLE_EQ(row.Eval(3.0, 0.0), RefS(40, 43));
  PerlinNoise2D none(0.5, 1.0, 1.0, 0, 40);
  EXPECT_EQ(none.Eval(3.0, 0.0), 0.0);
}

TEST(PerlinNoise2D, LargeSeedsAndTimesAreDefined) {
  // At time 0 both coordinates are already 1073676290, and 57 times that passes 32 bits.
  PerlinNoise2D noise(0.5, 1e6, 1.0, 3, 1073676290);
  for (double t : {0.0, 1.0, 1000.0, 1e7}) EXPECT_TRUE(std::isfinite(noise.Eval(t, 0.0)));
}
