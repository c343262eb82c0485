#pragma once
// The index of sprite atlases and big backgrounds a scene carries for the game logic.
#include <vector>

#include "engine/core/component.h"
#include "ui/AtlasInfo.h"
#include "ui/BigBGInfo.h"

class AtlasInfoAsset : public engine::Component {
 public:
  std::vector<AtlasInfo> folder_infos;
  std::vector<BigBGInfo> bigbg_infos;
};
