/*
 * Builds rotations, transforms and view frustums, and multiplies and inverts 4 x 4 matrices.
 * Quaternion products apply the right-hand factor first, as matrix products do, and trs turns a
 * quaternion into matrix columns by rotating the unit axes. Some matrix operations pass through
 * glm and back, while the others work on m[r][c] directly. The boxes and frustums at the end take
 * such matrices as input; nothing is shared between calls.
 */
#include "engine/core/math.h"

#include <algorithm>
#include <utility>

#include "engine/core/glm_bridge.h"

namespace engine {

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
}

// The axis may have any length that normalized() accepts, but must not be zero. A quaternion holds
// half the angle: 90 degrees about y gives y = sin 45 = 0.707 and w = cos 45 = 0.707.
Quaternion Quaternion::angleAxis(float degrees, Vector3 axis) {
  Vector3 n = axis.normalized();
  float half = degrees * kDegToRad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::euler(float xDeg, float yDeg, float zDeg) {
  return angleAxis(yDeg, {0, 1, 0}) * angleAxis(xDeg, {1, 0, 0}) * angleAxis(zDeg, {0, 0, 1});
}

// The result rotates by `o` first and then by this quaternion, so swapping the factors changes the
// rotation; euler relies on this order.
Quaternion Quaternion::operator*(const Quaternion& o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

// Equals q * v * inverse(q) for a unit quaternion, at the cost of two cross products. With 90
// degrees about y and v = (1, 0, 0), t is (0, 0, -1.414), and the sum is (0, 0, -1).
Vector3 Quaternion::rotate(Vector3 v) const {
  Vector3 q{x, y, z};
  Vector3 t = q.cross(v) * 2.0f;
  return v + t * w + q.cross(t);
}

// Scales first, then rotates, then translates. Each of the first three columns is the image of one
// unit axis; the bottom row keeps its default 0, 0, 0, 1.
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
  // A projection can leave w different from 1, so the point is divided back. With w = 0 the
  // undivided values are returned.
  if (r.w != 0 && r.w != 1) return {r.x / r.w, r.y / r.w, r.z / r.w};
  return {r.x, r.y, r.z};
}

Vector3 Matrix4x4::multiplyVector(Vector3 v) const {
  // With w = 0 the translation column has no effect, as suits directions and offsets.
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
  // The left half starts as this matrix and the right half as the identity. Row steps that reduce
  // the left half to the identity turn the right half into the inverse.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? m[i][j] : (j - 4 == i ? 1.0 : 0.0);
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-12) {
      // A new matrix is the identity, so it has to be cleared by hand.
      Matrix4x4 zero;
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
      // Copied before the row changes, because the loop sets a[r][c] itself to zero at j == c
      // while later columns still need the factor.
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

namespace engine {

Matrix4x4 Matrix4x4::transpose() const {
  return fromGlm(glm::transpose(toGlm(*this)));
}

Vector3 Matrix4x4::multiplyPoint3x4(Vector3 p) const {
  return fromGlm(glm::vec3(toGlm(*this) * glm::vec4(toGlm(p), 1.0f)));
}

float Matrix4x4::determinant() const {
  return glm::determinant(toGlm(*this));
}

// A default Bounds is a point at the origin, so start from the first point if the origin should
// not be included.
void Bounds::encapsulate(Vector3 p) {
  Vector3 lo = min(), hi = max();
  lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  center = (lo + hi) * 0.5f;
  extents = (hi - lo) * 0.5f;
}

Bounds Bounds::transformed(const Matrix4x4& a) const {
  Bounds out{a.multiplyPoint3x4(center), {}};
  // Each output extent sums the absolute contributions of the input extents.
  for (int r = 0; r < 3; ++r) {
    // Absolute values pick the farthest corner for each axis. A quarter turn about z takes extents
    // (1, 2, 3) to (2, 1, 3).
    float e = std::fabs(a.m[r][0]) * extents.x + std::fabs(a.m[r][1]) * extents.y +
              std::fabs(a.m[r][2]) * extents.z;
    (r == 0 ? out.extents.x : r == 1 ? out.extents.y : out.extents.z) = e;
  }
  return out;
}

// A point is inside when -w <= x, y, z <= w after projection. The left plane is therefore row 3
// plus row 0 and the right one row 3 minus row 0, and so on. Dividing by the normal's length makes
// distanceTo a true distance.
Frustum Frustum::fromMatrix(const Matrix4x4& vp) {
  Frustum f;
  Vector4 r0 = vp.row(0), r1 = vp.row(1), r2 = vp.row(2), r3 = vp.row(3);
  auto plane = [](Vector4 v) {
    Vector3 n{v.x, v.y, v.z};
    float l = n.length();
    return l > 0 ? Plane{n * (1 / l), v.w / l} : Plane{n, v.w};
  };
  auto add = [](Vector4 a, Vector4 b, float s) {
    return Vector4{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w};
  };
  f.planes[0] = plane(add(r3, r0, 1));
  f.planes[1] = plane(add(r3, r0, -1));
  f.planes[2] = plane(add(r3, r1, 1));
  f.planes[3] = plane(add(r3, r1, -1));
  f.planes[4] = plane(add(r3, r2, 1));
  f.planes[5] = plane(add(r3, r2, -1));
  return f;
}

bool Frustum::intersects(const Bounds& b) const {
  for (const Plane& p : planes) {
    float d = p.distanceTo(b.center);
    // The box's reach along the normal. With reach 2, a centre at -3 is wholly outside, while one
    // at -1 still crosses the plane.
    float r = std::fabs(p.normal.x) * b.extents.x + std::fabs(p.normal.y) * b.extents.y +
              std::fabs(p.normal.z) * b.extents.z;
    if (d < -r) return false;
  }
  return true;
}

}  // namespace engine
