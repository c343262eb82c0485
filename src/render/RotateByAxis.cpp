/*
 * Turns an object about its own axes at a rate independent of the frame rate.
 */
#include "render/RotateByAxis.h"

#include "engine/core/time.h"
#include "engine/core/transform.h"

using namespace engine;

Vector3 RotateByAxis::Axis() const {
  Vector3 axis{x ? 1.0f : 0.0f, y ? 1.0f : 0.0f, z ? 1.0f : 0.0f};
  // Normalising x and y together gives about (0.707, 0.707, 0).
  return axis.length() > 1e-5f ? axis.normalized() : Vector3{};
}

void RotateByAxis::update() {
  Vector3 axis = Axis();
  if (axis.length() == 0) return;
  // At speed 10 a 0.02 s frame turns 2 degrees.
  float degrees = 10 * speed * static_cast<float>(time().deltaTime);
  transform()->rotate(axis, closewise ? degrees : -degrees, Space::Self);
}
