#pragma once
// Camera helpers.
#include "engine/core/camera.h"
#include "engine/ui/image.h"

class CameraExtend {
 public:
  // Renders `camera` into a texture shown by `rawImage`, through the RTHelper
  // on the camera's object (added when missing). No camera: nothing.
  static void SetupRenderTexture(engine::Camera* camera, engine::ui::RawImage* rawImage, int width,
                                 int height, int format, int antiAliasing);
};
