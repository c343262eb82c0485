/*
 * Records a copy of the camera target into a smaller temporary, blurs it back and forth between
 * two temporaries, and stretches the result over the target. Execute borrows a pooled command
 * buffer, lets Record fill it and returns it. The pass reads the feature's settings through a
 * pointer, so changes apply at the next render, apart from the event.
 */
#include "render/GaussianBlurFeature.h"

#include <algorithm>

using namespace engine;

const int GaussianBlurRenderPass::mTempId_Buffer0 = Shader::propertyToID("Temp_GaussianBlur_0");
const int GaussianBlurRenderPass::mTempId_Buffer1 = Shader::propertyToID("Temp_GaussianBlur_1");
const int GaussianBlurRenderPass::mBlurSpread = Shader::propertyToID("_BlurSpread");

GaussianBlurRenderPass::GaussianBlurRenderPass(GaussianBlurSettings* settings)
    : mSettings(settings) {
  // Copied once, so a new event needs another Create. The settings object must outlive this pass.
  renderPassEvent = settings->Event;
}

bool GaussianBlurRenderPass::Record(CommandBuffer& cmd, const RenderingData& data) const {
  if (!mSettings->BlitMaterial || !data.postProcessingEnabled) return false;
  int down = std::max(1, mSettings->downSample);
  // A 1920 x 1080 camera with downSample 4 gets 480 x 270 buffers; tiny views stop at 1 pixel.
  int w = std::max(1, data.pixelWidth / down);
  int h = std::max(1, data.pixelHeight / down);
  auto buffer0 = RenderTargetId::temporary(mTempId_Buffer0);
  auto buffer1 = RenderTargetId::temporary(mTempId_Buffer1);
  cmd.getTemporaryRT(mTempId_Buffer0, w, h, 0, FilterMode::Bilinear);
  cmd.blit(RenderTargetId::cameraTarget(), buffer0);
  cmd.getTemporaryRT(mTempId_Buffer1, w, h, 0, FilterMode::Bilinear);
  for (int i = 0; i < mSettings->interations; ++i) {
    // With blurSpread 0.6 the iterations use 1, 1.6, 2.2 and so on.
    cmd.setGlobalFloat(mBlurSpread, 1.0f + static_cast<float>(i) * mSettings->blurSpread);
    cmd.blit(buffer0, buffer1, mSettings->BlitMaterial, 0);
    // Each iteration ends in buffer0, so the final copy is right for any count, including zero.
    cmd.blit(buffer1, buffer0, mSettings->BlitMaterial, 1);
  }
  cmd.blit(buffer0, RenderTargetId::cameraTarget());
  cmd.releaseTemporaryRT(mTempId_Buffer0);
  cmd.releaseTemporaryRT(mTempId_Buffer1);
  return true;
}

void GaussianBlurRenderPass::Execute(RenderContext& context, RenderingData& data) {
  if (!mSettings->BlitMaterial || !data.postProcessingEnabled) return;
  auto cmd = CommandBufferPool::get("GaussianBlur");
  if (Record(*cmd, data)) context.executeCommandBuffer(*cmd);
  CommandBufferPool::release(cmd);
}

void GaussianBlurFeature::Create() {
  m_RenderPass = std::make_unique<GaussianBlurRenderPass>(&settings);
}

void GaussianBlurFeature::AddRenderPasses(PipelineRenderer& renderer, RenderingData&) {
  if (!m_RenderPass) Create();
  renderer.enqueuePass(m_RenderPass.get());
}
