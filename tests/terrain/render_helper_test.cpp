/*
 * Checks the helper that draws terrain tile textures: the vertices of its full-screen triangle,
 * the lifetime of the one mesh it shares, and the commands it records for a tile. The first test
 * is plain arithmetic, while the others make a rendering engine because the shared mesh is tied to
 * a live engine and its GPU conventions. The tile commands are only recorded and inspected, not
 * run.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/engine.h"
#include "engine/render/device.h"
#include "engine/render/gpu_object.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "player/demos/gpu_engine.h"
#include "terrain/RenderHelper.h"
#include "terrain/TerrainRuntimeRenderer.h"

using namespace engine;

namespace {

EngineOptions rendering() {
  return player::gpuEngineOptions(16, 16);
}

TEST(RenderHelper, TheTriangleFollowsThePlatformsDepthAndTextureRowConventions) {
  struct Case {
    bool reversedZ, uvTop;
    float z0, v0, v2;
  };
  // The corners at 3 make one triangle cover the whole -1 to 1 screen square. On its left edge y =
  // 1 is halfway up, where v is (0 + 2) / 2 = 1 for bottom-first rows and (1 - 1) / 2 = 0 for
  // top-first rows, so the visible part spans exactly 0 to 1 either way.
  const Case cases[] = {
      {false, false, -1, 0, 2},
      {true, false, 1, 0, 2},
      {false, true, -1, 1, -1},
      {true, true, 1, 1, -1},
  };
  for (const Case& c : cases) {
    auto t = RenderHelper::FullscreenTriangleVertices(c.reversedZ, c.uvTop);
    const char* which = c.reversedZ ? (c.uvTop ? "reversed, top" : "reversed, bottom")
                                    : (c.uvTop ? "forward, top" : "forward, bottom");
    EXPECT_EQ(t[0].position, glm::vec3(-1, -1, c.z0)) << which;
    EXPECT_EQ(t[1].position, glm::vec3(3, -1, c.z0)) << which;
    EXPECT_EQ(t[2].position, glm::vec3(-1, 3, c.z0)) << which;
    EXPECT_EQ(t[0].uv, glm::vec2(0, c.v0)) << which;
    EXPECT_EQ(t[1].uv, glm::vec2(2, c.v0)) << which;
    EXPECT_EQ(t[2].uv, glm::vec2(0, c.v2)) << which;
  }
}

TEST(RenderHelper, OneSharedTriangleMadeAgainForANewEngineOrPlatform) {
  // Held until the end of the test, so the old mesh's address cannot be reused and the last
  // comparison really tells two meshes apart.
  MeshPtr first;
  {
    Engine engine(rendering());
    first = RenderHelper::fullscreenMesh_SingleTriangle();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Fullscreen Single Triangle");
    EXPECT_FALSE(first->isReadable());
    EXPECT_EQ(RenderHelper::fullscreenMesh_SingleTriangle(), first);
    {
      // The depth direction is part of the vertex positions, so a mesh built for one direction
      // cannot be handed out for the other.
      GpuConventionsOverride other(!gpuInfo().usesReversedZBuffer, gpuInfo().uvStartsAtTop);
      MeshPtr flipped = RenderHelper::fullscreenMesh_SingleTriangle();
      EXPECT_NE(flipped, first);
    }
  }
  EXPECT_TRUE(first->destroyed());
  EXPECT_EQ(GpuResources::processLive(), 0);
  Engine engine(rendering());
  MeshPtr again = RenderHelper::fullscreenMesh_SingleTriangle();
  EXPECT_FALSE(again->destroyed());
  EXPECT_NE(again, first);
}

TEST(RenderHelper, RenderTileTexDrawsBothPassesIntoTheSliceOfEachCache) {
  Engine engine(rendering());
  TerrainRuntimeRenderer r;
  r.bindTilesInfo.TileTexGenMat = Material::create(nullptr);
  CommandBuffer cmd;
  RenderHelper::RenderTileTex(cmd, r, {1, 1, 0, 0}, 0);
  EXPECT_TRUE(cmd.commands().empty()) << "no run-time data: nothing";
  r.rtData = std::make_unique<RuntimeData>(r.bindTileSettings);
  RenderHelper::RenderTileTex(cmd, r, {1, 1, 0, 0}, 0);
  EXPECT_TRUE(cmd.commands().empty()) << "no caches: nothing";

  r.rtData->tileAlbedos = std::make_shared<RenderTexture>(8, 8);
  r.rtData->tileNormals = std::make_shared<RenderTexture>(8, 8);
  RenderHelper::RenderTileTex(cmd, r, {0.25f, 0.25f, 0.5f, 0.75f}, 3);
  using T = RenderCommand::Type;
  const auto& c = cmd.commands();
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].type, T::SetGlobal);
  EXPECT_EQ(c[0].propertyId, Shader::propertyToID("_TexRange_ST"));
  EXPECT_EQ(std::get<Vector4>(c[0].value), (Vector4{0.25f, 0.25f, 0.5f, 0.75f}));
  // Pass 0 fills the albedo cache and pass 1 the normal cache, so this order has to follow the
  // pass numbers.
  const RenderTexturePtr targets[] = {r.rtData->tileAlbedos, r.rtData->tileNormals};
  for (int pass = 0; pass < 2; ++pass) {
    // Command 0 sets the tile's range and each pass then adds a target and a draw: commands 1 and
    // 2 for pass 0, 3 and 4 for pass 1.
    const RenderCommand& target = c[1 + 2 * pass];
    const RenderCommand& draw = c[2 + 2 * pass];
    EXPECT_EQ(target.type, T::SetTarget) << pass;
    EXPECT_EQ(target.target.texture, targets[pass]) << pass;
    EXPECT_EQ(target.mip, 0) << pass;
    EXPECT_EQ(target.slice, 3) << pass;
    EXPECT_EQ(target.load, LoadAction::Load) << "never cleared";
    EXPECT_EQ(draw.type, T::DrawMesh) << pass;
    EXPECT_EQ(draw.mesh, RenderHelper::fullscreenMesh_SingleTriangle()) << pass;
    EXPECT_EQ(draw.material, r.bindTilesInfo.TileTexGenMat) << pass;
    EXPECT_EQ(draw.subMesh, 0) << pass;
    EXPECT_EQ(draw.pass, pass);
    EXPECT_EQ(draw.matrix, Matrix4x4::identity()) << pass;
  }
}

}  // namespace
