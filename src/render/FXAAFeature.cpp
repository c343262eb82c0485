/*
 * Queues a full-screen material pass and cycles its command buffer through the pool. Setup has to
 * run before Execute, which does nothing without a buffer, and FrameCleanup hands the buffer back.
 */
#include "render/FXAAFeature.h"

using namespace engine;

FXAAPass::FXAAPass(int event, MaterialPtr material, std::string tag)
    : material(std::move(material)), tag(std::move(tag)) {
  renderPassEvent = event;
}

void FXAAPass::Setup() {
  // A buffer still held (a render that never reached its clean-up) goes back first.
  if (cmd) CommandBufferPool::release(cmd);
  cmd = CommandBufferPool::get(tag);
}

void FXAAPass::Execute(RenderContext& context, RenderingData&) {
  if (!FXAAFeature::EnableFXAA || !material || !cmd) return;
  PipelineRenderer* renderer = context.renderer();
  if (!renderer) return;
  cmd->blit(renderer->cameraColorTarget(), renderer->otherColorBuffer(), material, 0);
  context.executeCommandBuffer(*cmd);
  // The filtered image is in the other buffer, so without the swap later passes would still read
  // the unfiltered one.
  renderer->swapColorBuffer();
  cmd->clear();
}

void FXAAPass::FrameCleanup() {
  if (!cmd) return;
  CommandBufferPool::release(cmd);
  cmd = nullptr;
}

void FXAAFeature::Create() {
  // The event and material are copied into the pass, so later changes to them in the settings need
  // another Create.
  m_RenderPass = std::make_unique<FXAAPass>(settings.Event, settings.BlitMaterial, name);
}

void FXAAFeature::AddRenderPasses(PipelineRenderer& renderer, RenderingData&) {
  if (!m_RenderPass) Create();
  m_RenderPass->Setup();
  renderer.enqueuePass(m_RenderPass.get());
}
