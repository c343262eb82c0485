#pragma once
// The upper three rows of a 4 x 4 matrix's four columns (the row 0, 0, 0, 1 is dropped).
#include <glm/glm.hpp>

struct PackedMatrix {
  float c0x = 0, c0y = 0, c0z = 0;
  float c1x = 0, c1y = 0, c1z = 0;
  float c2x = 0, c2y = 0, c2z = 0;
  float c3x = 0, c3y = 0, c3z = 0;
  static constexpr int size = 48;

  PackedMatrix() = default;
  // glm is [column][row]: c0 = (m00, m10, m20) is column 0.
  explicit PackedMatrix(const glm::mat4& m)
      : c0x(m[0][0]),
        c0y(m[0][1]),
        c0z(m[0][2]),
        c1x(m[1][0]),
        c1y(m[1][1]),
        c1z(m[1][2]),
        c2x(m[2][0]),
        c2y(m[2][1]),
        c2z(m[2][2]),
        c3x(m[3][0]),
        c3y(m[3][1]),
        c3z(m[3][2]) {}
};
