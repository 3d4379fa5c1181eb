// D3DX maths: vectors and matrices in single precision, with the row-vector convention
// (a point is a row vector; in A x B, A applies first).
#pragma once

#include <cmath>

#include "d3d9/d3d9types.h"

// Single-precision vector, matrix, quaternion, plane and colour types, with the inline arithmetic
// on them. The structs hold bare floats, and the vectors and the matrix convert to a float pointer
// for calls that take arrays. Functions that produce a vector or matrix take an out pointer first
// and return it, so calls can be nested. The inline ones finish the whole result before storing
// it, so out may be one of the inputs. The matrix operators build on D3DXMatrixMultiply, which is
// declared before the struct and defined after it.
constexpr float D3DX_PI = 3.141592654f;
constexpr float D3DX_1BYPI = 0.318309886f;
// The ratio is bracketed so that it folds to one constant and a call costs a single multiply; 90
// gives about 1.5708.
constexpr float D3DXToRadian(float degree) { return degree * (D3DX_PI / 180.0f); }
constexpr float D3DXToDegree(float radian) { return radian * (180.0f / D3DX_PI); }

// The defaulted constructor leaves x and y unset in a plain local; write D3DXVECTOR2 v{} to get
// zeros.
struct D3DXVECTOR2 {
  float x, y;
  D3DXVECTOR2() = default;
  constexpr D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}
  // Reads two floats through p, which must not be null. Being explicit, it keeps a stray float
  // pointer from turning into a vector.
  explicit D3DXVECTOR2(const float* p) : x(p[0]), y(p[1]) {}
  // Also what makes v[1] mean y: the subscript applies to the converted pointer. It relies on x
  // and y being declared first and in this order.
  operator float*() { return &x; }
  operator const float*() const { return &x; }
  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) { x += v.x; y += v.y; return *this; }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) { x -= v.x; y -= v.y; return *this; }
  D3DXVECTOR2& operator*=(float f) { x *= f; y *= f; return *this; }
  // The divisor is not tested, so dividing by 0 gives infinities or NaN instead of an error.
  D3DXVECTOR2& operator/=(float f) { x /= f; y /= f; return *this; }
  D3DXVECTOR2 operator+() const { return *this; }
  D3DXVECTOR2 operator-() const { return {-x, -y}; }
  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
  D3DXVECTOR2 operator*(float f) const { return {x * f, y * f}; }
  D3DXVECTOR2 operator/(float f) const { return {x / f, y / f}; }
  // Lets the scalar stand on the left, as in 2.0f * v; the member operator covers v * 2.0f.
  friend D3DXVECTOR2 operator*(float f, const D3DXVECTOR2& v) { return {f * v.x, f * v.y}; }
  // Exact comparison with no tolerance: values that differ by rounding are unequal, a NaN
  // component makes a vector unequal even to itself, and -0 equals +0.
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
  bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

// Adds constructors and operators to D3DVECTOR but no fields, so it keeps the base's size and
// layout. Adding a field or a virtual method would break code that reads arrays of these as packed
// floats.
struct D3DXVECTOR3 : D3DVECTOR {
  D3DXVECTOR3() = default;
  constexpr D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}
  // Deliberately not explicit: a plain D3DVECTOR can be passed wherever a const D3DXVECTOR3& is
  // expected.
  constexpr D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
  explicit D3DXVECTOR3(const float* p) : D3DVECTOR{p[0], p[1], p[2]} {}
  operator float*() { return &x; }
  operator const float*() const { return &x; }
  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  D3DXVECTOR3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
  D3DXVECTOR3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }
  D3DXVECTOR3 operator+() const { return *this; }
  D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
  D3DXVECTOR3 operator*(float f) const { return {x * f, y * f, z * f}; }
  D3DXVECTOR3 operator/(float f) const { return {x / f, y / f, z / f}; }
  friend D3DXVECTOR3 operator*(float f, const D3DXVECTOR3& v) { return {f * v.x, f * v.y, f * v.z}; }
  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

