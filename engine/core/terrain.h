#pragma once
// A terrain object's baked lighting: which lightmap entry it samples and how
// its 0…1 UVs map into it. Code that draws the terrain itself (or meshes made
// from it) reads these; the engine draws nothing for it.
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Terrain : public Component {
 public:
  int lightmapIndex = -1;                   // into the lightmap table; -1: not lightmapped
  Vector4 lightmapScaleOffset{1, 1, 0, 0};  // uv * xy + zw
};

}  // namespace engine
