#pragma once
// A terrain drawn through the batchers: its baked data and its run-time state.
//
// Created: the object gets a mesh renderer (lightmap index 0). Started: the
// lightmap offset is read from that renderer and `InitRenderer` builds the
// run-time data: with tiles on, the tile material's lightmap, the slot pool,
// the two tile texture caches and the tile batcher; with grass on, the detail
// batcher. Destroyed: `Dispose`, and the renderer leaves the manager.
//
// The pool's capacity is fixed by `InitRenderer` (tileTexCount, kept to
// 0 … kMaxTileTexCount); a later change of the settings, or a switch turned
// on afterwards, takes effect at the next `InitRenderer`. Until then focus
// moves are only stored and texture generation passes this renderer by.
#include <glm/glm.hpp>
#include <memory>

#include "engine/core/component.h"
#include "terrain/DetailSettings.h"
#include "terrain/DetailsInfo.h"
#include "terrain/RuntimeData.h"
#include "terrain/TerrainInfo.h"
#include "terrain/TileSettings.h"
#include "terrain/TilesInfo.h"

class TerrainRuntimeRenderer : public engine::Component {
 public:
  bool enable = true;
  bool Tile_Batch_Enable = false;
  bool Detail_Batch_Enable = false;
  TerrainInfo bindTerrainInfo;
  TileSettings bindTileSettings;
  TilesInfo bindTilesInfo;
  DetailSettings binDetailSettings;
  DetailsInfo bindDetailsInfo;
  std::unique_ptr<RuntimeData> rtData;  // made when the renderer starts
  bool isInit = false;
  glm::vec3 focusPos{0, 0, 0};

  // Slots 1 … 63 of the tile texture cache: the tile shader's UV table holds 64 entries.
  static constexpr int kMaxTileTexCount = 63;

  // Registers with the manager and (re)builds the run-time data; the data it
  // replaces is disposed and its textures released.
  void InitRenderer();
  // Releases the batchers and the textures; the run-time data stays.
  void Dispose();
  // Both tile texture caches, made resident at once.
  void CreateTextures();
  void ReleaseTextures();
  // The focus (normally the player) moved: the tiles around it get texture slots.
  void OnFocusMove(glm::vec3 pos);
  // Debugging: one child object per grass instance, named
  // "<layer>  Tile:<patch>  <instance>" at the instance's position.
  void TestDetailInfo();
  // Tiles were set up by the last InitRenderer and their caches are live.
  bool TileCacheRunning() const;

 protected:
  void awake() override;
  void start() override;
  void onDestroy() override;

 private:
  void BindLightmap();
};