// w is treated as an ordinary fourth component by the operators, the equality test, the dot
// product and the length. Scaling the point (2, 4, 6, 1) by 2 gives (4, 8, 12, 2), which is still
// (2, 4, 6) after a divide by w.
struct D3DXVECTOR4 {
  float x, y, z, w;
  D3DXVECTOR4() = default;
  constexpr D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
  // Extends a three-component vector: pass 1 as fw for a position, which a matrix translation
  // moves, or 0 for a direction, which it does not.
  constexpr D3DXVECTOR4(const D3DVECTOR& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
  explicit D3DXVECTOR4(const float* p) : x(p[0]), y(p[1]), z(p[2]), w(p[3]) {}
  operator float*() { return &x; }
  operator const float*() const { return &x; }
  D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
  D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
  D3DXVECTOR4& operator*=(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
  D3DXVECTOR4& operator/=(float f) { x /= f; y /= f; z /= f; w /= f; return *this; }
  D3DXVECTOR4 operator+() const { return *this; }
  D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
  D3DXVECTOR4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
  D3DXVECTOR4 operator/(float f) const { return {x / f, y / f, z / f, w / f}; }
  friend D3DXVECTOR4 operator*(float f, const D3DXVECTOR4& v) { return {f * v.x, f * v.y, f * v.z, f * v.w}; }
  bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

// Declared early because D3DXMatrixMultiply names the type in its signature, and the struct's own
// operators need that function declared before them.
struct D3DXMATRIX;
// Inline (below), as D3DXVec3TransformCoord: the particle writers call both for every particle.
inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);

// Sixteen floats stored row by row, reachable as m[row][col] from 0 or as _11 to _44 from 1. With
// row vectors the translation sits in the fourth row, _41 to _43.
struct D3DXMATRIX : D3DMATRIX {
  D3DXMATRIX() = default;
  constexpr D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
  explicit D3DXMATRIX(const float* p) {
    // i / 4 is the row and i % 4 the column, so p[13] lands in m[3][1], which is _42.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = p[i];
  }
  constexpr D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44)
      : D3DMATRIX{{{f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44}}} {}
  // Indices count from 0 and are not range-checked: (3, 0) is _41.
  float& operator()(UINT row, UINT col) { return m[row][col]; }
  float operator()(UINT row, UINT col) const { return m[row][col]; }
  operator float*() { return &_11; }
  operator const float*() const { return &_11; }
  D3DXMATRIX& operator*=(const D3DXMATRIX& b) {
    // out and a are the same matrix here, which works because the product is built in a local
    // first. The existing transform applies first, then b.
    D3DXMatrixMultiply(this, this, &b);
    return *this;
  }
  D3DXMATRIX& operator+=(const D3DXMATRIX& b) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] += b.m[i / 4][i % 4];
    return *this;
  }
  D3DXMATRIX& operator-=(const D3DXMATRIX& b) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] -= b.m[i / 4][i % 4];
    return *this;
  }
  D3DXMATRIX& operator*=(float f) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] *= f;
    return *this;
  }
  D3DXMATRIX operator*(const D3DXMATRIX& b) const {
    // Left unset on purpose, since the multiply overwrites all sixteen elements.
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &b);
    return r;
  }
  D3DXMATRIX operator+(const D3DXMATRIX& b) const { D3DXMATRIX r = *this; r += b; return r; }
  D3DXMATRIX operator-(const D3DXMATRIX& b) const { D3DXMATRIX r = *this; r -= b; return r; }
  D3DXMATRIX operator*(float f) const { D3DXMATRIX r = *this; r *= f; return r; }
  // Exact element comparison, as for the vectors; a matrix holding a NaN is not equal to itself.
  bool operator==(const D3DXMATRIX& b) const {
    for (int i = 0; i < 16; ++i)
      if (m[i / 4][i % 4] != b.m[i / 4][i % 4]) return false;
    return true;
  }
  bool operator!=(const D3DXMATRIX& b) const { return !(*this == b); }
};

// A plain aggregate with no constructors or operators; fill it with braces in the order x, y, z,
// w.
struct D3DXQUATERNION {
  float x, y, z, w;
};

