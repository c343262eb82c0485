/*
 * Works out what a perspective camera sees: its view and projection matrices, its pixel size and
 * aspect ratio, and where a world point lands in the view. Matrices and aspect are derived on
 * demand from the transform, the target texture or the engine's screen, unless a caller has set
 * its own. Enabling and disabling maintain the shared EnabledSet that main() and all() read.
 * Target sizes come through one process-wide reader function.
 */
#include "engine/core/camera.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/enabled_set.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/glm_bridge.h"

namespace engine {

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Constant-initialised, so a reader registered from another file's static
// object is never overwritten by this file's initialisation.
Camera::TargetSizeReader g_targetSize = nullptr;

Camera::TargetSize targetSize(const RenderTexture& target) {
  return g_targetSize ? g_targetSize(target) : Camera::TargetSize{};
}

}  // namespace

Camera::~Camera() {
  EnabledSet<Camera>::remove(this);
}

void Camera::onEnable() {
  EnabledSet<Camera>::add(this);
}

void Camera::onDisable() {
  EnabledSet<Camera>::remove(this);
}

Camera* Camera::main() {
  for (Camera* c : EnabledSet<Camera>::all())
    if (c->isActiveAndEnabled() && c->gameObject()->tag() == "MainCamera") return c;
  return nullptr;
}

// A set value of zero or less counts as unset. A 1920x1080 screen gives 1.78; a zero height, as
// when no size reader is registered for a target, gives 1 instead of a division by zero.
float Camera::aspect() const {
  if (aspect_ > 0) return aspect_;
  if (!target_ && !Engine::exists()) return 1;
  return pixelHeight() > 0 ? static_cast<float>(pixelWidth()) / pixelHeight() : 1.0f;
}

void Camera::setTargetSizeReader(TargetSizeReader reader) {
  g_targetSize = reader;
}

int Camera::pixelWidth() const {
  if (target_) return targetSize(*target_).width;
  return Engine::exists() ? app().screenWidth() : 1;
}

int Camera::pixelHeight() const {
  if (target_) return targetSize(*target_).height;
  return Engine::exists() ? app().screenHeight() : 1;
}

const std::vector<Camera*>& Camera::all() {
  return EnabledSet<Camera>::all();
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  if (customView_) return view_;
  Transform* t = transform();
  Matrix4x4 flip;
  flip.m[2][2] = -1;
  return flip * Matrix4x4::trs(t->position(), t->rotation(), Vector3::one()).inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
  if (customProjection_) return projection_;
  return fromGlm(glm::perspective(fieldOfView_ * kDegToRad, aspect(), near_, far_));
}

Matrix4x4 Camera::calculateObliqueMatrix(Vector4 plane) const {
  // The clip-space corner opposite the plane, back in camera space, fixes the scale
  // of the new third row so that the far plane still encloses the view.
  Matrix4x4 p = projectionMatrix();
  auto sign = [](float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; };
  Vector4 q = p.inverse() * Vector4{sign(plane.x), sign(plane.y), 1, 1};
  float denominator = plane.dot(q);
  if (std::fabs(denominator) < 1e-12f || !std::isfinite(denominator)) return p;
  float s = 2.0f / denominator;
  Vector4 r3 = p.row(3);
  // With row 2 = s * plane - row 3, clip z equals -w on the plane, which is depth -1. At q, where
  // w is 1 and s * plane.dot(q) is 2, it gives 2 - 1 = 1, the far end.
  p.setRow(2, {plane.x * s - r3.x, plane.y * s - r3.y, plane.z * s - r3.z, plane.w * s - r3.w});
  return p;
}

Vector3 Camera::position() const {
  return transform()->position();
}

Vector3 Camera::forward() const {
  return transform()->forward();
}

// Uses the transform, field of view and aspect directly; matrices set by callers play no part. At
// 60 degrees halfHeight is 0.577, so a point 10 ahead and 5.77 up gives y = 0.5 + 0.5 = 1, the top
// edge.
Vector3 Camera::worldToViewportPoint(Vector3 world) const {
  Transform* t = transform();
  Vector3 d = world - t->position();
  float z = d.dot(t->forward());
  float x = d.dot(t->right());
  float y = d.dot(t->up());
  float halfHeight = std::tan(fieldOfView_ * 0.5f * kDegToRad);
  float halfWidth = halfHeight * aspect();
  // Avoids a division by zero on the camera's plane; the point lands far off screen.
  float depth = std::fabs(z) < 1e-7f ? (z < 0 ? -1e-7f : 1e-7f) : z;
  return {0.5f + 0.5f * x / (depth * halfWidth), 0.5f + 0.5f * y / (depth * halfHeight), z};
}

Vector3 Camera::worldToScreenPoint(Vector3 world) const {
  Vector3 v = worldToViewportPoint(world);
  // Without an engine the scale is 1, so viewport coordinates come back.
  float w = Engine::exists() ? static_cast<float>(app().screenWidth()) : 1.0f;
  float h = Engine::exists() ? static_cast<float>(app().screenHeight()) : 1.0f;
  return {v.x * w, v.y * h, v.z};
}

}  // namespace engine
