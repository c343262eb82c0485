/*
 * Renders the cameras of a frame in depth order, each into its own pair of colour buffers, and
 * copies the result to a target texture or the screen. render() makes one RenderContext per frame;
 * renderCamera() collects passes from the features, sorts them and runs them between the built-in
 * stages. rendering_ lists the cameras in progress and stops recursion, while the context's
 * renderer stack tells command buffers which camera target is current. cameras_ keeps buffers and
 * counters between frames until the camera is gone.
 */
#include "engine/render/pipeline.h"

#include <algorithm>
#include <climits>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/batch_renderer.h"
#include "engine/render/builtin_properties.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "engine/core/render_settings.h"

namespace engine {

namespace {

struct CameraGlobals {
  int view = Shader::propertyToID("_MatrixV");
  int invView = Shader::propertyToID("_MatrixInvV");
  int projection = Shader::propertyToID("_MatrixP");
  int viewProjection = Shader::propertyToID("_MatrixVP");
  int lightDirection = Shader::propertyToID("_MainLightDirection");
  int lightColor = Shader::propertyToID("_MainLightColor");
  int ambient = Shader::propertyToID("_AmbientColor");
  // renderCamera() saves and restores exactly this list. A camera global that is set there but
  // left out here would leak from a nested camera into the outer one.
  std::vector<int> all() const {
    return {view, invView, projection, viewProjection, lightDirection, lightColor, ambient};
  }
};
// The ids are looked up on the first call, not during static initialisation.
const CameraGlobals& ids() {
  static const CameraGlobals g;
  return g;
}

// One material of one renderer. The pointers are borrowed and live only for a single
// drawRenderers() call.
struct DrawItem {
  Renderer* renderer;
  Mesh* mesh;
  int subMesh;
  Material* material;
  int queue;
  float distance;
};

}  // namespace

void CameraPipelineSettings::releaseRenderTargets() {
  if (auto* p = Engine::current().findService<RenderPipeline>())
    p->releaseCameraTargets(gameObject() ? gameObject()->getComponent<Camera>() : nullptr);
}

// The pass is borrowed, not owned: it must live until its frameCleanup() at the end of this camera
// render. Null is ignored.
void PipelineRenderer::enqueuePass(RenderPass* pass) {
  if (pass) passes_.push_back(pass);
}

RenderPipeline::RenderPipeline(Engine&) {}
RenderPipeline::~RenderPipeline() = default;

RenderPipeline& RenderPipeline::current() {
  return Engine::current().service<RenderPipeline>();
}

// Keeps at least one renderer in the asset, because renderCamera() falls back to index 0 without a
// further check. PipelineRenderer::config_ points into this list during a camera render, so the
// asset must not be replaced then.
void RenderPipeline::setAsset(RenderPipelineAsset asset) {
  asset_ = std::move(asset);
  if (asset_.renderers.empty()) asset_.renderers.push_back({"default", {}});
  for (auto& r : asset_.renderers)
    for (auto& f : r.features)
      if (f) f->create();
}

// Makes a new texture when the application's screen size has changed. The returned reference
// follows the member, so copy the pointer to hold on to one particular texture.
const RenderTexturePtr& RenderPipeline::screen() {
  const Application& a = app();
  if (!screen_ || screen_->width != a.screenWidth() || screen_->height != a.screenHeight()) {
    screen_ = std::make_shared<RenderTexture>(a.screenWidth(), a.screenHeight());
    screen_->name = "screen";
  }
  return screen_;
}

// Counters are those of the last completed render; an unknown camera gives zeros.
const CameraRenderStats& RenderPipeline::stats(const Camera* camera) const {
  static const CameraRenderStats none;
  auto it = cameras_.find(camera);
  return it == cameras_.end() ? none : it->second.stats;
}

// Only the buffers go. The entry and its counters stay, and the next render allocates again
// because it finds null pointers.
void RenderPipeline::releaseCameraTargets(const Camera* camera) {
  auto it = cameras_.find(camera);
  if (it == cameras_.end()) return;
  for (auto& t : it->second.color) {
    if (t) t->release();  // at once, even while a draw target still names it
    t = nullptr;
  }
}

void RenderPipeline::render() {
  RenderContext context;
  std::vector<Camera*> cameras;
  for (Camera* c : Camera::all())
    if (c->isActiveAndEnabled()) cameras.push_back(c);
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](Camera* a, Camera* b) { return a->depth < b->depth; });
  // A handler or an earlier camera may destroy or disable a camera in the list, so the loop goes
  // through references and tests each one just before use. The order and the set are fixed here: a
  // camera enabled by a handler waits for the next frame.
  std::vector<Ref<Camera>> refs(cameras.begin(), cameras.end());
  beginContextRendering.invoke(context, cameras);
  for (auto& c : refs)
    if (c && c->isActiveAndEnabled()) renderCamera(context, c.get());
  endContextRendering.invoke(context, cameras);
  // The context dies with this call, so temporaries still held must go back now.
  for (auto& [id, t] : context.temporaries_) {
    Log::warning("[render] temporary '" + Shader::propertyName(id) +
                 "' was not released by the end of the frame");
    RenderTexture::releaseTemporary(t);
  }
  std::erase_if(cameras_, [](auto& e) { return !e.second.camera; });
}

