/*
 * Turns the object towards the main camera on update; without one its rotation stays.
 */
#include "render/LookAtCamera.h"

#include "engine/core/camera.h"
#include "engine/core/transform.h"

void LookAtCamera::update() {
  if (engine::Camera* main = engine::Camera::main()) transform()->lookAt(main->transform());
}
