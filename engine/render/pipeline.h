#pragma once
// The render pipeline of the current engine.
//
// With EngineOptions::render on, the render phase of every frame calls
// `RenderPipeline::render()`: begin-context rendering (context, cameras),
// then each enabled camera on an active object by `depth` (ties in enable
// order), then end-context rendering. One camera's render:
//   1. begin-camera rendering (context, camera)
//   2. its renderer: CameraPipelineSettings::rendererIndex, -1 meaning 0; an
//      index the asset lacks renders with 0 and a warning
//   3. two colour buffers (with depth) at the camera's pixel size; the first
//      is cleared as the camera's clear flags say
//   4. every feature of the renderer adds its passes (addRenderPasses)
//   5. stages at fixed points: opaques 250, transparents 450, post-processing
//      550 (a "Vignette" on the highest-priority global volume, for cameras with
//      post-processing on), copy to the target texture or the screen 1000.
//      A pass at point p runs after the stages below p and before the others;
//      passes at the same point run in enqueue order. So a pass at 450 runs
//      before transparents, one at 500 after them.
//   6. each pass's camera clean-up and frame clean-up, once
//   7. end-camera rendering (context, camera)
// `renderSingleCamera` does the same for one camera (enabled or not) at once,
// for example from a begin-camera handler; nesting deeper than 4 is refused,
// and the outer camera's shader globals are restored afterwards.
//
// Begin-context rendering comes before any camera is culled or drawn, so a
// handler can render textures the cameras then sample.
//
// Events are subscribed by token; subscribing or unsubscribing during a
// dispatch takes effect after it. A handler that throws is an error line; the
// other handlers and the frame go on.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/component.h"
#include "engine/core/guarded.h"
#include "engine/core/object.h"
#include "engine/render/command_buffer.h"
#include "engine/render/draw.h"

namespace engine {

class Engine;
class RenderContext;
class PipelineRenderer;

template <class... Args>
class RenderEvent {
 public:
  using Handler = std::function<void(Args...)>;
  int add(Handler h) {
    int token = next_++;
    if (dispatching_)
      pending_.push_back({token, std::move(h)});
    else
      handlers_.push_back({token, std::move(h)});
    return token;
  }
  void remove(int token) {
    if (dispatching_)
      removed_.push_back(token);
    else
      std::erase_if(handlers_, [&](auto& e) { return e.first == token; });
  }
  void invoke(Args... args) {
    ++dispatching_;
    for (size_t i = 0; i < handlers_.size(); ++i)
      detail::guarded("render event handler", [&] { handlers_[i].second(args...); });
    if (--dispatching_ == 0) {
      for (int t : removed_) std::erase_if(handlers_, [&](auto& e) { return e.first == t; });
      removed_.clear();
      for (auto& p : pending_) handlers_.push_back(std::move(p));
      pending_.clear();
    }
  }
  size_t size() const { return handlers_.size(); }