// True means the request was accepted, not that pixels were drawn: renderCamera() can still stop
// early. With four cameras in progress a fifth is refused.
bool RenderPipeline::renderSingleCamera(RenderContext& context, Camera* camera) {
  if (!camera) return false;
  if (static_cast<int>(rendering_.size()) >= kMaxNesting) {
    Log::error("renderSingleCamera: nesting deeper than " + std::to_string(kMaxNesting) +
               " camera renders is refused");
    return false;
  }
  if (std::find(rendering_.begin(), rendering_.end(), camera) != rendering_.end()) {
    Log::error("renderSingleCamera: the camera is already being rendered");
    return false;
  }
  renderCamera(context, camera);
  return true;
}

void RenderPipeline::renderCamera(RenderContext& context, Camera* camera) {
  if (static_cast<int>(rendering_.size()) >= kMaxNesting ||
      std::find(rendering_.begin(), rendering_.end(), camera) != rendering_.end())
    return;
  // Every return below this line has to pop the entry, or the camera would count as being rendered
  // from then on.
  rendering_.push_back(camera);
  Ref<Camera> alive(camera);
  beginCameraRendering.invoke(context, camera);
  // A begin handler may have destroyed the camera. The end event is not sent in that case.
  if (!alive) {
    rendering_.pop_back();
    return;
  }
  auto* settings = camera->gameObject()->getComponent<CameraPipelineSettings>();
  int index = settings && settings->rendererIndex >= 0 ? settings->rendererIndex : 0;
  if (index >= static_cast<int>(asset_.renderers.size())) {
    Log::warning("[render] renderer " + std::to_string(index) +
                 " is not in the pipeline asset; using renderer 0");
    index = 0;
  }
  RenderingData data{camera, camera->pixelWidth(), camera->pixelHeight(),
                     settings && settings->renderPostProcessing, index};
  CameraRenderStats stats;
  PipelineRenderer renderer;
  renderer.config_ = &asset_.renderers[index];
  // A nested render may add entries to the map while this reference is in use; std::map does not
  // move existing elements on insertion.
  CameraState& state = cameras_[camera];
  state.camera = camera;
  // Buffers are reused from frame to frame and replaced only when missing or of another size.
  for (auto& t : state.color)
    if (!t || t->width != data.pixelWidth || t->height != data.pixelHeight) {
      t = std::make_shared<RenderTexture>(data.pixelWidth, data.pixelHeight, 24);
      t->name = "camera colour";
    }
  renderer.color_[0] = state.color[0];
  renderer.color_[1] = state.color[1];
  if (!setRenderTarget(renderer.cameraColorTarget())) {
    Log::error("[render] camera '" + camera->gameObject()->name() + "' has no pixels to render");
    rendering_.pop_back();
    endCameraRendering.invoke(context, camera);
    return;
  }
  // Depth is cleared for every flag but Nothing, colour only for SolidColor. With Nothing the
  // buffer keeps what an earlier render left in it.
  if (camera->clearFlags != CameraClearFlags::Nothing)
    clearRenderTarget(true, camera->clearFlags == CameraClearFlags::SolidColor,
                      camera->backgroundColor);

  // Camera globals; the outer camera's come back afterwards.
  std::vector<std::pair<int, ShaderValue>> saved;
  // Only these ids are restored; other globals that a pass sets stay set.
  for (int id : ids().all()) saved.push_back({id, Shader::getGlobalValue(id)});
  Matrix4x4 view = camera->worldToCameraMatrix();
  Matrix4x4 projection = camera->projectionMatrix();
  Shader::setGlobalMatrix(ids().view, view);
  Shader::setGlobalMatrix(ids().invView, view.inverse());
  Shader::setGlobalMatrix(ids().projection, projection);
  Shader::setGlobalMatrix(ids().viewProjection, projection * view);
  Light* light = Light::main();
  // The shader gets the direction from the surface to the light, hence the minus. Without a light
  // it points straight up and the colour is black.
  Vector3 towardLight = light ? -light->transform()->forward() : Vector3{0, 1, 0};
  Color lc = light ? light->color : Color{0, 0, 0, 0};
  float li = light ? light->intensity : 0;
  Shader::setGlobalVector(ids().lightDirection, {towardLight.x, towardLight.y, towardLight.z, 0});
  // Intensity is multiplied in: colour (1, 0.5, 0.25) at intensity 2 gives (2, 1, 0.5, 1).
  Shader::setGlobalVector(ids().lightColor, {lc.r * li, lc.g * li, lc.b * li, 1});
  Shader::setGlobalColor(ids().ambient, ambientLight);

  for (auto& f : renderer.config_->features)
    if (f) f->addRenderPasses(renderer, data);
  auto& passes = renderer.passes_;
  // A stable sort keeps enqueue order at equal points. It runs before onCameraSetup(), so a pass
  // needs its final event by the time it is enqueued.
  std::stable_sort(passes.begin(), passes.end(), [](RenderPass* a, RenderPass* b) {
    return a->renderPassEvent < b->renderPassEvent;
  });
  for (RenderPass* p : passes) p->onCameraSetup(data);

  context.renderers_.push_back(&renderer);
  size_t next = 0;
  // next only moves forward, so no entry runs twice. Passes at 250, 300 and 500 run in the calls
  // for 250, 450 and 550. The target is fetched anew before each pass because the one before may
  // have swapped the buffers or bound another, and once more for the stage that follows.
  auto runPassesUpTo = [&](int point) {
    while (next < passes.size() && passes[next]->renderPassEvent <= point) {
      setRenderTarget(renderer.cameraColorTarget());
      passes[next++]->execute(context, data);
    }
    setRenderTarget(renderer.cameraColorTarget());
  };
  runPassesUpTo(RenderPassEvent::RenderOpaques);
  drawRenderers(*camera, false, stats);
  if (auto* batches = Engine::current().findService<BatchRenderer>()) {
    batches->renderCameraView(*camera);
    batches->renderLightViews(*camera);
  }
  runPassesUpTo(RenderPassEvent::RenderTransparents);
  drawRenderers(*camera, true, stats);
  runPassesUpTo(RenderPassEvent::PostProcessing);
  postProcess(renderer, data);
  runPassesUpTo(RenderPassEvent::CopyToTarget);
  // The current buffer is read here, after any swap by post-processing or a pass.
  blit(renderer.cameraColorTarget(), camera->targetTexture() ? camera->targetTexture() : screen());
  // Passes above 1000 start on the camera's buffer, which has already been copied out.
  runPassesUpTo(INT_MAX);
  context.renderers_.pop_back();

  // Every pass gets its camera clean-up before any gets its frame clean-up, and both still see
  // this camera's globals.
  for (RenderPass* p : passes) p->onCameraCleanup();
  for (RenderPass* p : passes) p->frameCleanup();
  for (auto& [id, value] : saved) Shader::setGlobalValue(id, value);
  state.stats = stats;
  rendering_.pop_back();
  // The outer camera, if any, draws on into its own buffer.
  if (!context.renderers_.empty()) setRenderTarget(context.renderers_.back()->cameraColorTarget());
  endCameraRendering.invoke(context, camera);
}

