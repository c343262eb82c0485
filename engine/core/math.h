#pragma once
// Small vector, quaternion and matrix types of the engine.
// Matrices use column vectors: m[r][c] is row r, column c, and a point p is
// transformed as M * p. Quaternions are (x, y, z, w) with w the scalar part.
#include <cmath>

namespace engine {

struct Vector2 {
  float x = 0, y = 0;
  Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  Vector2 operator*(float s) const { return {x * s, y * s}; }
  bool operator==(const Vector2&) const = default;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vector3 operator-() const { return {-x, -y, -z}; }
  bool operator==(const Vector3&) const = default;
  float dot(Vector3 o) const { return x * o.x + y * o.y + z * o.z; }
  Vector3 cross(Vector3 o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  float length() const { return std::sqrt(dot(*this)); }
  Vector3 normalized() const {
    float l = length();
    return l > 1e-12f ? *this * (1.0f / l) : Vector3{};
  }
  static Vector3 one() { return {1, 1, 1}; }
  static Vector3 forward() { return {0, 0, 1}; }
  static Vector3 up() { return {0, 1, 0}; }
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vector4&) const = default;
  float dot(Vector4 o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  static Quaternion identity() { return {}; }
  // Rotation of `degrees` about `axis` (right-handed about the axis direction).
  static Quaternion angleAxis(float degrees, Vector3 axis);
  // Rotation by Euler angles in degrees, applied z, then x, then y.
  static Quaternion euler(float xDeg, float yDeg, float zDeg);
  Quaternion operator*(const Quaternion& o) const;
  Vector3 rotate(Vector3 v) const;
  Quaternion inverse() const { return {-x, -y, -z, w}; }
  bool operator==(const Quaternion&) const = default;
};

struct Matrix4x4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  static Matrix4x4 identity() { return {}; }
  static Matrix4x4 trs(Vector3 t, Quaternion r, Vector3 s);
  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector3 multiplyPoint(Vector3 p) const;
  Vector3 multiplyVector(Vector3 v) const;
  Vector4 operator*(Vector4 v) const;
  // General inverse; a singular matrix yields the zero matrix.
  Matrix4x4 inverse() const;
  Vector4 column(int c) const { return {m[0][c], m[1][c], m[2][c], m[3][c]}; }
  Vector4 row(int r) const { return {m[r][0], m[r][1], m[r][2], m[r][3]}; }
  void setColumn(int c, Vector4 v) { m[0][c] = v.x, m[1][c] = v.y, m[2][c] = v.z, m[3][c] = v.w; }
  void setRow(int r, Vector4 v) { m[r][0] = v.x, m[r][1] = v.y, m[r][2] = v.z, m[r][3] = v.w; }
  Matrix4x4 transpose() const;
  // The upper 3 x 4 part applied to a point: no division by w (affine matrices).
  Vector3 multiplyPoint3x4(Vector3 p) const;
  float determinant() const;
  bool operator==(const Matrix4x4&) const = default;
};

// The points p with normal . p + distance = 0; the normal side is the positive one.
struct Plane {
  Vector3 normal{0, 1, 0};
  float distance = 0;
  static Plane fromPointNormal(Vector3 point, Vector3 normal) {
    Vector3 n = normal.normalized();
    return {n, -n.dot(point)};
  }
  float distanceTo(Vector3 p) const { return normal.dot(p) + distance; }
};

// An axis-aligned box: centre and half extents.
struct Bounds {
  Vector3 center{};
  Vector3 extents{};
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  Vector3 size() const { return extents * 2; }
  // The smallest box holding this one and `p`.
  void encapsulate(Vector3 p);
  // The box around this one transformed by an affine matrix.
  Bounds transformed(const Matrix4x4& m) const;
  bool operator==(const Bounds&) const = default;
};

// Six inward planes (left, right, bottom, top, near, far) of a view-projection matrix.
struct Frustum {
  Plane planes[6];
  static Frustum fromMatrix(const Matrix4x4& viewProjection);
  // False only when the box lies wholly on the outer side of some plane.
  bool intersects(const Bounds& b) const;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  bool contains(Vector2 p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  bool operator==(const Rect&) const = default;
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

}  // namespace engine