 private:
  std::vector<std::pair<int, Handler>> handlers_, pending_;
  std::vector<int> removed_;
  int next_ = 1;
  int dispatching_ = 0;
};

// Render points of the stages; passes choose any int.
namespace RenderPassEvent {
constexpr int RenderOpaques = 250;
constexpr int RenderTransparents = 450;
constexpr int PostProcessing = 550;
constexpr int CopyToTarget = 1000;
}  // namespace RenderPassEvent

// Per-camera settings of the pipeline (a component beside the camera).
class CameraPipelineSettings : public Component {
 public:
  bool renderShadows = true;
  bool requiresDepthTexture = false;
  bool requiresOpaqueTexture = false;
  bool renderPostProcessing = false;
  int rendererIndex = -1;  // -1: the pipeline's default (0)
  // Frees the colour buffers the pipeline keeps for this camera.
  void releaseRenderTargets();
};

struct RenderingData {
  Camera* camera = nullptr;
  int pixelWidth = 0;
  int pixelHeight = 0;
  bool postProcessingEnabled = false;
  int rendererIndex = 0;
};

// Counters of one camera render.
struct CameraRenderStats {
  int drawn = 0;
  int culled = 0;
  int lodSkipped = 0;
};

class RenderPass {
 public:
  virtual ~RenderPass() = default;
  int renderPassEvent = RenderPassEvent::RenderTransparents;
  virtual void onCameraSetup(RenderingData&) {}
  virtual void execute(RenderContext& context, RenderingData& data) = 0;
  virtual void onCameraCleanup() {}
  virtual void frameCleanup() {}
};

class RendererFeature {
 public:
  virtual ~RendererFeature() = default;
  std::string name;  // the feature's asset name
  // Once, when the pipeline asset is set.
  virtual void create() {}
  // Every camera render: enqueue passes on `renderer`.
  virtual void addRenderPasses(PipelineRenderer& renderer, RenderingData& data) = 0;
};

struct RendererConfig {
  std::string name;
  std::vector<std::shared_ptr<RendererFeature>> features;
};

struct RenderPipelineAsset {
  std::vector<RendererConfig> renderers{RendererConfig{"default", {}}};
};

// The renderer of one camera render: its passes and double-buffered colour target.
class PipelineRenderer {
 public:
  void enqueuePass(RenderPass* pass);
  const RenderTexturePtr& cameraColorTarget() const { return color_[current_]; }
  const RenderTexturePtr& otherColorBuffer() const { return color_[1 - current_]; }
  void swapColorBuffer() { current_ = 1 - current_; }
  const RendererConfig& config() const { return *config_; }

 private:
  friend class RenderPipeline;
  const RendererConfig* config_ = nullptr;
  RenderTexturePtr color_[2];
  int current_ = 0;
  std::vector<RenderPass*> passes_;
};

class RenderContext {
 public:
  // Runs the buffer's commands now, in order.
  void executeCommandBuffer(CommandBuffer& buffer);
  // The renderer of the camera being rendered (null outside a camera render).
  PipelineRenderer* renderer() const { return renderers_.empty() ? nullptr : renderers_.back(); }

 private:
  friend class RenderPipeline;
  RenderTexturePtr resolve(const RenderTargetId& id);
  std::vector<PipelineRenderer*> renderers_;
  std::map<int, RenderTexturePtr> temporaries_;
};

class RenderPipeline {
 public:
  explicit RenderPipeline(Engine& engine);
  ~RenderPipeline();
  static RenderPipeline& current();

  void setAsset(RenderPipelineAsset asset);  // creates every feature
  const RenderPipelineAsset& asset() const { return asset_; }

  RenderEvent<RenderContext&, const std::vector<Camera*>&> beginContextRendering;
  RenderEvent<RenderContext&, const std::vector<Camera*>&> endContextRendering;
  RenderEvent<RenderContext&, Camera*> beginCameraRendering;
  RenderEvent<RenderContext&, Camera*> endCameraRendering;

  // One frame: every enabled camera by depth.
  void render();
  // One camera now, in `context`. False when refused (too deeply nested, or the camera
  // is being rendered already).
  bool renderSingleCamera(RenderContext& context, Camera* camera);

  // The screen: a render texture at the device's screen size.
  const RenderTexturePtr& screen();
  Color ambientLight{0.25f, 0.25f, 0.25f, 1};
  const CameraRenderStats& stats(const Camera* camera) const;
  void releaseCameraTargets(const Camera* camera);

  static constexpr int kMaxNesting = 4;

 private:
  void renderCamera(RenderContext& context, Camera* camera);
  void drawRenderers(Camera& camera, bool transparent, CameraRenderStats& stats);
  void postProcess(PipelineRenderer& renderer, RenderingData& data);

  RenderPipelineAsset asset_;
  RenderTexturePtr screen_;
  // What the pipeline keeps per camera between frames (dropped once the camera is gone).
  struct CameraState {
    Ref<Camera> camera;
    RenderTexturePtr color[2];
    CameraRenderStats stats;
  };
  std::map<const Camera*, CameraState> cameras_;
  std::vector<Camera*> rendering_;
  MaterialPtr vignette_;
};

}  // namespace engine