// Gathers one item per matching material, sorts the items and draws them. A queue of 2500 counts
// as opaque and 2501 as transparent. Culling is counted per renderer and per call, so a renderer
// with both kinds of material can count twice; drawn counts items.
void RenderPipeline::drawRenderers(Camera& camera, bool transparent, CameraRenderStats& stats) {
  Matrix4x4 view = camera.worldToCameraMatrix();
  Frustum frustum = Frustum::fromMatrix(camera.projectionMatrix() * view);
  Vector3 eye = camera.position();
  std::vector<DrawItem> items;
  for (Renderer* r : Renderer::all()) {
    if (!r->isActiveAndEnabled()) continue;
    // Layer 3 is visible when bit 3 of the mask, value 8, is set.
    if (!((camera.cullingMask >> r->gameObject()->layer()) & 1u)) continue;
    Mesh* mesh = r->meshFor(&camera);
    if (!mesh) continue;
    bool anyHere = false;
    for (auto& m : r->sharedMaterials)
      if (m && !m->destroyed() && (m->renderQueue() > 2500) == transparent) anyHere = true;
    if (!anyHere) continue;
    Bounds b = r->bounds();
    if (!frustum.intersects(b)) {
      ++stats.culled;
      continue;
    }
    float distance = (b.center - eye).length();
    for (size_t i = 0; i < r->sharedMaterials.size(); ++i) {
      Material* m = r->sharedMaterials[i].get();
      if (!m || m->destroyed() || (m->renderQueue() > 2500) != transparent) continue;
      // Material i draws sub-mesh i, and surplus materials repeat the last one: with 2 sub-meshes,
      // materials 1, 2 and 3 all use sub-mesh 1.
      int sub = std::min(static_cast<int>(i), std::max(0, mesh->subMeshCount() - 1));
      items.push_back({r, mesh, sub, m, m->renderQueue(), distance});
    }
  }
  // Queue decides first. Opaque items then go near to far, so the depth test can reject hidden
  // pixels; transparent ones go far to near for blending. Transparent items at distances 2 and 9
  // in queue 3000 and 20 in queue 3100 draw as 9, 2, 20.
  std::stable_sort(items.begin(), items.end(), [&](const DrawItem& a, const DrawItem& b) {
    if (a.queue != b.queue) return a.queue < b.queue;
    return transparent ? a.distance > b.distance : a.distance < b.distance;
  });
  auto& lightmaps = LightmapSettings::lightmaps();
  const BuiltinProperties& builtin = BuiltinProperties::get();
  for (auto& item : items) {
    DrawValues extra;
    int li = item.renderer->lightmapIndex;
    // An index outside the list draws without the lightmap keyword and values.
    if (li >= 0 && li < static_cast<int>(lightmaps.size())) {
      extra.keywords.push_back("LIGHTMAP_ON");
      extra.values.push_back({builtin.lightmapTexture, lightmaps[li].lightmapColor});
      extra.values.push_back({builtin.lightmapDirTexture, lightmaps[li].lightmapDir});
      extra.values.push_back({builtin.shadowMaskTexture, lightmaps[li].shadowMask});
      extra.values.push_back({builtin.lightmapScaleOffset, item.renderer->lightmapScaleOffset});
    }
    Matrix4x4 model = item.renderer->drawsInWorldSpace()
                          ? Matrix4x4::identity()
                          : item.renderer->transform()->localToWorldMatrix();
    switch (drawMesh(*item.mesh, item.subMesh, model, *item.material, -1, &extra)) {
      case DrawResult::Drawn:
        ++stats.drawn;
        break;
      case DrawResult::LodSkipped:
        ++stats.lodSkipped;
        break;
      case DrawResult::Nothing:
        break;
    }
  }
}

