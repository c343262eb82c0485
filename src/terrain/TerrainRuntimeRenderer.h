#pragma once
// A terrain drawn through the batchers: its baked data and its run-time state.
#include <glm/glm.hpp>
#include <memory>

#include "engine/component.h"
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
};
