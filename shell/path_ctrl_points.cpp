#include "shell/path_ctrl_points.h"

#include <cmath>

#include "shell/cubic_spline.h"

VKI_PathCtrlPoints::VKI_PathCtrlPoints() {
  smooth = MediaParamT<int>(0);
}

VKI_PathCtrlPoints::VKI_PathCtrlPoints(const VKI_PathCtrlPoints& other)
    : MediaParam(),
      smooth(other.smooth),
      distance(other.distance),
      index(other.index),
      forward(other.forward),
      segmentDirection(other.segmentDirection),
      curve(other.curve) {}

void VKI_PathCtrlPoints::RebuildCurve() {
  curve.clear();
  const int count = GetPointCount();
  if (smooth.value != 0 && count >= 3) {
    CurveSpline2D spline;
    for (int i = 0; i < count; ++i) {
      const D3DXVECTOR3& p = GetPoint(i)->value;
      spline.xs.push_back(static_cast<double>(p.x));
      spline.ys.push_back(static_cast<double>(p.y));
      spline.parameters.push_back(static_cast<double>(spline.parameters.size()));
    }
    spline.Build();
    spline.SampleInto(curve);
    return;
  }
  curve.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) curve.push_back(GetPoint(i)->value);
}

void VKI_PathCtrlPoints::ForEachSegment(SegmentCallable callable) {
  for (std::size_t i = 0; i + 1 < curve.size(); ++i) callable(curve[i], curve[i + 1]);
}

void VKI_PathCtrlPoints::ResetTravel() {
  distance = 0.0f;
  index = 0;
  segmentDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  forward = true;
}

D3DXVECTOR3& VKI_PathCtrlPoints::AdvanceOnPolyline(D3DXVECTOR3& position) {
  const int m = static_cast<int>(curve.size());
  if (index < 0 || index >= m) ResetTravel();
  if (m == 0) return position;
  if (m == 1) {
    distance = 0.0f;
    position = curve[0];
    return position;
  }

  // A round trip brings the travel back to the same place and direction: reduce the distance by
  // whole round trips, so that no distance makes the walk long. With no length at all, or a
  // distance that is not a number, the object stays at its curve point.
  double total = 0.0;
  for (int i = 0; i + 1 < m; ++i) {
    const D3DXVECTOR3 d = curve[static_cast<std::size_t>(i) + 1] - curve[static_cast<std::size_t>(i)];
    total += static_cast<double>(D3DXVec3Length(&d));
  }
  if (!std::isfinite(distance) || !(total > 0.0) || !std::isfinite(total)) {
    distance = 0.0f;
    position = curve[static_cast<std::size_t>(index)];
    return position;
  }
  const double roundTrip = 2.0 * total;
  if (static_cast<double>(distance) > roundTrip) {
    distance = static_cast<float>(std::fmod(static_cast<double>(distance), roundTrip));
  }

  // Every segment is passed at most a few times once the distance is under a round trip; the
  // bound covers float rounding of the sums.
  const int limit = 4 * m + 8;
  for (int steps = 0; steps < limit; ++steps) {
    const int next = forward ? index + 1 : index - 1;
    const D3DXVECTOR3& a = curve[static_cast<std::size_t>(index)];
    const D3DXVECTOR3& b = curve[static_cast<std::size_t>(next)];
    const D3DXVECTOR3 delta = b - a;
    const float len = D3DXVec3Length(&delta);
    if (len > 0.0f) segmentDirection = delta / len;
    if (len > distance) {
      position = a + segmentDirection * distance;
      return position;
    }
    index = next;
    if (next == 0 || next == m - 1) forward = !forward;
    distance -= len;
  }
  distance = 0.0f;
  position = curve[static_cast<std::size_t>(index)];
  return position;
}
