// The binding set "kestrel.render": the rendering effects' components and switches.
#include <stdexcept>
#include <string>

#include "engine/core/camera.h"
#include "engine/render/texture.h"
#include "engine/script/code_binder.h"
#include "engine/ui/image.h"
#include "hotfix/ComponentBindings.h"
#include "render/CameraExtend.h"
#include "render/CharacterLightSetting.h"
#include "render/CloudController.h"
#include "render/FXAAFeature.h"
#include "render/HightFog.h"
#include "render/LightningEffect.h"
#include "render/LightningEffectGroup.h"
#include "render/LookAtCamera.h"
#include "render/Move.h"
#include "render/PlannarReflection.h"
#include "render/RTHelper.h"
#include "render/RTLightComponent.h"
#include "render/RotateByAxis.h"
#include "render/WindSetting.h"

namespace HotfixBindings {

using engine::binding::Class;
using engine::binding::Table;

namespace {

// A render texture game code asks for: a sane size and one of the formats there are.
void checkTarget(int width, int height, int format) {
  // The sides are tested one by one, so 8192 by 8192 passes while 8193 by 1 and 0 by 512 are
  // refused. The ints are signed, which is why a negative size is caught by the same test as zero.
  if (width < 1 || height < 1 || width > 8192 || height > 8192)
    throw std::invalid_argument("size must be 1 to 8192 pixels a side");
  // RFloat stands here for the last render texture format. A format added after it would be
  // refused until both this bound and the range in the message are moved on.
  if (format < 0 || format > static_cast<int>(engine::RenderTextureFormat::RFloat))
    throw std::invalid_argument("format must be a render texture format (0 to 3)");
}

}  // namespace

void OpenRenderBindings(lua_State* L) {
  EnsureSceneBindings(L);
  Class<engine::Camera>(L, "Camera", "Component")
      .property("fieldOfView", &engine::Camera::fieldOfView, &engine::Camera::setFieldOfView)
      .property("nearClipPlane", &engine::Camera::nearClipPlane, &engine::Camera::setNearClipPlane)
      .property("farClipPlane", &engine::Camera::farClipPlane, &engine::Camera::setFarClipPlane);

  Class<PlannarReflection>(L, "PlannarReflection", "Component")
      .field("mCullingMask", &PlannarReflection::mCullingMask)
      .field("mObliqueMatrix", &PlannarReflection::mObliqueMatrix)
      .field("mTextureScale", &PlannarReflection::mTextureScale)
      .field("mReflectStrength", &PlannarReflection::mReflectStrength)
      .field("mGassionBlur", &PlannarReflection::mGassionBlur)
      .field("mGassionIterations", &PlannarReflection::mGassionIterations);

  Table(L, "FXAAFeature").var("EnableFXAA", &FXAAFeature::EnableFXAA);

  Class<HightFog>(L, "HightFog", "Component")
      .field("LowHeightFogEnable", &HightFog::LowHeightFogEnable)
      .field("HightFogInitY", &HightFog::HightFogInitY)
      .field("HightFogEndY", &HightFog::HightFogEndY)
      .field("HightFogPower", &HightFog::HightFogPower)
      .field("HightFogColor", &HightFog::HightFogColor)
      .field("HightFogColor2On", &HightFog::HightFogColor2On)
      .field("HightFogColor2", &HightFog::HightFogColor2)
      .field("HightFogPower2", &HightFog::HightFogPower2)
      .method("SetParams", &HightFog::SetParams)
      .method("SetShaderLOD", &HightFog::SetShaderLOD)
      .method("isDisable", &HightFog::isDisable)
      .fn("Instance", [] { return HightFog::Instance.get(); });

  Class<WindSetting>(L, "WindSetting", "Component")
      .field("WindSpeed", &WindSetting::WindSpeed)
      .field("WindIntenslty", &WindSetting::WindIntenslty)
      .field("WindDirection", &WindSetting::WindDirection)
      .method("Apply", &WindSetting::Apply);

  Class<CharacterLightSetting>(L, "CharacterLightSetting", "Component")
      .field("PlanarShadowColor", &CharacterLightSetting::PlanarShadowColor)
      .field("PlanarShadowY", &CharacterLightSetting::PlanarShadowY)
      .field("CharacterAmbientColor", &CharacterLightSetting::CharacterAmbientColor)
      .method("Apply", &CharacterLightSetting::Apply);

  Class<RTLightComponent>(L, "RTLightComponent", "Component")
      .field("LightColor", &RTLightComponent::LightColor)
      .field("LightIntensity", &RTLightComponent::LightIntensity)
      .method("Apply", &RTLightComponent::Apply);

  Class<CloudController>(L, "CloudController", "Component")
      .field("sizeSpeed", &CloudController::sizeSpeed)
      .field("noiseScaleSpeed", &CloudController::noiseScaleSpeed)
      .field("sizeRange", &CloudController::sizeRange)
      .field("noiseScaleRange", &CloudController::noiseScaleRange);

  Class<LightningEffect>(L, "LightningEffect", "Component")
      .field("startPos", &LightningEffect::startPos)
      .field("endPos", &LightningEffect::endPos)
      .property(
          "vertexCount", [](LightningEffect* bolt) { return bolt->vertexCount; },
          [](LightningEffect* bolt, int count) {
            if (count < 0 || count > LightningEffect::kMaxVertexCount)
              throw std::out_of_range(std::to_string(count) + " is not 0 to " +
                                      std::to_string(LightningEffect::kMaxVertexCount) + " points");
            bolt->vertexCount = count;
          })
      .field("noiseRange", &LightningEffect::noiseRange)
      .field("changeSpeed", &LightningEffect::changeSpeed)
      .field("width", &LightningEffect::width)
      .field("transitionTimeLength", &LightningEffect::transitionTimeLength)
      .method("ImmediatelyUpdate", &LightningEffect::ImmediatelyUpdate)
      .method("Reset", &LightningEffect::Reset);

  Class<LightningEffectGroup>(L, "LightningEffectGroup", "Component")
      .field("start", &LightningEffectGroup::start)
      .field("end", &LightningEffectGroup::end)
      .method("SetLink", &LightningEffectGroup::SetLink)
      .method("Begin", &LightningEffectGroup::Begin);

  Class<LookAtCamera>(L, "LookAtCamera", "Component");

  Class<Move>(L, "Move", "Component")
      .field("pos1", &Move::pos1)
      .field("pos2", &Move::pos2)
      .field("speed", &Move::speed);

  Class<RotateByAxis>(L, "RotateByAxis", "Component")
      .field("speed", &RotateByAxis::speed)
      .field("x", &RotateByAxis::x)
      .field("y", &RotateByAxis::y)
      .field("z", &RotateByAxis::z)
      .field("closewise", &RotateByAxis::closewise);

  Class<RTHelper>(L, "RTHelper", "Component")
      .getter("mWidth", [](RTHelper* h) { return h->mWidth; })
      .getter("mHeight", [](RTHelper* h) { return h->mHeight; })
      .method("Setup",
              [](RTHelper* h, engine::Camera* camera, engine::ui::RawImage* rawImage, int w,
                 int height, int format, int antiAliasing) {
                checkTarget(w, height, format);
                return h->Setup(camera, rawImage, w, height, format, antiAliasing);
              })
      .method("ReleaseRT", &RTHelper::ReleaseRT);
  Table(L, "CameraExtend")
      .fn("SetupRenderTexture", [](engine::Camera* camera, engine::ui::RawImage* rawImage, int w,
                                   int height, int format, int antiAliasing) {
        checkTarget(w, height, format);
        CameraExtend::SetupRenderTexture(camera, rawImage, w, height, format, antiAliasing);
      });
}

}  // namespace HotfixBindings
