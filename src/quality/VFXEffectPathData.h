#pragma once
// One effect and the paths of its detail-level variants.
#include <string>
#include <vector>

struct VFXEffectPathData {
  std::string EffectPath;
  std::vector<std::string> EffectLODPath;
};
