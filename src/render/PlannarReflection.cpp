/*
 * Draws the scene mirrored in a plane and hands the picture to the surface's material, driven by
 * the pipeline's begin-camera event. For the main camera the handler creates the hidden camera if
 * needed, aligns it, renders it, optionally blurs the result and then sets the material's texture
 * and strength. The temporary texture is held from one frame to the next and released either when
 * the next one is requested or in CleanUp. Disabling tears everything down, and the first main
 * camera render after enabling builds it again.
 */
#include "render/PlannarReflection.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/draw.h"
#include "engine/render/renderer.h"

using namespace engine;

void PlannarReflection::Init() {
  // Both awake and the render handler call this, so an existing camera ends it early; after
  // CleanUp has cleared the reference the handler builds a new one.
  if (mReflectionCamera) return;
  GameObject* go = GameObject::create(gameObject()->name() + "_ReflectCamera");
  go->setHideFlags(HideAndDontSave);
  Camera* camera = go->addComponent<Camera>();
  camera->setEnabled(false);  // rendered on demand only
  mReflectionCamera = camera;

  auto* renderer = getComponent<Renderer>();
  mReflectionMat = renderer ? renderer->sharedMaterial() : nullptr;
  if (!mReflectionMat && !reportedNoMaterial_) {
    // This flag outlives CleanUp, so toggling the component does not repeat the error.
    reportedNoMaterial_ = true;
    Log::error("PlannarReflection: '" + gameObject()->name() +
               "' has no renderer with a material; nothing is reflected");
  }

  auto* settings = go->getComponent<CameraPipelineSettings>();
  if (!settings) settings = go->addComponent<CameraPipelineSettings>();
  settings->renderShadows = false;
  settings->requiresDepthTexture = false;
  settings->requiresOpaqueTexture = false;
  settings->renderPostProcessing = false;
  settings->rendererIndex = 2;
  camera->allowMSAA = false;
  camera->allowHDR = false;
}

void PlannarReflection::onEnable() {
  // A non-zero id means the handler is registered; a second registration would render the
  // reflection twice per frame.
  if (hook_) return;
  hook_ = RenderPipeline::current().beginCameraRendering.add(
      [this](RenderContext& context, Camera* camera) { OnBeginCameraRendering(context, camera); });
}

void PlannarReflection::onDisable() {
  CleanUp();  // unhooks too
}

void PlannarReflection::Unhook() {
  if (!hook_) return;
  // The pipeline is looked up as a service that may be absent, in which case there is no list left
  // to remove the handler from and only the id is cleared.
  if (auto* pipeline = Engine::current().findService<RenderPipeline>())
    pipeline->beginCameraRendering.remove(hook_);
  hook_ = 0;
}

bool PlannarReflection::CameraValid(const Camera* camera) const {
  return camera && camera == Camera::main();
}

void PlannarReflection::OnBeginCameraRendering(RenderContext& context, Camera* camera) {
  // Only the main camera passes. The reflection camera is rendered from inside this handler, so if
  // that raises the same event it stops here and does not recurse.
  if (!CameraValid(camera)) return;
  if (!mReflectionCamera) Init();
  // Tested before the camera update so that no texture is taken from the pool when there is no
  // material to show it.
  if (!mReflectionMat) return;
  UpdateReflectionCamera(camera);
  if (!mReflectionTex) return;

  // Culling and the LOD limit are global state: they are saved here and put back right after the
  // nested render, or the main camera would draw with the mirror's settings.
  bool culling = invertCulling();
  int lod = Shader::globalMaximumLOD();
  setInvertCulling(true);
  Shader::setGlobalMaximumLOD(0);
  RenderPipeline::current().renderSingleCamera(context, mReflectionCamera.get());
  setInvertCulling(culling);
  Shader::setGlobalMaximumLOD(lod);

  if (mGassionBlur) {
    RenderTexturePtr blurred =
        GassionBlur(mGassionMat, mReflectionTex, mGassionIterations, 0.6f, 1);
    // The blur returns its source when it has no material or no texture to work in. Releasing in
    // that case would give away the very texture that is about to be shown.
    if (blurred != mReflectionTex) {
      RenderTexture::releaseTemporary(mReflectionTex);
      mReflectionTex = blurred;
    }
  }
  mReflectionMat->setTexture(mReflectionTexturePropertID, mReflectionTex);
  mReflectionMat->setFloat(mReflectionStrengthPropertID, mReflectStrength);
}

