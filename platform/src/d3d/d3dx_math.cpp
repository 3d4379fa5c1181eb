// D3DX maths in single precision, row vectors (in A x B, A applies first).
#include <cmath>

#include "d3dx9/d3dx9math.h"

namespace {

// The scaling and projection builders start from this and set only the cells that are not zero.
D3DXMATRIX Zero() {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = 0.0f;
  return m;
}

}  // namespace

// A zero vector has no direction and comes back as zero instead of being divided by zero; a NaN
// length fails the test too. (3, 4) has length 5 and gives (0.6, 0.8).
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  float l = D3DXVec2Length(v);
  *out = l > 0.0f ? D3DXVECTOR2(v->x / l, v->y / l) : D3DXVECTOR2(0.0f, 0.0f);
  return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  float l = D3DXVec3Length(v);
  *out = l > 0.0f ? D3DXVECTOR3(v->x / l, v->y / l, v->z / l) : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  return out;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  float l = D3DXVec4Length(v);
  *out = l > 0.0f ? D3DXVECTOR4(v->x / l, v->y / l, v->z / l, v->w / l) : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  return out;
}

// Takes v as (x, y, 0, 1), so the third row plays no part, and divides by the resulting w. With a
// plain move, turn or scale w is 1 and the division changes nothing. The sums are finished before
// out is written, so out may be v.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  float x = v->x * m->_11 + v->y * m->_21 + m->_41;
  float y = v->x * m->_12 + v->y * m->_22 + m->_42;
  float w = v->x * m->_14 + v->y * m->_24 + m->_44;
  *out = D3DXVECTOR2(x / w, y / w);
  return out;
}

// Leaves out the fourth row, so a translation has no effect on a direction. The result is not
// normalised, and under uneven scaling a surface normal stays perpendicular only if the caller
// passes the inverse transpose.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31;
  float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32;
  float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33;
  *out = D3DXVECTOR3(x, y, z);
  return out;
}

// Takes v as a point with w = 1 and keeps the resulting w without dividing by it, so a projected
// point still needs that division.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
  *out = r;
  return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41,
                v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42,
                v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43,
                v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44);
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = Zero();
  out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
  return out;
}

// Compares exactly, so a matrix that has drifted by one rounding step is not an identity.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m->m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

// Built in r first: writing straight into out would overwrite cells still to be read when out is
// m.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

namespace {

// The cofactors of m (c[i][j] for element m[i][j]).
void Cofactors(const D3DXMATRIX& m, float c[4][4]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s[3][3];
      // rr and cc advance only on the rows and columns that are kept, which packs the 3x3 minor.
      // For i = 1 and j = 2 it holds rows 0, 2, 3 and columns 0, 1, 3.
      for (int r = 0, rr = 0; r < 4; ++r) {
        if (r == i) continue;
        for (int k = 0, cc = 0; k < 4; ++k) {
          if (k == j) continue;
          s[rr][cc++] = m.m[r][k];
        }
        ++rr;
      }
      float d = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
      // The signs alternate like a chessboard, with plus at the top left.
      c[i][j] = ((i + j) % 2 == 0) ? d : -d;
    }
  }
}

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  float c[4][4];
  Cofactors(*m, c);
  return m->m[0][0] * c[0][0] + m->m[0][1] * c[0][1] + m->m[0][2] * c[0][2] + m->m[0][3] * c[0][3];
}

// The inverse is the transposed cofactor matrix divided by the determinant. det is written even
// when there is no inverse, while out is then left as it was. The result is gathered in r, so out
// may be m.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m) {
  float c[4][4];
  Cofactors(*m, c);
  float d = m->m[0][0] * c[0][0] + m->m[0][1] * c[0][1] + m->m[0][2] * c[0][2] + m->m[0][3] * c[0][3];
  if (det) *det = d;
  // The zero test is exact, so a nearly singular matrix is still inverted; a determinant that
  // overflowed or became NaN is refused.
  if (d == 0.0f || !std::isfinite(d)) return nullptr;
  float inv = 1.0f / d;
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = c[j][i] * inv;
  *out = r;
  return out;
}

// With row vectors the offset sits in the fourth row, where it is multiplied by w = 1.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  *out = Zero();
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  out->_44 = 1.0f;
  return out;
}

// A positive angle turns +Y towards +Z: at a quarter turn (0, 1, 0) picks out the second row, (0,
// 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float a) {
  float c = std::cos(a), s = std::sin(a);
  D3DXMatrixIdentity(out);
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// A positive angle turns +Z towards +X, which is why the minus sign sits in the first row here.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float a) {
  float c = std::cos(a), s = std::sin(a);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// A positive angle turns +X towards +Y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float a) {
  float c = std::cos(a), s = std::sin(a);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

