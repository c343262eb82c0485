#include "engine/math.h"

#include <utility>

namespace engine {

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
}

// A quaternion stores the sine and cosine of half the angle: 90 degrees about y gives (0, 0.707,
// 0, 0.707).
Quaternion Quaternion::angleAxis(float degrees, Vector3 axis) {
  Vector3 n = axis.normalized();
  float half = degrees * kDegToRad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

// A product applies its right factor first, so the factors stand in the reverse of the order in
// which the turns happen.
Quaternion Quaternion::euler(float xDeg, float yDeg, float zDeg) {
  return angleAxis(yDeg, {0, 1, 0}) * angleAxis(xDeg, {1, 0, 0}) * angleAxis(zDeg, {0, 0, 1});
}

// Not commutative: (a * b).rotate(v) equals a.rotate(b.rotate(v)) for unit quaternions.
Quaternion Quaternion::operator*(const Quaternion& o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

// Gives the same result as q * v * inverse(q) with two cross products, provided the quaternion has
// unit length. A turn of 90 degrees about y takes (0, 0, 1) to (1, 0, 0).
Vector3 Quaternion::rotate(Vector3 v) const {
  Vector3 q{x, y, z};
  Vector3 t = q.cross(v) * 2.0f;
  return v + t * w + q.cross(t);
}

// The first three columns are the rotated axes times their scale, so a point is scaled, then
// rotated, then moved. The bottom row keeps its default of 0, 0, 0, 1.
Matrix4x4 Matrix4x4::trs(Vector3 t, Quaternion r, Vector3 s) {
  Matrix4x4 out;
  Vector3 cx = r.rotate({1, 0, 0}) * s.x;
  Vector3 cy = r.rotate({0, 1, 0}) * s.y;
  Vector3 cz = r.rotate({0, 0, 1}) * s.z;
  out.m[0][0] = cx.x;
  out.m[1][0] = cx.y;
  out.m[2][0] = cx.z;
  out.m[0][1] = cy.x;
  out.m[1][1] = cy.y;
  out.m[2][1] = cy.z;
  out.m[0][2] = cz.x;
  out.m[1][2] = cz.y;
  out.m[2][2] = cz.z;
  out.m[0][3] = t.x;
  out.m[1][3] = t.y;
  out.m[2][3] = t.z;
  return out;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m[i][k] * o.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

Vector3 Matrix4x4::multiplyPoint(Vector3 p) const {
  Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
  // Affine matrices give w = 1 and need no division. With w = 0 there is no finite point, so x, y
  // and z are returned undivided.
  if (r.w != 0 && r.w != 1) return {r.x / r.w, r.y / r.w, r.z / r.w};
  return {r.x, r.y, r.z};
}

Vector3 Matrix4x4::multiplyVector(Vector3 v) const {
  // A w of 0 cancels the translation column, as a direction has no position.
  Vector4 r = *this * Vector4{v.x, v.y, v.z, 0};
  return {r.x, r.y, r.z};
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
  float in[4] = {v.x, v.y, v.z, v.w}, out[4];
  for (int i = 0; i < 4; ++i)
    out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2] + m[i][3] * in[3];
  return {out[0], out[1], out[2], out[3]};
}

Matrix4x4 Matrix4x4::inverse() const {
  // Gauss-Jordan elimination with partial pivoting.
  double a[4][8];
  // The left half is this matrix and the right half the identity. The row steps that turn the left
  // half into the identity turn the right half into the inverse.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? m[i][j] : (j - 4 == i ? 1.0 : 0.0);
  for (int c = 0; c < 4; ++c) {
    // Taking the largest entry left in the column avoids dividing by zero and limits rounding
    // error.
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    // The limit is absolute, so a matrix whose entries are all tiny also counts as singular.
    if (std::fabs(a[pivot][c]) < 1e-12) {
      Matrix4x4 zero;
      // A new Matrix4x4 is the identity, so it has to be cleared.
      for (auto& row : zero.m)
        for (float& e : row) e = 0;
      return zero;
    }
    if (pivot != c)
      for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[pivot][j]);
    double inv = 1.0 / a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      double f = a[r][c];
      if (f == 0) continue;
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  Matrix4x4 out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = static_cast<float>(a[i][j + 4]);
  return out;
}

}  // namespace engine
