#pragma once
// How grass is drawn. A layer without settings is an empty entry.
#include <optional>
#include <vector>

#include "terrain/DetailPerLayerSettings.h"

struct DetailSettings {
  float globalDensity = 1;  // multiplies every layer's density
  bool visible = true;
  std::vector<std::optional<DetailPerLayerSettings>> layer_detailSetting;
};
