/*
 * Projects world points through a perspective camera and finds the main one. Enabling, disabling
 * and destroying cameras maintain one process-wide list, which main() searches in enabling order.
 * The projections read the transform and the aspect afresh on each call, so they follow a moved
 * camera or a resized screen.
 */
#include "engine/camera.h"

#include <algorithm>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/game_object.h"

namespace engine {

namespace {

std::vector<Camera*>& enabledCameras() {
  static std::vector<Camera*> cameras;
  return cameras;
}

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

}  // namespace

// The list holds raw pointers, so a camera must leave it before its memory goes.
Camera::~Camera() {
  std::erase(enabledCameras(), this);
}

void Camera::onEnable() {
  auto& list = enabledCameras();
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Camera::onDisable() {
  std::erase(enabledCameras(), this);
}

Camera* Camera::main() {
  for (Camera* c : enabledCameras())
    if (c->isActiveAndEnabled() && c->gameObject()->tag() == "MainCamera") return c;
  return nullptr;
}

float Camera::aspect() const {
  // Zero or less means unset: a 1080 by 2340 screen then gives about 0.46.
  if (aspect_ > 0) return aspect_;
  if (!Engine::exists()) return 1;
  const Application& a = app();
  return a.screenHeight() > 0 ? static_cast<float>(a.screenWidth()) / a.screenHeight() : 1.0f;
}

Vector3 Camera::position() const {
  return transform()->position();
}

Vector3 Camera::forward() const {
  return transform()->forward();
}

Vector3 Camera::worldToViewportPoint(Vector3 world) const {
  Transform* t = transform();
  Vector3 d = world - t->position();
  float z = d.dot(t->forward());
  float x = d.dot(t->right());
  float y = d.dot(t->up());
  // Half the view's height at distance 1: 60 degrees gives about 0.577, so a point 10 ahead and
  // 5.77 up lands on y = 1.
  float halfHeight = std::tan(fieldOfView_ * 0.5f * kDegToRad);
  float halfWidth = halfHeight * aspect();
  // Avoids a division by zero on the camera's plane; the point lands far off screen.
  float depth = std::fabs(z) < 1e-7f ? (z < 0 ? -1e-7f : 1e-7f) : z;
  return {0.5f + 0.5f * x / (depth * halfWidth), 0.5f + 0.5f * y / (depth * halfHeight), z};
}

Vector3 Camera::worldToScreenPoint(Vector3 world) const {
  Vector3 v = worldToViewportPoint(world);
  float w = Engine::exists() ? static_cast<float>(app().screenWidth()) : 1.0f;
  float h = Engine::exists() ? static_cast<float>(app().screenHeight()) : 1.0f;
  return {v.x * w, v.y * h, v.z};
}

}  // namespace engine
