#pragma once
// A tiny terrain for the renderer tests: 4 x 4 tiles of 2 x 2 world units
// from (0, 0), each a two-triangle quad at height 0 with the terrain's UVs;
// its lower-detail mesh covers only the tile's left half, so the two show
// apart on screen. The tile material is "Terrain/Tile", tiles are generated
// by "Hidden/Terrain/TileUVProbe" into 16 x 16 slices. An engine with
// rendering on (64 x 64 screen); every test ends with no GL error, no GPU
// object and no batch group, batch or registration left.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/glm_bridge.h"
#include "engine/core/log.h"
#include "engine/render/batch_renderer.h"
#include "engine/render/device.h"
#include "engine/render/gpu_object.h"
#include "engine/render/light.h"
#include "engine/render/pipeline.h"
#include "player/demos/culling_view.h"
#include "player/demos/gpu_engine.h"
#include "player/demos/tile_terrain.h"
#include "support/gpu_leak_check.h"
#include "terrain/TerrainMeshRenderManager.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainShaders.h"

namespace terraintest {

using namespace engine;

constexpr int kTiles = 4;        // tiles per side
constexpr float kTileWorld = 2;  // world units per tile side

// The baked data of the tiny terrain.
struct TinyTerrain {
  int n;
  TilesInfo tiles;
  explicit TinyTerrain(int tilesPerSide = kTiles) : n(tilesPerSide) {
    RegisterTerrainShaders();
    const float span = n * kTileWorld;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float x0 = x * kTileWorld, z0 = y * kTileWorld;
        tiles.meshes.push_back(player::terrainQuad(x0, z0, x0 + kTileWorld, z0 + kTileWorld, span));
        tiles.meshes_lod.push_back(
            player::terrainQuad(x0, z0, x0 + kTileWorld / 2, z0 + kTileWorld, span));
      }
    player::useProbeTileMaterials(tiles, n);
  }
  void applyTo(TerrainRuntimeRenderer& r, bool tiles_on = true) const {
    r.Tile_Batch_Enable = tiles_on;
    r.bindTerrainInfo.StartPos = {0, 0};
    r.bindTerrainInfo.TerrainSize = {n * kTileWorld, n * kTileWorld};
    r.bindTerrainInfo.tileSize = n;
    r.bindTerrainInfo.lightmapScaleOffset = {1, 1, 0, 0};
    r.bindTilesInfo = tiles;
    r.bindTileSettings.tileTexResolution = 16;
  }
};

class TerrainTest : public ::testing::Test {
 protected:
  virtual bool constantBuffers() const { return false; }
  void SetUp() override {
    EngineOptions o;
    o.constantBatchBuffers = constantBuffers();
    engine_ = std::make_unique<Engine>(player::gpuEngineOptions(64, 64, o));
    data_ = std::make_unique<TinyTerrain>();
    whiteLightmap();
  }
  void TearDown() override {
    engine_.reset();
    data_.reset();
    EXPECT_EQ(TerrainMeshRenderManager::instance, nullptr) << "the manager outlived its engine";
    leaks_.expectNothingLeft();
  }

  // A terrain object whose renderer starts with the next frame.
  TerrainRuntimeRenderer* addTerrain(bool tiles = true, const std::string& name = "Terrain") {
    GameObject* go = GameObject::create(name);
    auto* r = go->addComponent<TerrainRuntimeRenderer>();
    data_->applyTo(*r, tiles);
    return r;
  }
  // Looks straight down at the whole terrain: screen x is world x, screen up
  // is world z, and each tile is 16 x 16 pixels.
  Camera* addTopCamera() {
    GameObject* go = GameObject::create("Camera");
    go->transform()->setPosition({4, 4 / 0.57735027f, 4});
    go->transform()->setRotation(Quaternion::euler(90, 0, 0));
    auto* c = go->addComponent<Camera>();
    c->backgroundColor = {0, 0, 0, 1};
    return c;
  }
  // A white lightmap as entry 0, so lit tiles show their albedo unchanged.
  void whiteLightmap() { player::useWhiteLightmap(); }
  // The screen pixel at the centre of (column, row) of a tile's 4 x 4 grid of
  // 4-pixel cells: cell (0, 0) is the tile's bottom-left.
  static std::pair<int, int> pixelIn(int tx, int ty, int cx = 2, int cy = 2) {
    return {16 * tx + 4 * cx + 2, 63 - (16 * ty + 4 * cy + 2)};
  }

  testsupport::GpuLeakCheck leaks_;    // made with the test, before its engine
  std::unique_ptr<TinyTerrain> data_;  // made under the engine
  std::unique_ptr<Engine> engine_;
};

// One view: a perspective camera's planes as a single split.
struct View : player::CullingView {
  static View looking(glm::vec3 eye, glm::vec3 target, float fovDegrees = 60) {
    View v;
    v.eye = eye;
    glm::vec3 forward = glm::normalize(target - eye);
    glm::vec3 up = std::abs(forward.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    v.addSplit(glm::perspective(glm::radians(fovDegrees), 1.0f, 0.1f, 100.0f) *
               glm::lookAt(eye, target, up));
    return v;
  }
  bool sees(const Bounds& b) const {
    Frustum f;
    for (int i = 0; i < 6; ++i)
      f.planes[i] = {{planes[i].x, planes[i].y, planes[i].z}, planes[i].w};
    return f.intersects(b);
  }
};

inline int errorLines(const LogCapture& log) {
  int n = 0;
  for (auto& l : log.lines()) n += l.level == LogLevel::Error;
  return n;
}

}  // namespace terraintest