// The axis is normalised first, so its length does not alter the turn. For the axis (0, 0, 1) the
// terms reduce to those of D3DXMatrixRotationZ, since t + c = 1.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float a) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
  D3DXMatrixIdentity(out);
  out->_11 = t * v.x * v.x + c;
  out->_12 = t * v.x * v.y + s * v.z;
  out->_13 = t * v.x * v.z - s * v.y;
  out->_21 = t * v.x * v.y - s * v.z;
  out->_22 = t * v.y * v.y + c;
  out->_23 = t * v.y * v.z + s * v.x;
  out->_31 = t * v.x * v.z + s * v.y;
  out->_32 = t * v.y * v.z - s * v.x;
  out->_33 = t * v.z * v.z + c;
  return out;
}

// The product on the left applies first, so a vector is rolled, then pitched, then turned by yaw;
// another order gives another orientation. The second multiply has out as both input and result.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, roll);
  D3DXMatrixRotationX(&x, pitch);
  D3DXMatrixRotationY(&y, yaw);
  D3DXMatrixMultiply(out, &z, &x);
  D3DXMatrixMultiply(out, out, &y);
  return out;
}

namespace {

// Puts the camera's axes in the columns and moves the eye to the origin through the last row. With
// the eye at (0, 0, -5) and zdir along +Z, the world origin lands at depth 5. up must not be
// parallel to zdir, or the cross product is zero and the x and y axes vanish.
D3DXMATRIX* LookAt(D3DXMATRIX* out, const D3DXVECTOR3& eye, const D3DXVECTOR3& zdir, const D3DXVECTOR3& up) {
  D3DXVECTOR3 z, x, y;
  D3DXVec3Normalize(&z, &zdir);
  D3DXVec3Cross(&x, &up, &z);
  D3DXVec3Normalize(&x, &x);
  D3DXVec3Cross(&y, &z, &x);
  *out = D3DXMATRIX(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, -D3DXVec3Dot(&x, &eye),
                    -D3DXVec3Dot(&y, &eye), -D3DXVec3Dot(&z, &eye), 1.0f);
  return out;
}

}  // namespace

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  return LookAt(out, *eye, *at - *eye, *up);
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // The direction runs from target to eye, so what lies ahead of the camera has a negative z.
  return LookAt(out, *eye, *eye - *at, *up);
}

// Maps depth zn to 0 and zf to 1. With zn = 1 and zf = 101 the factors are 0.01 and -0.01, so z =
// 101 gives 1.01 - 0.01 = 1. w and h must not be zero, and zn must differ from zf.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  *out = Zero();
  out->_11 = 2.0f / w;
  out->_22 = 2.0f / h;
  out->_33 = 1.0f / (zf - zn);
  out->_43 = zn / (zn - zf);
  out->_44 = 1.0f;
  return out;
}

// The same depth range for a view along -Z: z = -zn gives 0 and z = -zf gives 1.
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  *out = Zero();
  out->_11 = 2.0f / w;
  out->_22 = 2.0f / h;
  out->_33 = 1.0f / (zn - zf);
  out->_43 = zn / (zn - zf);
  out->_44 = 1.0f;
  return out;
}

// Maps l to -1 and r to 1, b to -1 and t to 1. For l = 0 and r = 800 the factor is 0.0025 and the
// offset -1. Passing b greater than t turns the picture upside down, as wanted for coordinates
// that grow downwards.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
  *out = Zero();
  out->_11 = 2.0f / (r - l);
  out->_22 = 2.0f / (t - b);
  out->_33 = 1.0f / (zf - zn);
  out->_41 = (l + r) / (l - r);
  out->_42 = (t + b) / (b - t);
  out->_43 = zn / (zn - zf);
  out->_44 = 1.0f;
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
  D3DXMatrixOrthoOffCenterLH(out, l, r, b, t, zn, zf);
  // Only the sign of z differs between the two hands; the offset in _43 is the same.
  out->_33 = 1.0f / (zn - zf);
  return out;
}

// fovy is the full vertical angle in radians and aspect is width over height; 90 degrees gives ys
// = 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fovy / 2.0f);
  *out = Zero();
  out->_11 = ys / aspect;
  out->_22 = ys;
  out->_33 = zf / (zf - zn);
  // Copies view z into w for the later division. With zn = 1 and zf = 2, z = 1 gives 0 / 1 and z =
  // 2 gives 2 / 2, so depth runs from 0 to 1. zn = 0 would give every point depth 1.
  out->_34 = 1.0f;
  out->_43 = -zn * zf / (zf - zn);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fovy / 2.0f);
  *out = Zero();
  out->_11 = ys / aspect;
  out->_22 = ys;
  out->_33 = zf / (zn - zf);
  // Things ahead have a negative z here, so w takes -z to stay positive.
  out->_34 = -1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}