// Only the global volume with the highest priority is asked; at equal priority the first found
// wins. If it has no active vignette, lower volumes are not tried.
void RenderPipeline::postProcess(PipelineRenderer& renderer, RenderingData& data) {
  if (!data.postProcessingEnabled) return;
  Volume* best = nullptr;
  for (Volume* v : Volume::all())
    if (v->isActiveAndEnabled() && v->isGlobal && (!best || v->priority > best->priority)) best = v;
  VolumeComponent* vignette = best ? best->profile()->find("Vignette") : nullptr;
  if (!vignette || !vignette->active) return;
  if (!vignette_) vignette_ = Material::create(Shader::find("Hidden/Vignette"));
  // A texture cannot be read and written in one draw, so the effect goes to the other buffer,
  // which then becomes current.
  blit(renderer.cameraColorTarget(), renderer.otherColorBuffer(), vignette_.get(), 0);
  renderer.swapColorBuffer();
  setRenderTarget(renderer.cameraColorTarget());
}

// Turns an id into a texture when the command runs, so the camera target follows buffer swaps.
// Failed lookups log an error and give null; kind None gives null silently.
RenderTexturePtr RenderContext::resolve(const RenderTargetId& id) {
  switch (id.kind) {
    case RenderTargetId::Kind::Texture:
      return id.texture;
    case RenderTargetId::Kind::CameraTarget:
      if (renderer()) return renderer()->cameraColorTarget();
      Log::error("[render] the camera target outside a camera render");
      return nullptr;
    case RenderTargetId::Kind::Temporary: {
      auto it = temporaries_.find(id.id);
      if (it != temporaries_.end()) return it->second;
      Log::error("[render] temporary '" + Shader::propertyName(id.id) + "' is not held");
      return nullptr;
    }
    case RenderTargetId::Kind::None:
      break;
  }
  return nullptr;
}

