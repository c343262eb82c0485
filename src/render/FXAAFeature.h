#pragma once
// Full-screen anti-aliasing after transparent objects. The switch is global:
// it turns the pass on or off for every camera at once, and the quality
// manager sets it from the player's anti-aliasing choice.
//
// The pass blits the camera's colour target through the FXAA material into
// the renderer's other colour buffer and swaps the two, so it needs no extra
// target. Its command buffer is taken from the pool for each camera render and
// returned after it.
#include <memory>
#include <string>

#include "engine/render/pipeline.h"

struct FXAASettings {
  int Event = 500;  // just after transparent objects
  engine::MaterialPtr BlitMaterial;
};

class FXAAPass : public engine::RenderPass {
 public:
  FXAAPass(int event, engine::MaterialPtr material, std::string tag);

  engine::MaterialPtr material;
  std::string tag;
  std::shared_ptr<engine::CommandBuffer> cmd;

  // Takes this render's command buffer from the pool (returning one still held first).
  void Setup();
  void Execute(engine::RenderContext& context, engine::RenderingData& renderingData);
  void FrameCleanup();

  void execute(engine::RenderContext& context, engine::RenderingData& data) override {
    Execute(context, data);
  }
  void frameCleanup() override { FrameCleanup(); }
};

class FXAAFeature : public engine::RendererFeature {
 public:
  static inline bool EnableFXAA = true;

  FXAASettings settings;
  std::unique_ptr<FXAAPass> m_RenderPass;

  void Create();
  void AddRenderPasses(engine::PipelineRenderer& renderer, engine::RenderingData& renderingData);

  void create() override { Create(); }
  void addRenderPasses(engine::PipelineRenderer& renderer, engine::RenderingData& data) override {
    AddRenderPasses(renderer, data);
  }
};