struct D3DXPLANE {
  float a, b, c, d;
};

// Components are floats in the order r, g, b, a, unlike the packed DWORD form, which has alpha in
// the top byte.
struct D3DXCOLOR {
  float r, g, b, a;
  D3DXCOLOR() = default;
  constexpr D3DXCOLOR(float fr, float fg, float fb, float fa) : r(fr), g(fg), b(fb), a(fa) {}
  // Maps each byte from 0..255 to 0..1: 0x80FF0000 becomes r = 1, g = 0, b = 0, a = 128 / 255,
  // about 0.502. The conversion is implicit, so a packed colour can be passed where a D3DXCOLOR is
  // expected.
  constexpr D3DXCOLOR(DWORD argb)
      : r(((argb >> 16) & 0xFF) / 255.0f), g(((argb >> 8) & 0xFF) / 255.0f), b((argb & 0xFF) / 255.0f),
        a(((argb >> 24) & 0xFF) / 255.0f) {}
  // Copies the components without clamping, so values outside 0..1 pass through.
  operator D3DCOLORVALUE() const { return {r, g, b, a}; }
};

// Vectors (inline, as simple expressions in float).
inline float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
// Saves the square root when comparing distances; the limit must then be squared too. (3, 4) gives
// 25, against a length of 5.
inline float D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
inline float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
inline float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }
inline float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  // Built in a local because each component needs inputs that writing *out could overwrite when
  // out is a or b. (1, 0, 0) x (0, 1, 0) gives (0, 0, 1); swapping the operands flips the sign.
  D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = r;
  return out;
}
inline D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x + b->x, a->y + b->y, a->z + b->z);
  return out;
}
inline D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x - b->x, a->y - b->y, a->z - b->z);
  return out;
}
inline D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
  *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
  return out;
}
// s is not clamped: 0 gives a, 1 gives b up to rounding, and values outside that range
// extrapolate. From 2 to 10 with s = 0.25 the result is 4.
inline D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
  *out = D3DXVECTOR3(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
  return out;
}
// Works per component, so the result may equal neither input: (1, 5, 3) and (4, 2, 3) give (1, 2,
// 3). If either component is NaN the comparison fails and b's component is taken.
inline D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z);
  return out;
}
// The counterpart of D3DXVec3Minimize, with the same NaN rule; running both over a set of points
// yields the corners of its bounding box.
inline D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z);
  return out;
}
inline float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline float D3DXVec4Length(const D3DXVECTOR4* v) {
  return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w);
}

// A zero vector normalises to zero.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
// (x, y, 0, 1) x M, divided by w.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
// (x, y, z, 1) x M, divided by w.
inline D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  // Each sum is v times one column of m, with the fourth row added because the input's w is taken
  // as 1. Translating (1, 2, 3) by (5, 0, 0) gives (6, 2, 3).
  const float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
  const float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
  const float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
  // Stays 1 when the fourth column is (0, 0, 0, 1), so the divide then changes nothing; a
  // perspective matrix makes it vary with the point. It is not tested for 0, which would yield
  // infinities or NaN.
  const float w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
  *out = D3DXVECTOR3(x / w, y / w, z / w);
  return out;
}
// (x, y, z, 0) x M.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) x M.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// Matrices.
inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  // Holds the product until it is complete, since out may be a or b, as in operator*=.
  D3DXMATRIX r;
  // Element (i, j) is row i of a times column j of b, so order matters: scaling by 2 and then
  // translating x by 5 gives _41 = 5, while the reverse order gives 10.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
float D3DXMatrixDeterminant(const D3DXMATRIX* m);
// Null (and out untouched) when m is singular; the determinant goes to det when given.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// Rotations by an angle in radians, clockwise when looking along the axis toward the origin
// (left-handed).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// The axis is normalised first.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
// The three angles are plain floats with yaw first, so passing them in x, y, z order compiles
// without a warning.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// Takes the edges of the volume rather than its width and height, with bottom before top.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
