#pragma once
// Renders a camera into a temporary texture shown by a UI image (a 3D model
// inside a menu, say). The texture is held from CreateRT until ReleaseRT;
// disabling or destroying the component releases it.
#include "engine/core/camera.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/texture.h"
#include "engine/ui/image.h"

class RTHelper : public engine::Component {
 public:
  int mWidth = 0;
  int mHeight = 0;
  engine::Ref<engine::Camera> mCamera;
  engine::Ref<engine::ui::RawImage> mRawImage;
  int mRenderTextureFormat = 0;  // an engine::RenderTextureFormat
  engine::RenderTexturePtr mRenderTexture;

  RTHelper* Setup(engine::Camera* camera, engine::ui::RawImage* rawImage, int w, int h, int format,
                  int antiAliasing);
  // Needs both image and camera. A texture already held is reused as it is:
  // a new size or format takes effect after ReleaseRT. A size the device
  // cannot make leaves no texture and logs an error.
  void CreateRT(int antiAliasing);
  void ReleaseRT();

 protected:
  void onDisable() override { ReleaseRT(); }
  void onDestroy() override { ReleaseRT(); }
};
