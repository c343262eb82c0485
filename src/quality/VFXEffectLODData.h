#pragma once
// A data asset: the effects whose detail levels the game's logic swaps.
#include <vector>

#include "quality/VFXEffectPathData.h"

struct VFXEffectLODData {
  std::vector<VFXEffectPathData> EffectPathList;  // empty when created
};
