#pragma once
// How one grass layer is drawn.
#include <cstdint>

struct DetailPerLayerSettings {
  bool visible = true;
  float distance = 250;        // radius around the camera (x and z) inside which patches count
  bool bShadowCaster = false;  // the layer takes part in light views
  uint32_t layer = 0;          // read as a layer number, as for tiles
  float layer_Density = 1;     // fraction of the layer's instances drawn, before the global density
};
