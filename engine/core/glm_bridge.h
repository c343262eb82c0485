#pragma once
// The one crossing between the engine's math types and glm.
//
// The engine's Matrix4x4 is indexed m[row][column]; glm's mat4 is indexed
// [column][row]. Both use column vectors, so the conversion transposes the
// storage and keeps the meaning: toGlm(a * b) == toGlm(a) * toGlm(b).
#include <glm/glm.hpp>

#include "engine/core/math.h"

namespace engine {

inline glm::mat4 toGlm(const Matrix4x4& a) {
  glm::mat4 g;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g[c][r] = a.m[r][c];
  return g;
}

inline Matrix4x4 fromGlm(const glm::mat4& g) {
  Matrix4x4 a;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) a.m[r][c] = g[c][r];
  return a;
}

inline glm::vec3 toGlm(Vector3 v) {
  return {v.x, v.y, v.z};
}
inline glm::vec4 toGlm(Vector4 v) {
  return {v.x, v.y, v.z, v.w};
}
inline Vector3 fromGlm(glm::vec3 v) {
  return {v.x, v.y, v.z};
}
inline Vector4 fromGlm(glm::vec4 v) {
  return {v.x, v.y, v.z, v.w};
}

}  // namespace engine
