#pragma once
// Camera component: a perspective camera placed by its object's transform.
//
// It looks along the transform's forward (+z), up is the transform's up.
// Viewport coordinates: x and y run from 0 (left, bottom) to 1 (right, top)
// over the view; z is the distance from the camera along its forward, in
// world units (negative behind the camera, where x and y are mirrored as a
// projection makes them). A point on the camera's plane (z = 0) is not on
// screen: x and y are then far outside 0..1.
//
// Camera::main() is the first camera, in the order cameras were enabled, that
// is active and enabled on an object tagged "MainCamera"; null when none is.
// Later render code extends this class.
#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Camera : public Component {
 public:
  ~Camera() override;

  static Camera* main();

  float fieldOfView() const { return fieldOfView_; }  // vertical, degrees
  void setFieldOfView(float degrees) { fieldOfView_ = degrees; }
  float nearClipPlane() const { return near_; }
  float farClipPlane() const { return far_; }
  void setNearClipPlane(float d) { near_ = d; }
  void setFarClipPlane(float d) { far_ = d; }
  // Width / height; follows the screen unless set (resetAspect() goes back to following it).
  float aspect() const;
  void setAspect(float aspect) { aspect_ = aspect; }
  void resetAspect() { aspect_ = 0; }

  Vector3 position() const;
  Vector3 forward() const;
  Vector3 worldToViewportPoint(Vector3 world) const;
  // The same in pixels of the screen (x, y) with z unchanged.
  Vector3 worldToScreenPoint(Vector3 world) const;

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  float fieldOfView_ = 60;
  float near_ = 0.3f;
  float far_ = 1000;
  float aspect_ = 0;  // 0: the screen's
};

}  // namespace engine
