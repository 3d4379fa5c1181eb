/*
 * Fits a smooth cubic curve through knots and samples it as points. Build solves for the second
 * derivatives and stores one polynomial per interval, kept at the interval's right knot.
 * CurveSpline2D runs two such splines over shared parameters, and its Build must precede
 * SampleInto.
 */
#include "shell/cubic_spline.h"

#include <cmath>
#include <limits>

// x must rise strictly, because the distances between knots are divisors.
void CubicSpline::Build(const double* x, const double* y, unsigned n) {
  entries_.reset();
  n_ = 0;
  if (n == 0 || x == nullptr || y == nullptr) return;
  entries_ = std::make_unique<CubicSplineEntry[]>(n);
  n_ = n;
  CubicSplineEntry* e = entries_.get();
  for (unsigned i = 0; i < n; ++i) e[i] = CubicSplineEntry{y[i], 0.0, 0.0, 0.0, x[i]};
  if (n < 3) {
    // The system below needs an inner knot; fewer knots give the line through them.
    if (n == 2) e[1].b = (y[1] - y[0]) / (x[1] - x[0]);
    return;
  }

  std::vector<double> alpha(n - 1, 0.0);
  std::vector<double> beta(n - 1, 0.0);
  double h0 = 0.0;
  double C = 0.0;
  double F = 0.0;
  // Forward elimination. For x = 0, 1, 2 and y = 0, 1, 0 it gives C = 4, F = -12, alpha[1] = -0.25
  // and beta[1] = -3.
  for (unsigned i = 1; i + 1 < n; ++i) {
    h0 = x[i] - x[i - 1];
    const double h1 = x[i + 1] - x[i];
    C = 2.0 * (h0 + h1);
    F = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    const double z = h0 * alpha[i - 1] + C;
    alpha[i] = -h1 / z;
    beta[i] = (F - h0 * beta[i - 1]) / z;
  }
  // The last second derivative reuses the last pass's terms: it is not forced to 0.
  e[n - 1].c = (F - h0 * beta[n - 2]) / (h0 * alpha[n - 2] + C);
  // Runs downward since each c needs the next one; in that example both c values become -2.4.
  // e[0].c stays 0.
  for (unsigned i = n - 2; i >= 1; --i) e[i].c = alpha[i] * e[i + 1].c + beta[i];
  for (unsigned i = n - 1; i >= 1; --i) {
    const double h = x[i] - x[i - 1];
    e[i].d = (e[i].c - e[i - 1].c) / h;
    e[i].b = (2.0 * e[i].c + e[i - 1].c) * h / 6.0 + (y[i] - y[i - 1]) / h;
  }
}

double CubicSpline::Evaluate(double t) const {
  if (!entries_ || n_ == 0) return std::numeric_limits<double>::quiet_NaN();
  const CubicSplineEntry* e = entries_.get();
  if (n_ == 1) return e[0].a;
  const CubicSplineEntry* s;
  // Times outside the knots extend the first or last segment.
  if (e[0].x >= t) {
    s = &e[1];
  } else if (t >= e[n_ - 1].x) {
    s = &e[n_ - 1];
  } else {
    std::size_t i = 0;
    std::size_t j = n_ - 1;
    // Keeps e[i].x < t <= e[j].x, so j ends as the right knot.
    while (i + 1 < j) {
      const std::size_t k = i + (j - i) / 2;
      if (e[k].x >= t) {
        j = k;
      } else {
        i = k;
      }
    }
    s = &e[j];
  }
  // Inside the knots dt is zero or negative, as it is measured from the right knot.
  const double dt = t - s->x;
  return ((s->d * dt / 6.0 + s->c * 0.5) * dt + s->b) * dt + s->a;
}

void CurveSpline2D::Build() {
  const unsigned n = static_cast<unsigned>(parameters.size());
  splineX.Build(parameters.data(), xs.data(), n);
  splineY.Build(parameters.data(), ys.data(), n);
}

void CurveSpline2D::SampleInto(std::vector<D3DXVECTOR3>& curve) const {
  if (parameters.empty()) return;
  const double t0 = parameters.front();
  const double t1 = parameters.back();
  // Also rejects NaN ends.
  if (!(t1 >= t0)) return;
  const double step = (t1 - t0) / 100.0;
  // A zero step (all parameters equal) gives the one point; the cap only matters for values
  // no path produces.
  const int limit = step > 0.0 ? 102 : 1;
  int emitted = 0;
  for (double t = t0; t1 >= t && emitted < limit; t += step, ++emitted) {
    curve.emplace_back(static_cast<float>(splineX.Evaluate(t)), static_cast<float>(splineY.Evaluate(t)), 0.0f);
  }
}
