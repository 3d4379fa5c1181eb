// Interpolating cubic splines through knots, one coordinate at a time, and the two-coordinate
// builder that turns a smooth path's control points into a curve.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "d3dx9/d3dx9math.h"

// Entry i > 0 holds the polynomial of the interval from knot i - 1 to knot i, anchored at its
// right end: value(t) = a + b dt + c/2 dt^2 + d/6 dt^3 with dt = t - x.
struct CubicSplineEntry {
  double a;  // the value at the knot
  double b;
  double c;  // the second derivative at the knot
  double d;
  double x;  // the knot's parameter
};

class CubicSpline {
 public:
  CubicSpline() = default;
  CubicSpline(const CubicSpline&) = delete;
  CubicSpline& operator=(const CubicSpline&) = delete;

  // Solves the spline through (parameters[i], values[i]). The second derivative is 0 at the
  // first knot only. With fewer than three knots the spline is the straight line through them
  // (one knot: the constant).
  void Build(const double* parameters, const double* values, unsigned n);
  // The value at t, extrapolated with the first and last intervals outside the knots; NaN
  // before the first build.
  double Evaluate(double t) const;

  std::size_t Count() const { return n_; }
  const CubicSplineEntry* Entries() const { return entries_.get(); }

 private:
  std::unique_ptr<CubicSplineEntry[]> entries_;
  std::size_t n_ = 0;
};

// Splines X and Y over the parameters 0, 1, 2, ... of the control points.
class CurveSpline2D {
 public:
  void Build();
  // Appends (X(t), Y(t), 0) from the first parameter to the last in a hundred equal steps,
  // summed in double precision (100 or 101 points, as the sums round).
  void SampleInto(std::vector<D3DXVECTOR3>& curve) const;

  CubicSpline splineX;
  CubicSpline splineY;
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<double> parameters;
};