void RenderContext::executeCommandBuffer(CommandBuffer& buffer) {
  for (const RenderCommand& c : buffer.commands()) {
    switch (c.type) {
      case RenderCommand::Type::SetTarget:
        if (c.mip != 0) Log::warning("[render] render textures have one mip level; using 0");
        // Clearing depends on a successful bind; otherwise it would wipe whatever target was bound
        // before.
        if (setRenderTarget(resolve(c.target), c.slice) && c.load == LoadAction::Clear)
          clearRenderTarget(true, true, {0, 0, 0, 0});
        break;
      case RenderCommand::Type::Clear:
        clearRenderTarget(c.clearDepth, c.clearColor, c.color);
        break;
      case RenderCommand::Type::SetGlobal:
        Shader::setGlobalValue(c.propertyId, c.value);
        break;
      case RenderCommand::Type::GetTemporary: {
        // Asking again for a held id returns the old texture first, since the map keeps one per
        // id.
        if (auto it = temporaries_.find(c.propertyId); it != temporaries_.end()) {
          RenderTexture::releaseTemporary(it->second);
          temporaries_.erase(it);
        }
        if (auto t = RenderTexture::getTemporary(c.descriptor)) {
          temporaries_[c.propertyId] = t;
          Shader::setGlobalTexture(c.propertyId, t);
        }
        break;
      }
      case RenderCommand::Type::ReleaseTemporary: {
        auto it = temporaries_.find(c.propertyId);
        if (it == temporaries_.end()) {
          Log::error("[render] release of temporary '" + Shader::propertyName(c.propertyId) +
                     "', which is not held");
          break;
        }
        RenderTexture::releaseTemporary(it->second);
        temporaries_.erase(it);
        // The texture is back in the pool and may be handed out again, so the global must stop
        // naming it.
        Shader::setGlobalValue(c.propertyId, std::monostate{});
        break;
      }
      case RenderCommand::Type::Blit: {
        RenderTexturePtr src = resolve(c.source), dst = resolve(c.target);
        if (src && dst) blit(src, dst, c.material.get(), c.pass);
        break;
      }
      case RenderCommand::Type::DrawMesh:
        if (c.mesh && c.material) drawMesh(*c.mesh, c.subMesh, c.matrix, *c.material, c.pass);
        break;
    }
  }
}

}  // namespace engine
