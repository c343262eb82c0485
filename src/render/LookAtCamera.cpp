/*
 * Turns the object each frame; without a main camera its rotation stays.
 */
#include "render/LookAtCamera.h"

#include "engine/camera.h"
#include "engine/transform.h"

void LookAtCamera::update() {
  if (engine::Camera* main = engine::Camera::main()) transform()->lookAt(main->transform());
}
