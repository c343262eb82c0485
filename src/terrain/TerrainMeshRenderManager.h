#pragma once
// The terrain renderers of the current engine: forwards focus positions to
// them and, as each frame's rendering begins, renders at most one queued tile
// texture per renderer ("Gen Terrain Tile Texture").
//
// Made by the first `GetManager` of an engine and disposed when that engine
// ends (or by `Dispose`, after which the next `GetManager` makes a new one).
// Renderers are kept in the order they were added, by reference: a destroyed
// one drops out by itself.
#include <functional>
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace engine {
class Camera;
class RenderContext;
class RenderPipeline;
}  // namespace engine

class TerrainRuntimeRenderer;

class TerrainMeshRenderManager {
 public:
  inline static TerrainMeshRenderManager* instance = nullptr;
  std::vector<engine::Ref<TerrainRuntimeRenderer>> m_MeshRenderers;
  std::string cmdTag;

  static TerrainMeshRenderManager& GetManager();
  void AddRenderer(TerrainRuntimeRenderer* renderer);
  void RemoveRenderer(TerrainRuntimeRenderer* renderer);
  // Every renderer whose UpdateSourceType is `updateSource` gets OnFocusMove(pos).
  void OnPositionUpdate(glm::vec3 pos, int updateSource);
  void OnBeginContextRendering(engine::RenderContext& ctx,
                               const std::vector<engine::Camera*>& cameras);
  void OnEndContextRendering(engine::RenderContext& ctx,
                             const std::vector<engine::Camera*>& cameras);
  // The frame-loop system's update: no work of its own.
  static void UpdateManager();
  // Per renderer whose object is active in the hierarchy and whose tile cache
  // runs: slice 0 once, then the oldest queued tile, then OnTileUpdate. The
  // command buffer is executed and returned even when an exception ends the
  // loop (which then goes on to the caller).
  void Process_GenTerrainTileTexture(engine::RenderContext& ctx);
  // Leaves the frame loop and the render events; `instance` is cleared.
  void Dispose();
  bool disposed() const { return disposed_; }
  // Test hook: runs before each renderer's texture work (a throw ends the loop).
  std::function<void(TerrainRuntimeRenderer&)> beforeGenerate;

  ~TerrainMeshRenderManager();
  TerrainMeshRenderManager(const TerrainMeshRenderManager&) = delete;
  TerrainMeshRenderManager& operator=(const TerrainMeshRenderManager&) = delete;

 private:
  friend struct TerrainMeshRenderManagerHolder;
  explicit TerrainMeshRenderManager(engine::RenderPipeline& pipeline);
  // The live renderers, pruned of destroyed ones (a copy: handlers may change the list).
  std::vector<TerrainRuntimeRenderer*> LiveRenderers();

  engine::RenderPipeline* pipeline_;
  int beginToken_ = 0, endToken_ = 0;
  bool disposed_ = false;
};
