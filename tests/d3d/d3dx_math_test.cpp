// D3DX maths against hand-computed results (row vectors: in A x B, A applies first).
#include <gtest/gtest.h>

#include <cmath>

#include "d3dx9/d3dx9math.h"

namespace {

// Checks the D3DX matrix and vector functions on the CPU alone, with no device, against results
// small enough to work out by hand. Most checks build a matrix, send a point through Coord and
// compare the three components in ExpectVec within a tolerance. The tests share no state and can
// run in any order. Exact comparison is kept for matrices that must be identical, as with an
// aliased output or an output left untouched.
constexpr float kEps = 1e-5f;

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = kEps) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

// The point is taken with w = 1 and the result is divided by the w that comes out, so projections
// give positions after the divide.
D3DXVECTOR3 Coord(const D3DXMATRIX& m, D3DXVECTOR3 p) {
  D3DXVECTOR3 r;
  D3DXVec3TransformCoord(&r, &p, &m);
  return r;
}

TEST(D3DXMath, TransformCases) {
  struct Case {
    const char* what;
    D3DXMATRIX m;
    D3DXVECTOR3 in, out;
  };
  D3DXMATRIX ortho, rz, rx, ry, axis, t, s, persp, lookat;
  // Bottom is 768 and top is 0, so y grows downwards as on screen and y = 0 maps to +1. Depth 0
  // lies midway between -5000 and 5000: 5000 / 10000 = 0.5.
  D3DXMatrixOrthoOffCenterLH(&ortho, 0, 1024, 768, 0, -5000, 5000);
  D3DXMatrixRotationZ(&rz, D3DX_PI / 2);
  D3DXMatrixRotationX(&rx, D3DX_PI / 2);
  D3DXMatrixRotationY(&ry, D3DX_PI / 2);
  // The axis has length 5; without normalising, the result would not be a pure rotation.
  D3DXVECTOR3 ax(0, 0, 5);
  D3DXMatrixRotationAxis(&axis, &ax, D3DX_PI / 2);
  D3DXMatrixTranslation(&t, 1, 2, 3);
  D3DXMatrixScaling(&s, 2, 3, 4);
  D3DXMatrixPerspectiveFovLH(&persp, D3DX_PI / 4, 1, 1, 3000);
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&lookat, &eye, &at, &up);
  Case cases[] = {
      {"ortho top-left", ortho, {0, 0, 0}, {-1, 1, 0.5f}},
      {"ortho bottom-right", ortho, {1024, 768, 0}, {1, -1, 0.5f}},
      {"rotation z turns x into y", rz, {1, 0, 0}, {0, 1, 0}},
      {"rotation x turns y into z", rx, {0, 1, 0}, {0, 0, 1}},
      {"rotation y turns z into x", ry, {0, 0, 1}, {1, 0, 0}},
      {"axis rotation normalises the axis", axis, {1, 0, 0}, {0, 1, 0}},
      {"translation", t, {1, 1, 1}, {2, 3, 4}},
      {"scaling", s, {1, 1, 1}, {2, 3, 4}},
      {"perspective near plane maps to depth 0", persp, {0, 0, 1}, {0, 0, 0}},
      {"perspective far plane maps to depth 1", persp, {0, 0, 3000}, {0, 0, 1}},
      {"look-at moves the eye to the origin", lookat, {0, 0, -10}, {0, 0, 0}},
      {"look-at keeps the target ahead", lookat, {0, 0, 0}, {0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectVec(Coord(c.m, c.in), c.out.x, c.out.y, c.out.z, 1e-4f);
  }
  // _34 = 1 and _44 = 0 make the output w equal to the view-space z, which is what the perspective
  // divide uses.
  EXPECT_FLOAT_EQ(persp._34, 1.0f);
  EXPECT_FLOAT_EQ(persp._44, 0.0f);
}

TEST(D3DXMath, MultiplyAppliesTheLeftMatrixFirst) {
  D3DXMATRIX t, r, tr, rt;
  D3DXMatrixTranslation(&t, 1, 0, 0);
  D3DXMatrixRotationZ(&r, D3DX_PI / 2);
  D3DXMatrixMultiply(&tr, &t, &r);  // translate, then rotate
  // The origin moves to (1, 0, 0) and is then turned to (0, 1, 0). In the other order the rotation
  // leaves the origin alone and only the shift shows.
  ExpectVec(Coord(tr, {0, 0, 0}), 0, 1, 0);
  rt = r * t;  // rotate, then translate
  ExpectVec(Coord(rt, {0, 0, 0}), 1, 0, 0);
  // The output may alias an input.
  D3DXMATRIX a = t;
  // Writing results straight into a would spoil elements still needed for later ones, so the
  // product must match tr exactly.
  D3DXMatrixMultiply(&a, &a, &r);
  EXPECT_TRUE(a == tr);
}

TEST(D3DXMath, TransformCoordDividesByW) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  m._44 = 2.0f;
  m._14 = 1.0f;
  // w = x * _14 + _44 = 4 for x = 2.
  ExpectVec(Coord(m, {2, 4, 8}), 0.5f, 1.0f, 2.0f);
  D3DXVECTOR4 out;
  D3DXVECTOR4 in(2, 4, 8, 1);
  // The four-component form does not divide: x stays 2 and w is returned as 4.
  D3DXVec4Transform(&out, &in, &m);
  EXPECT_FLOAT_EQ(out.w, 4.0f);
  EXPECT_FLOAT_EQ(out.x, 2.0f);
  D3DXVECTOR3 n;
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 5, 5, 5);
  D3DXVECTOR3 dir(0, 1, 0);
  // A normal is transformed with w = 0, so the translation row has no effect.
  D3DXVec3TransformNormal(&n, &dir, &t);
  ExpectVec(n, 0, 1, 0);
}

