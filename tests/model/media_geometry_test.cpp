// Quadrilateral, direction and sector settings.
#include <gtest/gtest.h>

#include <cmath>

#include "crt/msrand.h"
#include "model/media_geometry.h"
#include "tests/model/param_probe.h"

namespace {

constexpr float kTol = 1e-6f;

// The vectors are planar, so z and w are compared with zero exactly, while x and y get a tolerance
// for the trigonometry.
void ExpectVec4Near(const D3DXVECTOR4& v, float x, float y) {
  EXPECT_NEAR(v.x, x, kTol);
  EXPECT_NEAR(v.y, y, kTol);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_EQ(v.w, 0.0f);
}

TEST(MediaQuad, SetCenteredCornersInMemberOrder) {
  MediaQuad q;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.Corner(i).value, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  Probe probe("probe", nullptr);
  probe.Attach(&q.corner0);
  const D3DXVECTOR3 centre(10.0f, 20.0f, 5.0f);
  // Half of width 4 and height 2 go to each side of (10, 20): x is 8 or 12, y is 19 or 21, and z
  // is taken over as it is. Corners 0 and 1 share the low x, and within each pair the low y comes
  // first.
  q.SetCentered(&centre, 4.0f, 2.0f);
  EXPECT_EQ(q.corner0.value, D3DXVECTOR3(8.0f, 19.0f, 5.0f));
  EXPECT_EQ(q.corner1.value, D3DXVECTOR3(8.0f, 21.0f, 5.0f));
  EXPECT_EQ(q.corner2.value, D3DXVECTOR3(12.0f, 19.0f, 5.0f));
  EXPECT_EQ(q.corner3.value, D3DXVECTOR3(12.0f, 21.0f, 5.0f));
  EXPECT_EQ(probe.count, 0);  // stored without notification

  MediaQuad copy(q);
  EXPECT_EQ(copy.corner3.value, q.corner3.value);
  // Copying takes the corner values but not the probe attached to the original's corner 0.
  EXPECT_EQ(copy.corner0.ControlCount(), 0u);
}

TEST(MediaDirection, VectorsTable) {
  struct Case {
    unsigned int angle;
    float dx, dy;
  };
  const float h = std::sqrt(0.5f);
  // The direction is (cos, sin) of the angle in degrees and the normal is a quarter turn further,
  // (-sin, cos). Angles from 360 up wrap, so 405 equals 45.
  const Case cases[] = {{0, 1, 0}, {45, h, h}, {90, 0, 1}, {180, -1, 0}, {270, 0, -1}, {360, 1, 0}, {405, h, h}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.angle);
    MediaDirection d(tc.angle);
    ExpectVec4Near(d.direction, tc.dx, tc.dy);
    ExpectVec4Near(d.normal, -tc.dy, tc.dx);
    // The same through a notifying change from another angle.
    MediaDirection e(10);
    // No row uses the starting angle 10, so this set is always a real change and does notify.
    e.Set(tc.angle);
    EXPECT_EQ(e.direction, d.direction);
    EXPECT_EQ(e.normal, d.normal);
  }
}

TEST(MediaDirection, VectorsFollowNotificationsOnly) {
  MediaDirection d(0);
  ASSERT_EQ(d.ControlCount(), 2u);  // undo control, then the updater
  EXPECT_EQ(d.ControlAt(1), &d.updater);
  d.value = 90;  // direct store
  ExpectVec4Near(d.direction, 1, 0);
  d.UpdateVectors();
  ExpectVec4Near(d.direction, 0, 1);
  // Stored directly so that the next Set(90) is a change; with 90 still in place it would notify
  // nobody.
  d.value = 0;
  d.Set(90);
  d.PushHistory();
  // The vectors follow to 180 first, so the later check shows that Undo brought them back to the
  // pushed 90.
  d.Set(180);
  ExpectVec4Near(d.direction, -1, 0);
  d.Undo();  // the restore notifies the updater
  EXPECT_EQ(d.value, 90u);
  ExpectVec4Near(d.direction, 0, 1);
}

