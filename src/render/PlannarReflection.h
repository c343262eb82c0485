#pragma once
// A mirror on a flat surface (water, a polished floor). Before the main
// camera renders, a hidden reflection camera renders the scene mirrored in
// the plane through this object's position with its up vector as normal,
// into a temporary texture at a fraction of the main camera's size; the
// texture (optionally blurred) and a strength go to the material of this
// object's renderer as "_PlannarReflectionTex" and "_PlannarReflectionStrength".
//
// The reflection camera draws `mCullingMask` with the bit of this object's own
// layer toggled, through pipeline renderer 2, at shader LOD 0 with culling
// inverted (the mirrored view turns the winding round).
#include "engine/core/camera.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/material.h"
#include "engine/render/pipeline.h"

class PlannarReflection : public engine::Component {
 public:
  uint32_t mCullingMask = 0;
  bool mObliqueMatrix = false;
  float mTextureScale = 0.3f;
  float mReflectStrength = 1;
  bool mGassionBlur = false;
  engine::MaterialPtr mGassionMat;
  int mGassionIterations = 1;
  engine::Ref<engine::Camera> mReflectionCamera;
  engine::MaterialPtr mReflectionMat;
  engine::RenderTexturePtr mReflectionTex;
  int mReflectionTexturePropertID = engine::Shader::propertyToID("_PlannarReflectionTex");
  int mReflectionStrengthPropertID = engine::Shader::propertyToID("_PlannarReflectionStrength");
  int mReflectionBlurSpreadPropertID = engine::Shader::propertyToID("_PlannarReflectionBlurSpread");

  bool EnabledReflection() const { return true; }
  void Init();
  bool CameraValid(const engine::Camera* camera) const;
  void UpdateReflectionCamera(engine::Camera* camera);
  void OnBeginCameraRendering(engine::RenderContext& context, engine::Camera* camera);
  static void CalculateReflectionMatrix(engine::Matrix4x4& reflectionMat, engine::Vector4 plane);
  static engine::Vector4 CameraSpacePlane(const engine::Matrix4x4& worldToCameraMaxtrix,
                                          engine::Vector3 pos, engine::Vector3 normal);
  engine::RenderTexturePtr GassionBlur(const engine::MaterialPtr& mat,
                                       const engine::RenderTexturePtr& src, int iterations,
                                       float blurSpread, int downSample);
  // The reflection texture's side for a camera side: scale times it, at least
  // 1 and at most `maxSize` (a scale that is not a number gives 1).
  static int ReflectionSize(float scale, int cameraPixels, int maxSize);

 protected:
  void awake() override { Init(); }
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override { CleanUp(); }

 private:
  void CleanUp();
  void Unhook();
  int hook_ = 0;
  bool reportedNoMaterial_ = false;
};
