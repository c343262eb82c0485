/*
 * Connects a camera to a UI image through a pooled texture. Setup stores the inputs and calls
 * CreateRT, which binds one texture to both ends; ReleaseRT unbinds both before giving it back.
 */
#include "render/RTHelper.h"

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"

using namespace engine;

RTHelper* RTHelper::Setup(Camera* camera, ui::RawImage* rawImage, int w, int h, int format,
                          int antiAliasing) {
  mWidth = w;
  mHeight = h;
  mRenderTextureFormat = format;
  mRawImage = rawImage;
  mCamera = camera;
  CreateRT(antiAliasing);
  return this;
}

void RTHelper::CreateRT(int antiAliasing) {
  ui::RawImage* image = mRawImage.get();
  Camera* camera = mCamera.get();
  if (!image || !camera) return;
  GameObject* imageObject = image->gameObject();
  // The image is inactive while its texture changes. It is switched on again at the end, even
  // after a failure or if it was inactive on entry.
  imageObject->setActive(false);
  if (!mRenderTexture) {
    RenderTextureDescriptor d;
    d.width = mWidth;
    d.height = mHeight;
    d.depthBufferBits = 16;
    d.format = mRenderTextureFormat;
    // Sample counts below 1 become 1, so passing 0 means no multisampling.
    d.msaaSamples = antiAliasing < 1 ? 1 : antiAliasing;
    mRenderTexture = RenderTexture::getTemporary(d);
  }
  if (mRenderTexture) {
    image->setTexture(mRenderTexture);
    camera->setTargetTexture(mRenderTexture);
  } else {
    Log::error("RTHelper: no render texture of " + std::to_string(mWidth) + "x" +
               std::to_string(mHeight) + " for '" + gameObject()->name() + "'");
  }
  imageObject->setActive(true);
}

void RTHelper::ReleaseRT() {
  // The camera lets go of its target even when no texture is held here. With the null test below,
  // this makes repeated calls harmless, as when destruction follows disabling.
  if (Camera* camera = mCamera.get()) camera->setTargetTexture(nullptr);
  if (!mRenderTexture) return;
  // The image must not go on showing a texture the pool hands to someone else.
  if (ui::RawImage* image = mRawImage.get(); image && image->texture() == mRenderTexture)
    image->setTexture(nullptr);
  RenderTexture::releaseTemporary(mRenderTexture);
  mRenderTexture = nullptr;
}