TEST(MediaDirection, CopyHasItsOwnUpdater) {
  MediaDirection d(90);
  MediaDirection c(d);
  ExpectVec4Near(c.direction, 0, 1);
  EXPECT_EQ(c.ControlCount(), 2u);
  // Changing the copy must turn only its own vectors, which would fail if it shared the original's
  // updater.
  c.Set(180);
  ExpectVec4Near(c.direction, -1, 0);
  ExpectVec4Near(d.direction, 0, 1);

  MediaDirection a(0);
  a = d;  // assignment: value copied, vectors recomputed
  EXPECT_EQ(a.value, 90u);
  ExpectVec4Near(a.direction, 0, 1);
  EXPECT_EQ(a.ControlCount(), 2u);
}

TEST(MediaDirection, DestroyedBeforeAnAttachedControl) {
  Probe probe("probe", nullptr);
  {
    MediaDirection d(30);
    // The probe outlives the direction here, so the parameter has to clear the probe's pointer
    // when it is destroyed.
    probe.Attach(&d);
  }
  EXPECT_EQ(probe.Param(), nullptr);
}

TEST(MediaSector, SpreadZeroMirrorsTheDirection) {
  MediaSector s(90, 0);
  ExpectVec4Near(s.direction, 0, 1);
  crt::srand(1);
  D3DXVECTOR3 out(9.0f, 9.0f, 9.0f);
  EXPECT_EQ(s.RandomDirection(&out), &out);
  EXPECT_NEAR(out.x, 0.0f, kTol);
  // The y sign is flipped against the stored direction: 90 degrees points to (0, 1) there, but
  // comes out as (0, -1) here.
  EXPECT_NEAR(out.y, -1.0f, kTol);
  EXPECT_EQ(out.z, 0.0f);
  // After srand(1) the sequence starts 41, 18467. Getting the second number shows that one was
  // used, even though a spread of 0 makes it irrelevant.
  EXPECT_EQ(crt::rand(), 18467);  // exactly one draw
}

TEST(MediaSector, RandomDirectionTable) {
  // srand(1): the first draw is 41, so r = 41 / 32767.
  struct Case {
    unsigned int angle, spread;
  };
  const Case cases[] = {{0, 10}, {90, 45}, {300, 180}, {0, 0}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.angle << "/" << tc.spread);
    MediaSector s(tc.angle, tc.spread);
    crt::srand(1);
    D3DXVECTOR3 out;
    s.RandomDirection(&out);
    const double r = 41.0 / 32767.0;
    // For {0, 10}, r is about 0.00125 and the angle is 0.025 - 10 = -9.975 degrees. Taking it from
    // 360 mirrors it, giving roughly (0.985, 0.173).
    const double a = tc.angle + (r * 2.0 * tc.spread - tc.spread);
    const double rad = (360.0 - a) * 3.14159265358979 / 180.0;
    EXPECT_NEAR(out.x, std::cos(rad), 1e-5);
    EXPECT_NEAR(out.y, std::sin(rad), 1e-5);
  }
}

TEST(MediaSector, DirectionsStayInsideTheSector) {
  MediaSector s(90, 30);
  // A fixed seed makes the 500 directions the same in every run.
  crt::srand(123);
  for (int i = 0; i < 500; ++i) {
    D3DXVECTOR3 out;
    s.RandomDirection(&out);
    // Mirrored about the x axis: the angle of the result lies in [-120, -60] degrees.
    const double deg = std::atan2(out.y, out.x) * 180.0 / 3.14159265358979;
    EXPECT_GE(deg, -120.0 - 1e-3);
    EXPECT_LE(deg, -60.0 + 1e-3);
    EXPECT_NEAR(out.x * out.x + out.y * out.y, 1.0, 1e-5);
  }
}

TEST(MediaSector, CopyCarriesAngleAndSpread) {
  MediaSector s(45, 20);
  MediaSector c(s);
  EXPECT_EQ(c.value, 45u);
  EXPECT_EQ(c.spread.value, 20u);
  EXPECT_EQ(c.direction, s.direction);
  // The copy's updater has to point at the copy, or later changes would refresh the wrong object.
  EXPECT_EQ(c.updater.GetParam(), &c);
}

}  // namespace
