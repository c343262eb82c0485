#pragma once
// Lights. Only directional lights shine here: the first enabled one on an
// active object is the main light, published to shaders as "_MainLightDirection"
// (towards the light, w 0) and "_MainLightColor" (colour times intensity).
// Lightmaps: the engine's table of baked textures that renderers index.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace engine {

enum class LightType { Directional };

class Light : public Component {
 public:
  ~Light() override;
  LightType type = LightType::Directional;
  Color color{1, 1, 1, 1};
  float intensity = 1;
  // Batches cast shadows from this light: one light view per camera render,
  // with `shadowCascades` (1 to 4) slices of the camera's shadow range.
  bool shadows = false;
  int shadowCascades = 1;
  // The main light (null: none).
  static Light* main();

 protected:
  void onEnable() override;
  void onDisable() override;
};

// One baked entry: colour, dominant direction and shadow mask (each may be null).
struct LightmapData {
  TexturePtr lightmapColor;
  TexturePtr lightmapDir;
  TexturePtr shadowMask;
};

// The current engine's lightmaps. A renderer with lightmapIndex i in range draws
// with LIGHTMAP_ON, "_LightmapTex" (and "_LightmapDirTex", "_ShadowMaskTex") of
// entry i and "_LightmapST" = its lightmapScaleOffset (uv2 * xy + zw).
class LightmapSettings {
 public:
  static std::vector<LightmapData>& lightmaps();
};

}  // namespace engine