int PlannarReflection::ReflectionSize(float scale, int cameraPixels, int maxSize) {
  float size = scale * static_cast<float>(cameraPixels);
  // NaN fails every ordered comparison, so it needs its own test before the cast to int. For
  // ordinary input, 0.3 of 1920 pixels gives 576.
  if (std::isnan(size) || size < 1) return 1;
  // Compared as floats, before the cast, because a huge scale could give a value that does not fit
  // an int.
  if (size >= static_cast<float>(maxSize)) return std::max(1, maxSize);
  return std::max(1, static_cast<int>(size));
}

void PlannarReflection::UpdateReflectionCamera(Camera* camera) {
  Camera* reflection = mReflectionCamera.get();
  Vector3 p = transform()->position();
  Vector3 n = transform()->up();

  // Exclusive or flips the bit: on layer 4 a mask of 0x30 becomes 0x20, while 0x20 becomes 0x30.
  // The `& 31` keeps the shift within the mask's 32 bits.
  reflection->cullingMask = mCullingMask ^ (1u << (gameObject()->layer() & 31));
  reflection->setFieldOfView(camera->fieldOfView());
  reflection->setNearClipPlane(camera->nearClipPlane());
  reflection->setFarClipPlane(camera->farClipPlane());
  // The mirrored sky is the main view's background.
  reflection->clearFlags = camera->clearFlags;
  reflection->backgroundColor = camera->backgroundColor;

  int maxSize = RenderDevice::get().info().maxTextureSize;
  int w = ReflectionSize(mTextureScale, camera->pixelWidth(), maxSize);
  int h = ReflectionSize(mTextureScale, camera->pixelHeight(), maxSize);
  // Last frame's texture goes back first, so the pool can reuse it; asking anew each frame also
  // follows changes of the camera's pixel size.
  if (mReflectionTex) RenderTexture::releaseTemporary(mReflectionTex);
  mReflectionTex = RenderTexture::getTemporary(w, h, 16);
  reflection->setTargetTexture(mReflectionTex);

  Matrix4x4 r;
  // The plane is (n, d) with n·x + d = 0 for points on it, hence d = -n·p.
  CalculateReflectionMatrix(r, {n.x, n.y, n.z, -n.dot(p)});
  // The reflection applies first: world points are mirrored and then seen through the main
  // camera's view. Mirroring reverses triangle winding, which is why the render runs with inverted
  // culling.
  Matrix4x4 view = camera->worldToCameraMatrix() * r;
  reflection->setWorldToCameraMatrix(view);
  // Where the mirrored eye is: lines face it and transparents sort by it.
  reflection->transform()->setPosition(r.multiplyPoint(camera->position()));

  if (mObliqueMatrix) {
    // This plane takes the near plane's place, so geometry on the far side of the surface does not
    // show up in the mirror. It has to be computed with the mirrored view, the one the projection
    // is used with.
    Vector4 clip = CameraSpacePlane(view, p, n);
    // A plane beyond the far plane would make a degenerate projection: keep the last one.
    if (std::abs(clip.w) >= camera->farClipPlane()) return;
    reflection->setProjectionMatrix(camera->calculateObliqueMatrix(clip));
  } else {
    reflection->setProjectionMatrix(camera->projectionMatrix());
  }
}

