#pragma once
// A terrain setting authored with the scene for the game logic.
#include "engine/core/component.h"

class TerrainParam : public engine::Component {
 public:
  float detailObjectDensity = 1;
};
