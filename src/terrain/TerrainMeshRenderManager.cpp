/*
 * Keeps the current engine's terrain renderers in one manager and drives their tile texture
 * generation from the pipeline's begin event. GetManager builds the manager inside an engine
 * service, its constructor hooks it into the frame loop and both render events, and Dispose undoes
 * all three. On each begin event the live renderers record pending tile draws into one shared
 * command buffer, mark the pool slots ready and invoke OnTileUpdate. Focus positions come in
 * through OnPositionUpdate and go to the renderers with the matching source type.
 */
#include "terrain/TerrainMeshRenderManager.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/render/command_buffer.h"
#include "engine/render/pipeline.h"
#include "terrain/FrameLoopHelper.h"
#include "terrain/RenderHelper.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainTileUpdateExtension.h"

// Owns the manager for the engine that made it and disposes it as that
// engine's services end (before the render pipeline it subscribed to).
struct TerrainMeshRenderManagerHolder {
  explicit TerrainMeshRenderManagerHolder(engine::Engine&) {}
  // The unique_ptr deletes the manager right afterwards; that destructor calls Dispose again,
  // which returns at once through `disposed_`.
  ~TerrainMeshRenderManagerHolder() {
    if (manager) manager->Dispose();
  }
  std::unique_ptr<TerrainMeshRenderManager> manager;
};

TerrainMeshRenderManager& TerrainMeshRenderManager::GetManager() {
  if (instance) return *instance;
  engine::Engine& e = engine::Engine::current();
  // The pipeline service first, so that it outlives the holder made next.
  engine::RenderPipeline& pipeline = engine::RenderPipeline::current();
  auto& holder = e.service<TerrainMeshRenderManagerHolder>();
  // A manager disposed by hand stays in the holder until this reset deletes it, after the new one
  // is built. Its `disposed_` flag then keeps its destructor from removing the frame-loop entry
  // that the new manager has just added under the same type.
  holder.manager.reset(new TerrainMeshRenderManager(pipeline));
  instance = holder.manager.get();
  return *instance;
}

TerrainMeshRenderManager::TerrainMeshRenderManager(engine::RenderPipeline& pipeline)
    : cmdTag("Gen Terrain Tile Texture"), pipeline_(&pipeline) {
  FrameLoopHelper::AddAfterPostLatePhase(UpdateManager, typeid(TerrainMeshRenderManager));
  beginToken_ = pipeline.beginContextRendering.add(
      [this](engine::RenderContext& ctx, const std::vector<engine::Camera*>& cameras) {
        OnBeginContextRendering(ctx, cameras);
      });
  endToken_ = pipeline.endContextRendering.add(
      [this](engine::RenderContext& ctx, const std::vector<engine::Camera*>& cameras) {
        OnEndContextRendering(ctx, cameras);
      });
}

TerrainMeshRenderManager::~TerrainMeshRenderManager() {
  Dispose();
}

void TerrainMeshRenderManager::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  FrameLoopHelper::RemoveFromFrameLoop(UpdateManager, typeid(TerrainMeshRenderManager));
  pipeline_->beginContextRendering.remove(beginToken_);
  pipeline_->endContextRendering.remove(endToken_);
  // The comparison keeps a manager that is disposed late from clearing a newer one.
  if (instance == this) instance = nullptr;
}

void TerrainMeshRenderManager::AddRenderer(TerrainRuntimeRenderer* renderer) {
  std::erase_if(m_MeshRenderers, [](const auto& r) { return !r; });
  if (!renderer) return;
  // InitRenderer registers again on every rebuild; a second entry would make the renderer generate
  // two tiles per event.
  for (const auto& r : m_MeshRenderers)
    if (r.get() == renderer) return;
  m_MeshRenderers.emplace_back(renderer);
}

void TerrainMeshRenderManager::RemoveRenderer(TerrainRuntimeRenderer* renderer) {
  std::erase_if(m_MeshRenderers, [&](const auto& r) { return !r || r.get() == renderer; });
}

std::vector<TerrainRuntimeRenderer*> TerrainMeshRenderManager::LiveRenderers() {
  std::erase_if(m_MeshRenderers, [](const auto& r) { return !r; });
  std::vector<TerrainRuntimeRenderer*> out;
  out.reserve(m_MeshRenderers.size());
  for (const auto& r : m_MeshRenderers) out.push_back(r.get());
  return out;
}

void TerrainMeshRenderManager::OnPositionUpdate(glm::vec3 pos, int updateSource) {
  for (TerrainRuntimeRenderer* r : LiveRenderers())
    if (static_cast<int>(r->bindTileSettings.UpdateSourceType) == updateSource) r->OnFocusMove(pos);
}

void TerrainMeshRenderManager::OnBeginContextRendering(engine::RenderContext& ctx,
                                                       const std::vector<engine::Camera*>&) {
  Process_GenTerrainTileTexture(ctx);
}

void TerrainMeshRenderManager::OnEndContextRendering(engine::RenderContext&,
                                                     const std::vector<engine::Camera*>&) {}

void TerrainMeshRenderManager::UpdateManager() {}

void TerrainMeshRenderManager::Process_GenTerrainTileTexture(engine::RenderContext& ctx) {
  std::shared_ptr<engine::CommandBuffer> cmd = engine::CommandBufferPool::get(cmdTag);
  // Runs on the normal and the exception path alike: renderers handled before a throw have already
  // marked their slots ready, so their recorded draws must still be executed.
  auto finish = [&] {
    ctx.executeCommandBuffer(*cmd);
    engine::CommandBufferPool::release(cmd);
  };
  try {
    for (TerrainRuntimeRenderer* r : LiveRenderers()) {
      const engine::GameObject* go = r->gameObject();
      if (!go || !go->activeInHierarchy() || !r->Tile_Batch_Enable) continue;
      // Tiles switched on after the last InitRenderer have no cache yet.
      if (!r->TileCacheRunning()) continue;
      if (beforeGenerate) beforeGenerate(*r);
      RuntimeData& rt = *r->rtData;
      const bool wholeTerrainNow = !rt.globalTexCreated;
      if (wholeTerrainNow) {
        // Scale 1 and offset 0 cover the whole terrain, and slice 0 is reserved for it. That is
        // why pool node i draws into slice i + 1: node 4 fills slice 5.
        RenderHelper::RenderTileTex(*cmd, *r, {1, 1, 0, 0}, 0);
        rt.globalTexCreated = true;
      }
      int tile = -1, node = -1;
      if (rt.inuseTilePool.GetWaitTile(tile, node)) {
        RenderHelper::RenderTileTex(*cmd, *r, TerrainTileUpdateExtension::TileIndexToUVST(*r, tile),
                                    node + 1);
        rt.inuseTilePool.TileReady(node);
        // Listeners hear of a new tile only after TileReady. When the whole-terrain slice and a
        // tile are drawn in the same pass, they are still called just once.
        rt.inuseTilePool.OnTileUpdate.invoke();
      } else if (wholeTerrainNow) {
        rt.inuseTilePool.OnTileUpdate.invoke();
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}
