#pragma once
// The engine options of a run that draws on the GPU: rendering on and a screen of
// width x height. The picture demos, the GPU benches and the render tests all start so.
#include "engine/core/engine.h"

namespace player {

inline engine::EngineOptions gpuEngineOptions(int width, int height,
                                              engine::EngineOptions options = {}) {
  options.render = true;
  options.device.screenWidth = width;
  options.device.screenHeight = height;
  return options;
}

}  // namespace player
