#pragma once
// The shader property names the engine itself sets, as ids, for code that
// sets the same properties on its own draws (batches, command buffers).
//
// Lightmaps (engine/render/light.h): the entry's colour, directional and
// shadow-mask textures, and the renderer's lightmap UV scale-offset. Batch
// shaders read the lightmap index as the int bits of a float4's x. A batch's
// object-to-world and world-to-object matrices are packed 3 x 4 (48 bytes).
#include "engine/render/shader.h"

namespace engine {

struct BuiltinProperties {
  int lightmapTexture = Shader::propertyToID("_LightmapTex");
  int lightmapDirTexture = Shader::propertyToID("_LightmapDirTex");
  int shadowMaskTexture = Shader::propertyToID("_ShadowMaskTex");
  int lightmapScaleOffset = Shader::propertyToID("_LightmapST");
  int lightmapIndex = Shader::propertyToID("_LightmapIndex");
  int objectToWorld = Shader::propertyToID("_BatchObjectToWorld");
  int worldToObject = Shader::propertyToID("_BatchWorldToObject");

  static const BuiltinProperties& get() {
    static const BuiltinProperties ids;
    return ids;
  }
};

}  // namespace engine
