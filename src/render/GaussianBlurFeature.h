#pragma once
// A separable blur of the camera's colour target at reduced resolution,
// before transparent objects, for cameras with post-processing on. The
// material's pass 0 and pass 1 are the two directions; it reads "_BlurSpread",
// which grows by `blurSpread` each iteration.
#include <memory>

#include "engine/render/pipeline.h"

struct GaussianBlurSettings {
  int Event = 450;  // just before transparent objects
  engine::MaterialPtr BlitMaterial;
  int interations = 1;
  int downSample = 4;  // below 1 counts as 1
  float blurSpread = 0.6f;
};

class GaussianBlurRenderPass : public engine::RenderPass {
 public:
  explicit GaussianBlurRenderPass(GaussianBlurSettings* settings);

  GaussianBlurSettings* mSettings;
  static const int mTempId_Buffer0;
  static const int mTempId_Buffer1;
  static const int mBlurSpread;

  void Execute(engine::RenderContext& context, engine::RenderingData& renderingData);
  // The commands of one camera's blur (what Execute runs); false when there is nothing to do.
  bool Record(engine::CommandBuffer& cmd, const engine::RenderingData& renderingData) const;
  void OnCameraSetup(engine::RenderingData&) {}
  void OnCameraCleanup() {}

  void execute(engine::RenderContext& context, engine::RenderingData& data) override {
    Execute(context, data);
  }
  void onCameraSetup(engine::RenderingData& data) override { OnCameraSetup(data); }
  void onCameraCleanup() override { OnCameraCleanup(); }
};

class GaussianBlurFeature : public engine::RendererFeature {
 public:
  GaussianBlurSettings settings;
  std::unique_ptr<GaussianBlurRenderPass> m_RenderPass;

  void Create();
  void AddRenderPasses(engine::PipelineRenderer& renderer, engine::RenderingData& renderingData);

  void create() override { Create(); }
  void addRenderPasses(engine::PipelineRenderer& renderer, engine::RenderingData& data) override {
    AddRenderPasses(renderer, data);
  }
};
