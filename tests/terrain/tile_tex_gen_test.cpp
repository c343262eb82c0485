// The tile texture generation shader of baked terrains: the colour and the
// slope of the terrain range it is asked for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/engine.h"
#include "engine/render/device.h"
#include "engine/render/draw.h"
#include "engine/render/texture.h"
#include "player/demos/gpu_engine.h"
#include "terrain/RenderHelper.h"
#include "terrain/TerrainShaders.h"

namespace {

using namespace engine;

// A 4 x 2 map, point-sampled: a colour per quarter of the terrain, heights rising evenly
// along x from 0 to the highest. Row 0 is the far edge (terrain v 1).
TexturePtr quarterMap() {
  auto map = std::make_shared<Texture2D>(4, 2);
  for (int x = 0; x < 4; ++x) {
    const uint8_t height = uint8_t(85 * x);
    map->setPixel(x, 0, x < 2 ? Rgba32{0, 0, 255, height} : Rgba32{255, 255, 255, height});
    map->setPixel(x, 1, x < 2 ? Rgba32{255, 0, 0, height} : Rgba32{0, 255, 0, height});
  }
  map->filterMode = FilterMode::Point;
  return map;
}

TEST(TileTexGenShader, WritesTheColourAndSlopeOfTheRangeAsked) {
  Engine e(player::gpuEngineOptions(8, 8));
  RegisterTerrainShaders();
  auto material = Material::create(Shader::find("Terrain/TileTexGen"));
  ASSERT_TRUE(material->shader()->isSupported());
  material->setTexture("_TerrainMap", quarterMap());
  material->setFloat("_TerrainHeight", 10);
  material->setVector(Shader::propertyToID("_TerrainSize"), {20, 20, 2, 0});
  auto target = std::make_shared<RenderTexture>(8, 8);
  MeshPtr triangle = RenderHelper::fullscreenMesh_SingleTriangle();

  struct Case {
    Vector4 range;  // "_TexRange_ST"
    int r, g, b;    // the map's colour there
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 0}, 0, 255, 0},  // tile (1, 0) of 2 x 2: near right
      {{0.5f, 0.5f, 0, 0.5f}, 0, 0, 255},  // tile (0, 1): far left
      {{0.5f, 0.5f, 0.5f, 0.5f}, 255, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range.z << ", " << c.range.w);
    Shader::setGlobalVector(RenderHelper::s_TileRangeST, c.range);
    ASSERT_TRUE(setRenderTarget(target));
    drawMesh(*triangle, 0, Matrix4x4::identity(), *material, 0);
    const Rgba32 albedo = target->readPixels().at(4, 4);
    // The grain changes the colour by at most 14 %.
    EXPECT_NEAR(albedo.r, c.r, c.r * 0.15 + 1);
    EXPECT_NEAR(albedo.g, c.g, c.g * 0.15 + 1);
    EXPECT_NEAR(albedo.b, c.b, c.b * 0.15 + 1);
  }

  // Rising by 10 over the 20-metre terrain, slope 2/3 along x where both neighbouring
  // texels are inside (column 2, the left of the tile): normal (-0.555, 0.832, 0), packed
  // 0.5 + 0.5 n.
  Shader::setGlobalVector(RenderHelper::s_TileRangeST, {0.5f, 0.5f, 0.5f, 0});
  ASSERT_TRUE(setRenderTarget(target));
  drawMesh(*triangle, 0, Matrix4x4::identity(), *material, 1);
  const Rgba32 nsm = target->readPixels().at(1, 4);
  EXPECT_NEAR(nsm.r, 0.5 * (1 - 0.5547) * 255, 3) << "x: downhill is -x";
  EXPECT_NEAR(nsm.g, 128, 2) << "z: level";
  EXPECT_NEAR(nsm.b, 0.12 * 255, 2) << "smoothness of bare ground";
  EXPECT_EQ(nsm.a, 0) << "metallic";
  EXPECT_EQ(RenderDevice::get().errorCount(), 0);
}

}  // namespace
