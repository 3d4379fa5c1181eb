/*
 * Turns control points into a polyline of samples and moves cursors along it by arc length.
 * Inserting a point fits the handles at the join; rebuilding samples each cubic and stores the
 * length of every piece; a cursor then spends its distance on those lengths. Cursors read the
 * path's own table, so a rebuild reaches them while they keep their segment and distance.
 */
#include "shell/spline_path.h"

#include <cmath>

bool PathCursor::Advance(D3DXVECTOR3& position, D3DXVECTOR3& direction, float step, float offset) {
  if (table == nullptr || table->empty()) return false;
  const std::vector<PathSample>& s = *table;
  const int last = static_cast<int>(s.size()) - 1;
  if (segment < 0) segment = 0;
  bool stepped = false;
  // The step is added once, then whole segments are paid off. With lengths 2 and 3, a step of 4
  // from the start leaves 2 in segment 1, two thirds along it. A zero length never exceeds the
  // distance, so it is skipped and never divides; a NaN distance runs to the end.
  while (segment < last) {
    if (!stepped) {
      distance += step;
      // A backward step never leaves the segment behind its start.
      if (!(distance >= 0.0f) && !std::isnan(distance)) distance = 0.0f;
      stepped = true;
    }
    const PathSample& a = s[static_cast<std::size_t>(segment)];
    const float L = a.length;
    if (L > distance) {
      const PathSample& b = s[static_cast<std::size_t>(segment) + 1];
      // Each end shifts along its own sample's normal, so neighbouring segments meet at the same
      // shifted corner. Distance is still measured on the unshifted lengths.
      const D3DXVECTOR3 A(a.position.x + a.direction.y * offset, a.position.y - a.direction.x * offset, 0.0f);
      const D3DXVECTOR3 B(b.position.x + b.direction.y * offset, b.position.y - b.direction.x * offset, 0.0f);
      const D3DXVECTOR3 AB = B - A;
      position = A + AB * distance / L;
      position.z = 0.0f;
      direction = D3DXVECTOR3(AB.x, AB.y, 0.0f);
      return true;
    }
    distance -= L;
    ++segment;
  }
  position = s[static_cast<std::size_t>(last)].position;
  direction = s[static_cast<std::size_t>(last)].direction;
  return false;
}

void SampleBezierSegment(std::vector<D3DXVECTOR3>& positions, std::vector<D3DXVECTOR3>& tangents,
                         const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                         const D3DXVECTOR3& p3) {
  // Skips the shared join point, which would otherwise add a zero-length segment; the join keeps
  // the tangent of the earlier curve.
  const int k0 = (!positions.empty() && positions.back() == p0) ? 1 : 0;
  for (int k = k0; k <= 20; ++k) {
    const float t = static_cast<float>(k) * 0.05f;
    const float s = 1.0f - t;
    positions.push_back(p0 * (s * s * s) + p1 * (3.0f * t * s * s) + p2 * (3.0f * t * t * s) + p3 * (t * t * t));
    tangents.push_back((p1 - p0) * (3.0f * s * s) + (p2 - p1) * (6.0f * s * t) + (p3 - p2) * (3.0f * t * t));
  }
}

DX_SmartPnt* SplinePath::InsertPoint(const DX_SmartPnt& point, MediaControl* source) {
  Pointer created(new DX_BSplinePnt(point));
  if (!points.empty()) {
    DX_BSplinePnt& last = *points.back();
    const D3DXVECTOR3 p = created->value;
    created->incoming.value = (p - last.value) * -0.33f;
    created->incoming.UndoControl().OnParamChanged(nullptr);
    // Mirroring keeps the predecessor's tangent continuous. A zero mirror would give no direction,
    // so the new handle is used: from x = 0 to x = 3, incoming is -0.99 and outgoing 0.99.
    last.outgoing.Set(-last.incoming.value, nullptr);
    if (last.outgoing.value == D3DXVECTOR3(0.0f, 0.0f, 0.0f)) last.outgoing.Set(-created->incoming.value, nullptr);
  }
  points.push_back(created);
  Notify(source);
  return created.Get();
}

void SplinePath::RebuildCurve() {
  samples.clear();
  totalLength = 0.0f;
  std::vector<D3DXVECTOR3> positions;
  std::vector<D3DXVECTOR3> tangents;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const DX_BSplinePnt& A = *points[i - 1];
    const DX_BSplinePnt& B = *points[i];
    SampleBezierSegment(positions, tangents, A.value, A.value + A.outgoing.value, B.value + B.incoming.value, B.value);
  }
  samples.reserve(positions.size());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    PathSample sample{};
    sample.position = positions[k];
    D3DXVec3Normalize(&sample.direction, &tangents[k]);
    sample.length = 0.0f;
    if (k > 0) {
      const D3DXVECTOR3& a = positions[k - 1];
      const D3DXVECTOR3& b = positions[k];
      const double dx = static_cast<double>(b.x) - a.x;
      const double dy = static_cast<double>(b.y) - a.y;
      const double dz = static_cast<double>(b.z) - a.z;
      const float len = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
      // A length is known only once the next position is, so it goes into the sample before; the
      // last keeps 0.
      samples.back().length = len;
      totalLength += len;
    }
    samples.push_back(sample);
  }
}

void SplinePath::ForEachSegment(SegmentCallable callable) {
  for (std::size_t k = 1; k < samples.size(); ++k) callable(samples[k - 1].position, samples[k].position);
}

void SplinePath::CreateCursor(QM_SafePtr<PathCursor>& out) const {
  out = QM_SafePtr<PathCursor>(new PathCursor(&samples));
}
