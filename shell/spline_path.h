// The Bezier path: cubic segments between points with handles, a table of samples with their
// lengths, and cursors that travel the table at constant speed.
#pragma once

#include <vector>

#include "d3dx9/d3dx9math.h"
#include "model/safe_ptr.h"
#include "shell/path_ctrl_points.h"
#include "shell/smart_point.h"

struct PathSample {
  D3DXVECTOR3 position;
  D3DXVECTOR3 direction;  // unit tangent of the segment at this sample
  float length;           // to the next sample's position; 0 for the last
};

// A travel position on a path's samples; it reads the path's current table, so the path must
// outlive it.
class PathCursor {
 public:
  explicit PathCursor(const std::vector<PathSample>* samples) : table(samples) {}

  // Moves forward by step and writes the position, offset sideways along the segment's normal
  // (direction y, -direction x), and the segment's (unnormalised) direction; true. At the end
  // of the table: the last sample's position and direction, false, and the cursor stays there.
  // An empty table leaves the outputs as they are and gives false.
  bool Advance(D3DXVECTOR3& position, D3DXVECTOR3& direction, float step, float offset);

  const std::vector<PathSample>* table;
  int segment = 0;
  float distance = 0.0f;
};

// Appends the Bezier segment p0..p3 in steps of t = 0.05: 21 positions and tangents, or 20 when
// the last position already equals p0.
void SampleBezierSegment(std::vector<D3DXVECTOR3>& positions, std::vector<D3DXVECTOR3>& tangents,
                         const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                         const D3DXVECTOR3& p3);

class SplinePath : public SmartPath<DX_BSplinePnt> {
 public:
  SplinePath() = default;
  SplinePath(const SplinePath& other) = default;
  ~SplinePath() override = default;

  // Appends the point and makes the handles around the join collinear: the new point's incoming
  // handle is a third (0.33) of the way back to its predecessor; the predecessor's outgoing
  // handle mirrors its own incoming one, or the new point's when that mirror is zero.
  DX_SmartPnt* InsertPoint(const DX_SmartPnt& point, MediaControl* source) override;
  // Rebuilds the sample table (20 (n - 1) + 1 samples for n >= 2 points, else none); the base
  // curve is left alone.
  void RebuildCurve() override;
  // Pairs of consecutive sample positions.
  void ForEachSegment(SegmentCallable callable) override;

  void CreateCursor(QM_SafePtr<PathCursor>& out) const;

  std::vector<PathSample> samples;
  float totalLength = 0.0f;
};
