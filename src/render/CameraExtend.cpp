/*
 * Hands a camera's texture request to one RTHelper per camera object, so a repeated call sets up
 * the existing helper again instead of stacking another.
 */
#include "render/CameraExtend.h"

#include "engine/core/game_object.h"
#include "render/RTHelper.h"

void CameraExtend::SetupRenderTexture(engine::Camera* camera, engine::ui::RawImage* rawImage,
                                      int width, int height, int format, int antiAliasing) {
  if (!camera) return;
  auto* helper = camera->gameObject()->getComponent<RTHelper>();
  if (!helper) helper = camera->gameObject()->addComponent<RTHelper>();
  helper->Setup(camera, rawImage, width, height, format, antiAliasing);
}