// Expects a unit normal. For the plane y = 2, given as (0, 1, 0, -2), the y row becomes -1 and
// offset 4, so a point at y = 5 lands at y = -1.
void PlannarReflection::CalculateReflectionMatrix(Matrix4x4& m, Vector4 plane) {
  float x = plane.x, y = plane.y, z = plane.z, w = plane.w;
  m.m[0][0] = 1 - 2 * x * x;
  m.m[0][1] = -2 * x * y;
  m.m[0][2] = -2 * x * z;
  m.m[0][3] = -2 * w * x;
  m.m[1][0] = -2 * x * y;
  m.m[1][1] = 1 - 2 * y * y;
  m.m[1][2] = -2 * y * z;
  m.m[1][3] = -2 * w * y;
  m.m[2][0] = -2 * x * z;
  m.m[2][1] = -2 * y * z;
  m.m[2][2] = 1 - 2 * z * z;
  m.m[2][3] = -2 * w * z;
  m.m[3][0] = 0;
  m.m[3][1] = 0;
  m.m[3][2] = 0;
  m.m[3][3] = 1;
}

// Moves the point and the normal into camera space and rebuilds the plane there; the absolute
// value of w is then the eye's distance from the plane.
Vector4 PlannarReflection::CameraSpacePlane(const Matrix4x4& m, Vector3 pos, Vector3 normal) {
  Vector3 cp = m.multiplyPoint3x4(pos);
  Vector3 cn = m.multiplyVector(normal);
  cn = cn.length() > 0.00001f ? cn.normalized() : Vector3{};
  return {cn.x, cn.y, cn.z, -cp.dot(cn)};
}

// Blurs by passing the image back and forth between temporary textures. A result other than `src`
// belongs to the caller, who must release it; `src` itself is not released here.
RenderTexturePtr PlannarReflection::GassionBlur(const MaterialPtr& mat, const RenderTexturePtr& src,
                                                int iterations, float blurSpread, int downSample) {
  if (!mat || !src) return src;
  int down = std::max(1, downSample);
  int w = std::max(1, src->width / down);
  int h = std::max(1, src->height / down);
  RenderTexturePtr t = RenderTexture::getTemporary(w, h, 0);
  if (!t) return src;
  blit(src, t);
  for (int i = 0; i < iterations; ++i) {
    // The spread widens with each round: at 0.6 it runs 1, 1.6, 2.2. With no iterations the result
    // is a plain copy.
    mat->setFloat(mReflectionBlurSpreadPropertID, 1 + static_cast<float>(i) * blurSpread);
    RenderTexturePtr u = RenderTexture::getTemporary(w, h, 0);
    // Pass 0 writes to a second texture and pass 1 writes back to a first one, because a pass
    // cannot read the texture it is drawing into.
    blit(t, u, mat.get(), 0);
    RenderTexture::releaseTemporary(t);
    t = RenderTexture::getTemporary(w, h, 0);
    blit(u, t, mat.get(), 1);
    RenderTexture::releaseTemporary(u);
  }
  return t;
}

void PlannarReflection::CleanUp() {
  // The camera goes before its target texture is released. The guards here and below let onDestroy
  // repeat the work after onDisable without effect.
  if (Camera* camera = mReflectionCamera.get()) {
    if (auto* settings = camera->gameObject()->getComponent<CameraPipelineSettings>())
      settings->releaseRenderTargets();
    destroyImmediate(camera->gameObject());
  }
  mReflectionCamera = nullptr;
  if (mReflectionTex) {
    // The surface must not show a texture the pool hands to another pass.
    if (mReflectionMat) mReflectionMat->setTexture(mReflectionTexturePropertID, nullptr);
    RenderTexture::releaseTemporary(mReflectionTex);
    mReflectionTex = nullptr;
  }
  // Dropped only now, since clearing the texture above still needs the material.
  mReflectionMat = nullptr;
  Unhook();
}
