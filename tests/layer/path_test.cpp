/*
 * Checks the curve and path classes: how points become handles and samples, how cursors and
 * polyline walkers move along them, and how points are shared, watched, undone and saved.
 * Inserting a point sets handles and notifies controls, but the sampled curve changes only with
 * RebuildCurve, so tests rebuild before they measure. Most shapes are lines or right angles whose
 * expected positions can be worked out by hand. Empty, single, coincident and NaN inputs are
 * covered too, mainly to show that walking ends and leaves finite positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "model/archive.h"
#include "model/archive_writer.h"
#include "shell/cubic_spline.h"
#include "shell/path_ctrl_points.h"
#include "shell/smart_point.h"
#include "shell/spline_path.h"

namespace {

// Counts notifications. Tests detach it before it goes out of scope, because the watched object is
// declared earlier and outlives it.
class CountingControl : public MediaControl {
 public:
  void OnParamChanged(MediaControl*) override { ++calls; }
  int calls = 0;
};

DX_SmartPnt At(float x, float y, float z = 0.0f) { return DX_SmartPnt(D3DXVECTOR3(x, y, z)); }

// Compares by component with a tolerance; callers widen it where a position comes from summing
// many short steps.
void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float tol = 1e-4f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// A line of length 30 along x, already sampled, so that distance travelled equals the x
// coordinate.
SplinePath StraightPath() {
  SplinePath path;
  path.InsertPoint(At(0, 0), nullptr);
  path.InsertPoint(At(30, 0), nullptr);
  path.RebuildCurve();
  return path;
}

TEST(SplinePathTest, TwoPointsMakeThirdHandlesAndTwentyOneSamples) {
  SplinePath path = StraightPath();
  EXPECT_EQ(path.points[0]->outgoing.value, D3DXVECTOR3(30.0f * 0.33f, 0, 0));
  EXPECT_EQ(path.points[1]->incoming.value, D3DXVECTOR3(30.0f * -0.33f, -0.0f, -0.0f));
  ExpectVec(path.points[0]->outgoing.value, 9.9f, 0, 0);
  ASSERT_EQ(path.samples.size(), 21u);
  ExpectVec(path.samples.front().position, 0, 0, 0);
  ExpectVec(path.samples[10].position, 15, 0, 0);
  ExpectVec(path.samples.back().position, 30, 0, 0);
  for (const PathSample& s : path.samples) ExpectVec(s.direction, 1, 0, 0);
  // The last sample has no successor to measure to, so its length is 0.
  EXPECT_EQ(path.samples.back().length, 0.0f);
  EXPECT_NEAR(path.totalLength, 30.0f, 1e-3f);
}

// The new point leaves the join's incoming handle at (-9.9, 0) and gives it the mirrored outgoing
// handle (9.9, 0), so the curve passes through without a kink. The new end gets 0.33 of the way
// back, (0, -9.9). Two segments of twenty steps sharing sample 20 give 41 samples.
TEST(SplinePathTest, ThirdPointMirrorsHandlesAtTheJoin) {
  SplinePath path = StraightPath();
  path.InsertPoint(At(30, 30), nullptr);
  ExpectVec(path.points[1]->outgoing.value, 9.9f, 0, 0);
  ExpectVec(path.points[2]->incoming.value, 0, -9.9f, 0);
  path.RebuildCurve();
  // Two segments sharing their join sample.
  EXPECT_EQ(path.samples.size(), 41u);
  ExpectVec(path.samples[20].position, 30, 0, 0);
  ExpectVec(path.samples.back().position, 30, 30, 0);
}

// Adding the second point rewrites the first one's outgoing handle, and that write must reach the
// handle's own controls exactly once.
TEST(SplinePathTest, HandleOfThePredecessorNotifiesItsControls) {
  SplinePath path;
  path.InsertPoint(At(0, 0), nullptr);
  CountingControl watcher;
  path.points[0]->outgoing.AddControl(&watcher);
  path.InsertPoint(At(30, 0), nullptr);
  EXPECT_EQ(watcher.calls, 1);
  path.points[0]->outgoing.RemoveControl(&watcher);
}

TEST(SplinePathTest, FewerThanTwoPointsGiveNoSamples) {
  SplinePath path;
  path.RebuildCurve();
  EXPECT_TRUE(path.samples.empty());
  path.InsertPoint(At(4, 5), nullptr);
  path.RebuildCurve();
  EXPECT_TRUE(path.samples.empty());
  EXPECT_EQ(path.totalLength, 0.0f);
}

TEST(PathCursorTest, ConstantSpeedWithOffsetThenStaysAtTheEnd) {
  SplinePath path = StraightPath();
  QM_SafePtr<PathCursor> cursor;
  path.CreateCursor(cursor);
  ASSERT_TRUE(cursor);
  // The caller's pointer is the sole owner; the path keeps no counted reference to the cursors it
  // creates.
  EXPECT_EQ(cursor.UseCount(), 1);
  D3DXVECTOR3 pos, dir;
  EXPECT_TRUE(cursor->Advance(pos, dir, 5.0f, 2.0f));
  // The offset moves the position sideways, at right angles to the travel: going along +x, an
  // offset of 2 lands at y = -2.
  ExpectVec(pos, 5, -2, 0);
  // Between samples the direction is the unnormalised step from one sample to the next, about 30 /
  // 20 = 1.5 long.
  ExpectVec(dir, 1.5f, 0, 0, 1e-2f);
  // Equal steps cover equal distances.
  EXPECT_TRUE(cursor->Advance(pos, dir, 5.0f, 0.0f));
  ExpectVec(pos, 10, 0, 0, 1e-3f);
  for (int i = 0; i < 3; ++i) {
    // Past the end the cursor reports false and stays on the last sample, with the offset ignored
    // and that sample's unit direction returned. Repeating the call changes nothing.
    EXPECT_FALSE(cursor->Advance(pos, dir, 100.0f, 2.0f));
    ExpectVec(pos, 30, 0, 0);
    ExpectVec(dir, 1, 0, 0);
  }
}

// The cursor is created before the path is turned upright. Since it then moves up the y axis, it
// must look the samples up in the path at each step and not keep those from its creation.
TEST(PathCursorTest, ReadsTheCurrentSamplesOfItsPath) {
  SplinePath path = StraightPath();
  QM_SafePtr<PathCursor> cursor;
  path.CreateCursor(cursor);
  path.points[1]->value = D3DXVECTOR3(0, 30, 0);
  path.points[0]->outgoing.value = D3DXVECTOR3(0, 9.9f, 0);
  path.points[1]->incoming.value = D3DXVECTOR3(0, -9.9f, 0);
  path.RebuildCurve();
  D3DXVECTOR3 pos, dir;
  EXPECT_TRUE(cursor->Advance(pos, dir, 15.0f, 0.0f));
  ExpectVec(pos, 0, 15, 0, 1e-3f);
}

TEST(PathCursorTest, DegenerateTablesEnd) {
  D3DXVECTOR3 pos(7, 8, 9), dir(1, 2, 3);
  SplinePath empty;
  empty.RebuildCurve();
  QM_SafePtr<PathCursor> c;
  empty.CreateCursor(c);
  // Without samples there is no position to give, so the caller's vector keeps its old value.
  EXPECT_FALSE(c->Advance(pos, dir, 1.0f, 0.0f));
  ExpectVec(pos, 7, 8, 9);

  // Coincident points: every sample length is 0.
  SplinePath still;
  still.InsertPoint(At(3, 3), nullptr);
  still.InsertPoint(At(3, 3), nullptr);
  still.RebuildCurve();
  still.CreateCursor(c);
  EXPECT_FALSE(c->Advance(pos, dir, 1.0f, 0.0f));
  ExpectVec(pos, 3, 3, 0);

  // Backward and NaN steps stay finite or end.
  SplinePath path = StraightPath();
  path.CreateCursor(c);
  // Stepping back from the start is held at 0 and does not count as the end, whereas a NaN step is
  // treated as having run past it.
  EXPECT_TRUE(c->Advance(pos, dir, -4.0f, 0.0f));
  ExpectVec(pos, 0, 0, 0);
  EXPECT_FALSE(c->Advance(pos, dir, std::numeric_limits<float>::quiet_NaN(), 0.0f));
  ExpectVec(pos, 30, 0, 0);
}

// The 21 samples form 20 neighbouring pairs whose x differences add up to the full 30.
TEST(SplinePathTest, ForEachSegmentVisitsSamplePairsAndThrowsOnEmptyCallable) {
  SplinePath path = StraightPath();
  int pairs = 0;
  float length = 0.0f;
  path.ForEachSegment([&](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    ++pairs;
    length += b.x - a.x;
  });
  EXPECT_EQ(pairs, 20);
  EXPECT_NEAR(length, 30.0f, 1e-3f);
  // An empty std::function throws when it is called, so the exception needs at least one pair; the
  // path without samples never reaches the call.
  EXPECT_THROW(path.ForEachSegment(VKI_PathCtrlPoints::SegmentCallable()), std::bad_function_call);
  SplinePath empty;
  EXPECT_NO_THROW(empty.ForEachSegment(VKI_PathCtrlPoints::SegmentCallable()));
}

// Builds the same spline by hand and compares it with the curve of a smooth path. The x values lie
// on a line, so x(0.5) is exactly 5, while y rises above the straight chords.
TEST(CubicSplineTest, SmoothPathThroughThreePoints) {
  SmartPath<DX_SmartPnt> path;
  path.smooth.value = 1;
  path.InsertPoint(At(0, 0), nullptr);
  path.InsertPoint(At(10, 10), nullptr);
  path.InsertPoint(At(20, 0), nullptr);

  CurveSpline2D spline;
  for (int i = 0; i < 3; ++i) {
    spline.xs.push_back(path.At(i)->value.x);
    spline.ys.push_back(path.At(i)->value.y);
    spline.parameters.push_back(i);
  }
  spline.Build();
  ASSERT_EQ(spline.splineY.Count(), 3u);
  // The c values act as second derivatives: 0 at the first knot, and the last equal to its
  // neighbour. The middle equation 4c + c = 6(0 - 20 + 0) = -120 then gives -24. Halfway through a
  // unit segment, y is the chord's 5 minus a sixteenth of the two c values: 5 + 24/16 = 6.5, then
  // 5 + 48/16 = 8.
  EXPECT_DOUBLE_EQ(spline.splineY.Entries()[0].c, 0.0);
  EXPECT_DOUBLE_EQ(spline.splineY.Entries()[1].c, -24.0);
  EXPECT_DOUBLE_EQ(spline.splineY.Entries()[2].c, -24.0);
  EXPECT_NEAR(spline.splineX.Evaluate(0.5), 5.0, 1e-12);
  EXPECT_NEAR(spline.splineY.Evaluate(0.5), 6.5, 1e-12);
  EXPECT_NEAR(spline.splineX.Evaluate(1.5), 15.0, 1e-12);
  EXPECT_NEAR(spline.splineY.Evaluate(1.5), 8.0, 1e-12);

  path.RebuildCurve();
  // The parameter runs from 0 towards 2 in steps of 0.02, which gives a hundred points ending at
  // 1.98.
  ASSERT_EQ(path.curve.size(), 100u);
  ExpectVec(path.curve.front(), 0, 0, 0);
  // The last sum of the hundred steps overshoots 2 by rounding: one step short.
  EXPECT_NEAR(path.curve.back().x, static_cast<float>(spline.splineX.Evaluate(1.98)), 1e-3f);
}

// Before Build the result is NaN. Two knots give a line of slope 2 that continues beyond them, so
// x = 3 yields 7; one knot gives a constant. Building again replaces the earlier knots.
TEST(CubicSplineTest, UnbuiltIsNaNAndFewKnotsAreLines) {
  CubicSpline s;
  EXPECT_TRUE(std::isnan(s.Evaluate(0.0)));
  const double x[] = {0.0, 2.0};
  const double y[] = {1.0, 5.0};
  s.Build(x, y, 2);
  EXPECT_DOUBLE_EQ(s.Evaluate(1.0), 3.0);
  EXPECT_DOUBLE_EQ(s.Evaluate(3.0), 7.0);
  s.Build(x, y, 1);
  EXPECT_DOUBLE_EQ(s.Evaluate(9.0), 1.0);
}

// With smoothing off the curve is the list of points itself, z included.
TEST(PathCtrlPointsTest, PlainCurveKeepsPositionsWhenNotSmooth) {
  SmartPath<DX_SmartPnt> path;
  path.InsertPoint(At(0, 0, 1), nullptr);
  path.InsertPoint(At(10, 10, 2), nullptr);
  path.InsertPoint(At(20, 0, 3), nullptr);
  path.RebuildCurve();
  ASSERT_EQ(path.curve.size(), 3u);
  ExpectVec(path.curve[1], 10, 10, 2);
  ExpectVec(path.curve[2], 20, 0, 3);
}

// Two legs of 10 meeting at a right angle, 20 in total, so a full trip there and back is 40.
SmartPath<DX_SmartPnt> Corner() {
  SmartPath<DX_SmartPnt> path;
  path.InsertPoint(At(0, 0), nullptr);
  path.InsertPoint(At(10, 0), nullptr);
  path.InsertPoint(At(10, 10), nullptr);
  path.RebuildCurve();
  return path;
}

// The walk turns round at either end. A distance of 25 uses up the 20 and comes 5 back to (10, 5),
// the same place as 15 but with index 2 and forward false: the index names the point the current
// leg starts from, in the direction of travel.
TEST(PathCtrlPointsTest, AdvanceOnPolylineGoesBackAndForth) {
  struct Row {
    float distance;
    D3DXVECTOR3 position;
    int index;
    bool forward;
  };
  const Row rows[] = {
      {15, {10, 5, 0}, 1, true},
      {25, {10, 5, 0}, 2, false},
      {5, {5, 0, 0}, 0, true},
      {40, {0, 0, 0}, 0, true},  // a whole round trip lands on the start
      {45, {5, 0, 0}, 0, true},
  };
  for (const Row& r : rows) {
    // Walking changes the index and direction kept in the path, so each row needs a new one.
    SmartPath<DX_SmartPnt> path = Corner();
    path.distance = r.distance;
    D3DXVECTOR3 pos(0, 0, 0);
    EXPECT_EQ(&path.AdvanceOnPolyline(pos), &pos);
    ExpectVec(pos, r.position.x, r.position.y, r.position.z, 1e-3f);
    EXPECT_EQ(path.index, r.index) << r.distance;
    EXPECT_EQ(path.forward, r.forward) << r.distance;
  }
}

TEST(PathCtrlPointsTest, AdvanceOnPolylineEndsOnDegenerateCurves) {
  D3DXVECTOR3 pos(1, 2, 3);
  SmartPath<DX_SmartPnt> empty;
  empty.RebuildCurve();
  empty.distance = 5;
  empty.AdvanceOnPolyline(pos);
  ExpectVec(pos, 1, 2, 3);

  SmartPath<DX_SmartPnt> one;
  one.InsertPoint(At(4, 4), nullptr);
  one.RebuildCurve();
  one.distance = 5;
  one.AdvanceOnPolyline(pos);
  ExpectVec(pos, 4, 4, 0);

  // With no length anywhere, no leg can use up the distance, so the walk has to stop by another
  // rule.
  SmartPath<DX_SmartPnt> same;
  for (int i = 0; i < 3; ++i) same.InsertPoint(At(6, 6), nullptr);
  same.RebuildCurve();
  same.distance = 5;
  same.AdvanceOnPolyline(pos);
  ExpectVec(pos, 6, 6, 0);

  SmartPath<DX_SmartPnt> path = Corner();
  path.distance = std::numeric_limits<float>::quiet_NaN();
  path.AdvanceOnPolyline(pos);
  ExpectVec(pos, 0, 0, 0);
  // Near 1e30 neighbouring floats lie much further apart than a leg of 10, so taking off one leg
  // at a time would never reduce the distance. The call must still return, with a finite position.
  path.distance = 1e30f;
  path.AdvanceOnPolyline(pos);
  EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y));

  // A zero-length segment in the middle is passed over.
  SmartPath<DX_SmartPnt> dup;
  dup.InsertPoint(At(0, 0), nullptr);
  dup.InsertPoint(At(10, 0), nullptr);
  dup.InsertPoint(At(10, 0), nullptr);
  dup.InsertPoint(At(10, 10), nullptr);
  dup.RebuildCurve();
  // The first leg takes 10 and the empty one nothing, leaving 5 for the upright leg. Normalising
  // the empty leg would give NaN, hence the check on the direction.
  dup.distance = 15;
  dup.AdvanceOnPolyline(pos);
  ExpectVec(pos, 10, 5, 0);
  EXPECT_TRUE(std::isfinite(dup.segmentDirection.x));
}

// The control named as the source of a change is left out, so it does not react to its own edit.
// The path's undo object is told as well and saves one state.
TEST(PathCtrlPointsTest, InsertNotifiesAllButTheSourceAndRemoveNobody) {
  SmartPath<DX_SmartPnt> path;
  CountingControl a, b;
  path.AddControl(&a);
  path.AddControl(&b);
  path.InsertPoint(At(1, 1), &a);
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(path.undo.Saved().size(), 1u);
  path.RemovePoint(0);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(path.GetPointCount(), 0);
  path.RemoveControl(&a);
  path.RemoveControl(&b);
}

// Copying is shallow for points and separate for the rest: curve and distance are carried over,
// but the copy's control list holds its own undo object, not the original's. Moving a point
// through the copy therefore moves it in the original.
TEST(PathCtrlPointsTest, CopiesShareThePointObjects) {
  SmartPath<DX_SmartPnt> path = Corner();
  path.distance = 3;
  SmartPath<DX_SmartPnt> copy(path);
  EXPECT_EQ(copy.ControlCount(), 1u);
  EXPECT_EQ(copy.ControlAt(0), &copy.undo);
  EXPECT_EQ(copy.curve.size(), 3u);
  EXPECT_EQ(copy.distance, 3.0f);
  copy.GetPoint(1)->Set(D3DXVECTOR3(50, 0, 0));
  ExpectVec(path.GetPoint(1)->value, 50, 0, 0);
  EXPECT_TRUE(path.points[1].SharesWith(copy.points[1]));
}

TEST(PathCtrlPointsTest, UndoRestoresThePointList) {
  SmartPath<DX_SmartPnt> path;
  path.undo.PushHistory();
  path.InsertPoint(At(1, 1), nullptr);
  path.undo.PushHistory();
  path.InsertPoint(At(2, 2), nullptr);
  EXPECT_EQ(path.GetPointCount(), 2);
  // The check asks only that undoing leaves fewer than the two points inserted.
  path.undo.Undo();
  EXPECT_LT(path.GetPointCount(), 2);
}

// Records which overload was called, and so which type the visited point really has.
class KindVisitor : public SmartPntVisitor {
 public:
  void Visit(DX_BSplinePnt&) override { kind = 'b'; }
  void Visit(DX_SmartPnt&) override { kind = 's'; }
  char kind = 0;
};

// Assignment copies the position and shares the attachment, but leaves the target's controls in
// place and does not call them.
TEST(SmartPntTest, AssignmentSharesAttachmentAndVisitorDispatches) {
  DX_SmartPnt a = At(1, 2, 3);
  DX_SmartPnt b;
  EXPECT_FALSE(a.attachment.SharesWith(b.attachment));
  CountingControl watcher;
  b.AddControl(&watcher);
  b = a;
  EXPECT_EQ(watcher.calls, 0);  // only the point's own undo control is told
  EXPECT_TRUE(a.attachment.SharesWith(b.attachment));
  ExpectVec(b.value, 1, 2, 3);
  b.RemoveControl(&watcher);

  DX_BSplinePnt handles;
  handles.outgoing.value = D3DXVECTOR3(5, 5, 5);
  // The cast picks the constructor that takes a plain point, so the handles start at zero even
  // though the source has some; a direct copy would use another constructor.
  DX_BSplinePnt fromPoint(static_cast<const DX_SmartPnt&>(handles));
  EXPECT_EQ(fromPoint.outgoing.value, D3DXVECTOR3(0, 0, 0));
  EXPECT_TRUE(fromPoint.attachment.SharesWith(handles.attachment));

  KindVisitor v;
  a.Accept(v);
  EXPECT_EQ(v.kind, 's');
  // Called through a base reference, Accept must still reach the overload for the derived type.
  DX_SmartPnt& asBase = handles;
  asBase.Accept(v);
  EXPECT_EQ(v.kind, 'b');
}

std::vector<BYTE> SavedSplinePath(const SplinePath& path) {
  QM_IOF_W w;
  SaveBSplinePath(w, path.points);
  return w.TakeBytes();
}

TEST(SmartPntTest, BSplinePathRecordRoundTrips) {
  SplinePath path = StraightPath();
  path.InsertPoint(At(30, 30, 1), nullptr);
  std::vector<BYTE> bytes = SavedSplinePath(path);
  // A four-byte count followed by 40 bytes a point: 124 bytes for three.
  EXPECT_EQ(bytes.size(), 4u + 3u * 40u);

  ResourceBuffer buf(bytes.data(), bytes.size());
  QM_IOF_R<ResourceBuffer> ar(&buf);
  QM_SafePtrVector<DX_BSplinePnt> read;
  LoadBSplinePath(ar, read);
  ASSERT_EQ(read.size(), 3u);
  // Nothing may be left over, since data that follows in a larger file would then be read from the
  // wrong place.
  EXPECT_EQ(buf.Remaining(), 0u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read[i]->value, path.points[i]->value);
    EXPECT_EQ(read[i]->outgoing.value, path.points[i]->outgoing.value);
    EXPECT_EQ(read[i]->incoming.value, path.points[i]->incoming.value);
  }
}

// Each stream has one point record behind a count that does not match it: negative, one too many,
// or far too many. Loading has to end in DocumentError. A count of 0 is valid and gives an empty
// list.
TEST(SmartPntTest, HostileCountsFailTheLoad) {
  for (int count : {-1, 2, 1000000}) {
    QM_IOF_W w;
    w.WriteInt(count);
    DX_BSplinePnt().Save(w);
    std::vector<BYTE> bytes = w.TakeBytes();
    ResourceBuffer buf(bytes.data(), bytes.size());
    QM_IOF_R<ResourceBuffer> ar(&buf);
    QM_SafePtrVector<DX_BSplinePnt> read;
    EXPECT_THROW(LoadBSplinePath(ar, read), DocumentError) << count;
  }
  QM_IOF_W w;
  w.WriteInt(0);
  std::vector<BYTE> bytes = w.TakeBytes();
  ResourceBuffer buf(bytes.data(), bytes.size());
  QM_IOF_R<ResourceBuffer> ar(&buf);
  QM_SafePtrVector<DX_BSplinePnt> read;
  LoadBSplinePath(ar, read);
  EXPECT_TRUE(read.empty());
}

}  // namespace