TEST(D3DXMath, InverseAndSingularMatrices) {
  D3DXMATRIX m, inv, prod, r, t;
  D3DXMatrixRotationY(&r, 0.7f);
  D3DXMatrixTranslation(&t, 3, -2, 5);
  m = r * t;
  float det = 0;
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
  // A rotation has determinant 1 and a translation does not change it.
  EXPECT_NEAR(det, 1.0f, 1e-5f);
  prod = m * inv;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
  D3DXMATRIX singular;
  D3DXMatrixScaling(&singular, 1, 0, 1);
  D3DXMATRIX untouched;
  D3DXMatrixIdentity(&untouched);
  // A mark that neither an identity nor a zeroed matrix would carry, so a write to the output on
  // failure shows up.
  untouched._41 = 7;
  D3DXMATRIX keep = untouched;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &singular), nullptr);
  EXPECT_TRUE(untouched == keep);
  EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&singular), 0.0f);
}

TEST(D3DXMath, VectorsAndRightHandedForms) {
  D3DXVECTOR3 a(3, 0, 4), n, c;
  D3DXVec3Normalize(&n, &a);
  ExpectVec(n, 0.6f, 0, 0.8f);
  D3DXVECTOR3 zero(0, 0, 0);
  // A zero vector has no direction; the result is zero, not the NaN of dividing by its length.
  D3DXVec3Normalize(&n, &zero);
  ExpectVec(n, 0, 0, 0);
  D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  D3DXVec3Cross(&c, &x, &y);
  ExpectVec(c, 0, 0, 1);
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &a), 25.0f);
  EXPECT_FLOAT_EQ(D3DXVec3Length(&a), 5.0f);
  D3DXMATRIX rh;
  D3DXMatrixOrthoOffCenterRH(&rh, 0, 100, 0, 100, 1, 11);
  // Right-handed view space looks down -z, so the near plane 1 is at z = -1 (depth 0) and the far
  // plane 11 at z = -11 (depth 1).
  ExpectVec(Coord(rh, {100, 100, -1}), 1, 1, 0);
  ExpectVec(Coord(rh, {0, 0, -11}), -1, -1, 1);
  D3DXMATRIX ypr, expect, rzx;
  // The arguments come as yaw (y), pitch (x), roll (z), but roll applies first, then pitch, then
  // yaw, hence rz x rx x ry below.
  D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, 0.2f, 0.1f);
  D3DXMATRIX rz, rx, ry;
  D3DXMatrixRotationZ(&rz, 0.1f);
  D3DXMatrixRotationX(&rx, 0.2f);
  D3DXMatrixRotationY(&ry, 0.3f);
  rzx = rz * rx;
  expect = rzx * ry;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(ypr.m[i][j], expect.m[i][j], 1e-6f);
}

}  // namespace
