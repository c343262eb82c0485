#pragma once
#include <cstdint>
#include <string>

// One quality entry of "Quality.json".
struct QualityInfo {
  std::string mQualityName;
  int32_t mQualityType = 0;  // the tier it describes and the engine quality level it applies
  int32_t mAnti_Aliasing = 0;
  int32_t mBloom = 0;
  int32_t mTonemapping = 0;
  int32_t mVignette = 0;
  int32_t mIONum = 0;  // handed to the game's logic
};

struct GameQualityLevel {
  static constexpr int32_t Low = 0;
  static constexpr int32_t Mid = 1;
  static constexpr int32_t High = 2;
};
