// Baked terrain data sets: the file's round trip, the loader filling a
// renderer, refusals of damaged files, and the bake tool's output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/io/files.h"
#include "engine/render/light.h"
#include "terrain/TerrainBakeFile.h"
#include "terrain/TerrainDataLoader.h"
#include "terrain/TerrainRuntimeRenderer.h"

namespace {

using namespace engine;
using Data = TerrainBakeData;

constexpr const char* kShader = "Test/TerrainData";

// Gives the loader a shader to find under the name that smallSet's materials carry. Only the
// loader fixture calls it; the file tests use the same name without registering it, since reading
// a set does not look shaders up.
void registerTestShader() {
  Shader::addFiles(
      {{"terrain_data_test.shader", std::string("shader ") + kShader +
                                        "\npass\nglsl\n#ifdef VERTEX\nvoid main() { "
                                        "gl_Position = vec4(a_Position, 1.0); }\n#endif\n"
                                        "#ifdef FRAGMENT\nout vec4 o;\nvoid main() { o = "
                                        "vec4(1.0); }\n#endif\nendglsl\n"}});
}

// The third corner is raised to y = 1, which gives the mesh a height to measure: its bounds have a
// Y extent of 0.5. The x offset makes each mesh recognisable by its first vertex.
Data::Mesh triangle(float x, float z) {
  Data::Mesh m;
  m.name = "tri";
  m.positions = {{x, 0, z}, {x + 1, 0, z}, {x + 1, 1, z + 1}};
  m.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  m.uvs = {{0, 0}, {1, 0}, {1, 1}};
  m.indices = {0, 1, 2};
  return m;
}

// 2 x 2 tiles of one triangle each (tile 3 has no lower-detail mesh), one texture,
// two materials, 2 x 1 patches with one grass layer of three instances.
Data smallSet() {
  Data d;
  d.seed = 42;
  d.startPos = {-4, -4};
  d.terrainSize = {8, 8};
  d.tileSize = 2;
  // Not zero on purpose: the loader then has to grow an empty lightmap table to two entries and
  // fill the second one.
  d.lightmapIndex = 1;
  d.lightmapScaleOffset = {1, 1, 0, 0};
  Data::Texture t;
  t.name = "map";
  t.width = 2;
  t.height = 1;
  // Four bytes per pixel: 2 x 1 pixels need exactly these 8.
  t.rgba = {10, 20, 30, 40, 50, 60, 70, 80};
  d.textures = {t};
  // An index into textures. The _Map property below names the same entry, so the lightmap and the
  // material must end up sharing one texture object.
  d.lightmapColor = 0;
  Data::Material m;
  m.shader = kShader;
  Data::Property tint;
  tint.name = "_Tint";
  tint.kind = Data::Property::Kind::Vector;
  tint.value = {0.5f, 0.25f, 1, 1};
  Data::Property map;
  map.name = "_Map";
  map.kind = Data::Property::Kind::Texture;
  map.texture = 0;
  // The kind stays at its default here, and the loader test reads the property back as the float 2
  // from the first component.
  Data::Property count;
  count.name = "_Count";
  count.value = {2, 0, 0, 0};
  m.properties = {tint, map, count};
  m.keywords = {"SOME_KEYWORD"};
  // Two equal materials, yet separate entries: the loader has to make two material objects and not
  // merge them.
  d.materials = {m, m};
  for (int i = 0; i < 4; ++i) d.meshes.push_back(triangle(float(i), 0));
  d.meshes.push_back(triangle(0, 5));
  d.tileMeshes = {0, 1, 2, 3};
  // Tiles 0 to 2 share mesh 1, which is also tile 1's full mesh, so the loader's reuse of mesh
  // objects shows. A -1 stands for no mesh and becomes a null pointer.
  d.tileLodMeshes = {1, 1, 1, -1};
  d.tileTexGenMaterial = 0;
  d.tileRenderMaterial = 1;
  // The cache has one slice more than this count: 10 slices of 64 x 64 are 40960 texels, far below
  // the budget.
  d.tileTexCount = 9;
  d.tileTexResolution = 64;
  d.patchCount = {2, 1};
  d.patchSize = {4, 8};
  // Patches are 4 wide and start at x = -4, so the first two instances (x = -3 and -2) lie in
  // patch 0 and the third (x = 1) in patch 1.
  d.allDetailPos = {{-3, 0, -3, 1}, {-2, 0, -3, 1}, {1, 0, 1, 1.5f}};
  Data::Layer l;
  l.mesh = 4;
  l.material = 1;
  l.instanceCount = 3;
  l.startIndex = 0;
  // Counts and starts must describe runs inside the layer that add up to its instanceCount: patch
  // 0 holds instances 0 and 1, patch 1 holds instance 2, and 2 + 1 = 3. Several damage cases break
  // one of these relations.
  l.patchInstanceCount = {2, 1};
  l.patchStartIndex = {0, 2};
  l.patchSize = {{1, 1, 1}, {1, 1, 1}};
  l.patchCenter = {{-2.5f, 0.5f, -3}, {1, 0.5f, 1}};
  l.settings.distance = 30;
  l.settings.density = 0.5f;
  d.layers = {l};
  return d;
}

bool read(const std::vector<uint8_t>& bytes, Data& out, std::string& error) {
  return TerrainBakeFile::Read(bytes, out, error);
}

// Overwrites four bytes in place, lowest byte first, so 60 becomes 60, 0, 0, 0. The vector does
// not grow, so at + 4 must not pass its end.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Offset of a section's tag in a written file.
size_t sectionAt(const std::vector<uint8_t>& b, const char* tag) {
  // The first section follows the 8-byte file header, whose second half is the version. A section
  // is a 4-byte tag, a 4-byte length and then that many bytes of content.
  size_t p = 8;
  while (p + 8 <= b.size()) {
    if (std::string(b.begin() + p, b.begin() + p + 4) == tag) return p;
    // The length does not count the tag and itself, hence the extra 8: a section at 8 with 20
    // bytes of content puts the next tag at 36.
    p += 8 + (b[p + 4] | b[p + 5] << 8 | b[p + 6] << 16 | size_t(b[p + 7]) << 24);
  }
  return std::string::npos;
}

TEST(TerrainBakeFile, ReadsBackWhatItWrote) {
  const Data d = smallSet();
  const auto bytes = TerrainBakeFile::Write(d);
  Data back;
  std::string error;
  ASSERT_TRUE(read(bytes, back, error)) << error;
  // Comparing the second writing with the first covers each field that the format stores without a
  // comparison of Data. A value that both Write and Read dropped would still pass, so a few fields
  // are also checked by value.
  EXPECT_EQ(TerrainBakeFile::Write(back), bytes);
  EXPECT_EQ(back.seed, 42u);
  EXPECT_EQ(back.tileLodMeshes, (std::vector<int32_t>{1, 1, 1, -1}));
  EXPECT_EQ(back.materials[0].properties[1].texture, 0);
  EXPECT_EQ(back.layers[0].patchStartIndex, (std::vector<int32_t>{0, 2}));
  EXPECT_FLOAT_EQ(back.allDetailPos[2][3], 1.5f);
}

// Each case damages a sound set (its values, or the written bytes) and names what the
// refusal must say.
struct Damage {
  const char* name;
  // Runs before writing, so the file is well formed around a bad value. Null when the case has no
  // such step.
  std::function<void(Data&)> values;
  // Runs on the finished bytes, for damage that no Data could express, such as a cut or a wrong
  // tag.
  std::function<void(std::vector<uint8_t>&)> bytes;
  // A part of the message is enough; the test searches for it in the whole error.
  const char* says;
};

TEST(TerrainBakeFile, RefusesDamagedFilesSayingWhy) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The limits are tried close to their edge where that is cheap: a tileSize of 46 means 46 * 46 =
  // 2116 tiles against 2048, while 45 would give 2025. That set still lists only four tiles, so
  // the limit has to be reported before the list's length.
  const std::vector<Damage> cases = {
      {"empty file", nullptr, [](auto& b) { b.clear(); }, "not a terrain data set"},
      {"other magic", nullptr, [](auto& b) { b[0] = 'X'; }, "not a terrain data set"},
      {"newer version", nullptr, [](auto& b) { putU32(b, 4, 2); }, "version 2"},
      {"cut in the header of a section", nullptr,
       [](auto& b) { b.resize(sectionAt(b, "TILE") + 3); }, "before section \"TILE\""},
      {"cut inside the last section", nullptr, [](auto& b) { b.resize(b.size() - 5); },
       "runs past the end"},
      {"bytes after the end", nullptr, [](auto& b) { b.push_back(0); }, "after the last section"},
      {"sections swapped", nullptr,
       [](auto& b) { std::copy_n("MATZ", 4, b.begin() + sectionAt(b, "MATS")); },
       "section \"MATS\" expected"},
      {"section longer than its content", nullptr,
       [](auto& b) {
         size_t at = sectionAt(b, "SETT");
         // Only the length field changes and no bytes are added, so the section now claims the
         // start of what follows it. The reader has to notice that its fields end before the
         // claimed length does.
         putU32(b, at + 4, 36);
       },
       "left over"},
      {"texture count far beyond the file", nullptr,
       [](auto& b) { putU32(b, sectionAt(b, "TEXS") + 8, 60); },
       "texture count: 60 entries do not fit"},
      {"huge texture", [](Data& d) { d.textures[0].width = 100000; }, nullptr, "is outside 1"},
      {"texture short of its pixels", [](Data& d) { d.textures[0].rgba.resize(4); }, nullptr,
       "section \"TEXS\""},
      {"no tiles", [](Data& d) { d.tileSize = 0; }, nullptr, "tile count 0"},
      {"more tiles than the table holds", [](Data& d) { d.tileSize = 46; }, nullptr,
       "more than 2048"},
      {"tile list shorter than n * n",
       [](Data& d) {
         // Both lists shrink together and still agree with each other, which leaves 3 entries
         // against 2 * 2 = 4 tiles as the only mismatch.
         d.tileMeshes.pop_back();
         d.tileLodMeshes.pop_back();
       },
       nullptr, "3 tiles listed, the terrain has 4"},
      {"tile mesh out of range", [](Data& d) { d.tileMeshes[2] = 9; }, nullptr, "tile 2 mesh 9"},
      {"missing tile material", [](Data& d) { d.tileRenderMaterial = -1; }, nullptr,
       "tile material -1"},
      {"index outside the mesh", [](Data& d) { d.meshes[1].indices[2] = 3; }, nullptr,
       "mesh 1: index 3 outside its 3 vertices"},
      {"no whole triangles", [](Data& d) { d.meshes[0].indices.pop_back(); }, nullptr,
       "no whole triangles"},
      {"normals for some vertices", [](Data& d) { d.meshes[0].normals.pop_back(); }, nullptr,
       "MESH"},
      {"NaN position", [&](Data& d) { d.meshes[0].positions[1][1] = nan; }, nullptr,
       "mesh 0 position is not a finite number"},
      {"zero terrain size", [](Data& d) { d.terrainSize[0] = 0; }, nullptr,
       "terrain size is not positive"},
      {"infinite grass position", [](Data& d) { d.allDetailPos[1][0] = INFINITY; }, nullptr,
       "instance position is not a finite number"},
      {"tile texture count above 63", [](Data& d) { d.tileTexCount = 64; }, nullptr,
       "tile texture count"},
      // Each within its own range, together gigabytes of tile textures.
      {"63 slots of 2048 texels", [](Data& d) { d.tileTexCount = 63, d.tileTexResolution = 2048; },
       nullptr,
       "a tile texture cache of 64 slices of 2048 x 2048 texels is 268435456 texels, above its "
       "budget of 16777216"},
      {"4 slots of 2048 texels", [](Data& d) { d.tileTexCount = 4, d.tileTexResolution = 2048; },
       nullptr, "5 slices of 2048 x 2048"},
      {"9 slots one texel past the budget",
       [](Data& d) { d.tileTexCount = 9, d.tileTexResolution = 1296; }, nullptr,
       "10 slices of 1296 x 1296"},
      {"negative density", [](Data& d) { d.layers[0].settings.density = -1; }, nullptr,
       "layer 0 density"},
      {"zero patch size", [](Data& d) { d.patchSize[1] = 0; }, nullptr,
       "patch size is not positive"},
      {"patch arrays short of the grid",
       [](Data& d) {
         // All four arrays lose their entry for patch 1, so they stay equally long and the grid's
         // count of 2 x 1 is what they fail.
         auto& l = d.layers[0];
         l.patchInstanceCount.pop_back(), l.patchStartIndex.pop_back(), l.patchSize.pop_back(),
             l.patchCenter.pop_back();
       },
       nullptr, "1 patch entries, the grid has 2"},
      {"patch run past the instances", [](Data& d) { d.layers[0].patchStartIndex[1] = 3; }, nullptr,
       "patch 1: instances 3 + 1"},
      {"negative patch count", [](Data& d) { d.layers[0].patchInstanceCount[0] = -2; }, nullptr,
       "patch 0: instances 0 + -2"},
      {"layer past the instances", [](Data& d) { d.layers[0].instanceCount = 4; }, nullptr,
       "instances 0 + 4 are outside the 3"},
      {"patches not adding up to the layer",
       [](Data& d) {
         // The extra instance keeps the layer's range 0 + 4 inside the position list. Only the sum
         // of the patches, 2 + 1 = 3, then disagrees with the layer.
         d.allDetailPos.push_back({0, 0, 0, 1});
         d.layers[0].instanceCount = 4;
       },
       nullptr, "hold 3 instances, the layer 4"},
      {"lightmap texture out of range", [](Data& d) { d.lightmapColor = 1; }, nullptr,
       "lightmap colour texture 1"},
      {"property naming a missing texture",
       [](Data& d) { d.materials[0].properties[1].texture = 5; }, nullptr, "\"_Map\" texture 5"},
      {"control character in a name", [](Data& d) { d.materials[0].shader = "a\nb"; }, nullptr,
       "control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = smallSet();
    if (c.values) c.values(d);
    // Write has to take the bad values as they are: the refusal is expected from Read alone.
    auto bytes = TerrainBakeFile::Write(d);
    if (c.bytes) c.bytes(bytes);
    Data out;
    // Differs from the 42 in the set, so a reader that filled the output before finding the damage
    // would show.
    out.seed = 7;
    std::string error;
    EXPECT_FALSE(read(bytes, out, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(out.seed, 7u) << "a refused file leaves the output as it was";
  }
}

TEST(TerrainBakeFile, TileCachesUpToTheBudgetAreTaken) {
  // With one slice added to the count, the first three pairs meet the budget of 16777216 texels
  // exactly, for example 64 * 512 * 512. The fourth takes 10 * 1295 * 1295 = 16770250, where 1296
  // would give 16796160 and be refused. A count of 0 still needs one slice.
  for (auto [count, resolution] : {std::pair{63, 512}, std::pair{15, 1024}, std::pair{3, 2048},
                                   std::pair{9, 1295}, std::pair{0, 2048}}) {
    Data d = smallSet();
    d.tileTexCount = count;
    d.tileTexResolution = resolution;
    Data out;
    std::string error;
    EXPECT_TRUE(read(TerrainBakeFile::Write(d), out, error)) << count << " x " << resolution;
  }
}

TEST(TerrainBakeFile, RefusesEveryCutOfASoundFile) {
  const auto bytes = TerrainBakeFile::Write(smallSet());
  // Stops one byte short of the full size, since the uncut file is sound. The cuts fall in the
  // header, in tags, in lengths and in content alike.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    Data out;
    std::string error;
    ASSERT_FALSE(read(cut, out, error)) << "cut at " << n;
    ASSERT_FALSE(error.empty());
  }
}

// Gives each loader test its own engine and an unfilled renderer. The engine is a member and so
// exists before SetUp registers the shader and creates the game object. No test here runs a frame,
// so what they see in the renderer comes from the loader.
class TerrainDataLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerTestShader();
    renderer = GameObject::create("Terrain")->addComponent<TerrainRuntimeRenderer>();
  }
  Engine engine;
  // Points at a component of the game object made in SetUp; the fixture does not own it and must
  // not delete it.
  TerrainRuntimeRenderer* renderer = nullptr;
};

TEST_F(TerrainDataLoaderTest, FillsTheRendererAndTheLightmapTable) {
  TerrainDataLoader::Result loaded;
  std::string error;
  ASSERT_TRUE(TerrainDataLoader::Apply(smallSet(), *renderer, loaded, error)) << error;
  const auto& info = renderer->bindTerrainInfo;
  EXPECT_EQ(info.StartPos, glm::vec2(-4, -4));
  EXPECT_EQ(info.TerrainSize, glm::vec2(8, 8));
  EXPECT_EQ(info.tileSize, 2);
  EXPECT_EQ(info.lightmapIndex, 1);
  EXPECT_EQ(renderer->bindTileSettings.tileTexResolution, 64);

  const auto& tiles = renderer->bindTilesInfo;
  ASSERT_EQ(tiles.meshes.size(), 4u);
  ASSERT_EQ(tiles.meshes_lod.size(), 4u);
  // Mesh 2 was built at x = 2, so its first vertex proves that tile 2 got its own mesh.
  EXPECT_EQ(tiles.meshes[2]->vertices()[0].x, 2);
  EXPECT_EQ(tiles.meshes_lod[0], tiles.meshes[1]) << "one mesh in the set is one mesh object";
  EXPECT_EQ(tiles.meshes_lod[3], nullptr);
  EXPECT_EQ(tiles.meshes[0]->bounds().extents.y, 0.5f);
  ASSERT_TRUE(tiles.TileRenderMat);
  EXPECT_NE(tiles.TileRenderMat, tiles.TileTexGenMat);
  EXPECT_EQ(tiles.TileRenderMat->shader()->name(), kShader);
  EXPECT_EQ(tiles.TileRenderMat->getVector(Shader::propertyToID("_Tint")),
            (Vector4{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(tiles.TileRenderMat->getFloat(Shader::propertyToID("_Count")), 2);
  EXPECT_TRUE(tiles.TileRenderMat->isKeywordEnabled("SOME_KEYWORD"));
  auto map = tiles.TileTexGenMat->getTexture(Shader::propertyToID("_Map"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->width, 2);
  EXPECT_EQ(map, loaded.textures[0]);

  const auto& details = renderer->bindDetailsInfo;
  EXPECT_EQ(details.layerCount, 1);
  EXPECT_EQ(details.patchCount, glm::ivec2(2, 1));
  ASSERT_EQ(details.allDetailPos.size(), 3u);
  EXPECT_EQ(details.allDetailPos[2], glm::vec4(1, 0, 1, 1.5f));
  // The layer and the tile render material both name entry 1, so they must share one object.
  EXPECT_EQ(details.layerMaterials[0], tiles.TileRenderMat);
  EXPECT_EQ(details.layer_detailInstanceInfo[0].center[1], glm::vec3(1, 0.5f, 1));

  const auto& table = LightmapSettings::lightmaps();
  ASSERT_EQ(table.size(), 2u) << "the entry goes to the baked index";
  EXPECT_EQ(loaded.lightmapEntry, 1);
  EXPECT_EQ(table[1].lightmapColor, loaded.textures[0]);
  EXPECT_EQ(table[1].shadowMask, nullptr);

  // ApplyLayerSettings is a separate step after Apply. The slot is made here and left empty, so
  // the values found afterwards can only come from that call.
  renderer->binDetailSettings.layer_detailSetting.assign(1, std::nullopt);
  TerrainDataLoader::ApplyLayerSettings(loaded, *renderer);
  ASSERT_TRUE(renderer->binDetailSettings.layer_detailSetting[0].has_value());
  EXPECT_EQ(renderer->binDetailSettings.layer_detailSetting[0]->distance, 30);
  EXPECT_EQ(renderer->binDetailSettings.layer_detailSetting[0]->layer_Density, 0.5f);
}

TEST_F(TerrainDataLoaderTest, RefusesAnUnknownShaderAndChangesNothing) {
  Data d = smallSet();
  // Material 0 stays valid, so the failure comes only at the second one. The loader must therefore
  // resolve every material before it touches the renderer or the lightmap table.
  d.materials[1].shader = "Test/NoSuchShader";
  TerrainDataLoader::Result loaded;
  std::string error;
  EXPECT_FALSE(TerrainDataLoader::Apply(d, *renderer, loaded, error));
  EXPECT_NE(error.find("\"Test/NoSuchShader\""), std::string::npos) << error;
  EXPECT_EQ(renderer->bindTerrainInfo.tileSize, 0);
  EXPECT_TRUE(renderer->bindTilesInfo.meshes.empty());
  EXPECT_TRUE(LightmapSettings::lightmaps().empty());
}

TEST_F(TerrainDataLoaderTest, LoadFileNamesTheFileInItsRefusal) {
  const std::string dir = KL_BINARY_DIR "/test-terrain-data";
  ASSERT_TRUE(Files::createFolders(dir));
  const std::string path = dir + "/damaged.ktrn";
  auto bytes = TerrainBakeFile::Write(smallSet());
  // Byte 4 is the lowest byte of the version, which turns 1 into 9.
  bytes[4] = 9;
  ASSERT_TRUE(Files::writeAll(path, bytes.data(), bytes.size()));
  TerrainDataLoader::Result loaded;
  std::string error;
  EXPECT_FALSE(TerrainDataLoader::LoadFile(path, *renderer, loaded, error));
  // The whole text is compared here: LoadFile puts the path in front of the reader's own reason.
  EXPECT_EQ(error, "terrain data " + path + ": version 9 is not the version 1 this build reads");
  EXPECT_FALSE(TerrainDataLoader::LoadFile(dir + "/missing.ktrn", *renderer, loaded, error));
  EXPECT_NE(error.find("missing.ktrn"), std::string::npos);
}

// The bake tool, run as a process.
std::string bake(const std::string& args, const std::string& out, int* code = nullptr) {
  const std::string command =
      KL_BINARY_DIR "/tools/terrainbake " + args + " --out " + out + " >/dev/null 2>&1";
  // system waits for the tool to end, so the output is finished before it is read. It returns a
  // wait status, from which WEXITSTATUS takes the exit code.
  const int status = std::system(command.c_str());
  if (code) *code = WEXITSTATUS(status);
  std::vector<uint8_t> bytes;
  Files::readAll(out, bytes);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TerrainBakeTool, SameSeedSameBytesAndASoundSet) {
  const std::string dir = KL_BINARY_DIR "/test-terrain-data";
  ASSERT_TRUE(Files::createFolders(dir));
  const std::string a = bake("--seed 5 --tiles 3", dir + "/a.ktrn");
  const std::string b = bake("--seed 5 --tiles 3", dir + "/b.ktrn");
  const std::string c = bake("--seed 6 --tiles 3", dir + "/c.ktrn");
  // Without this, two runs that wrote nothing would count as equal.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);

  Data d;
  std::string error;
  ASSERT_TRUE(read(std::vector<uint8_t>(a.begin(), a.end()), d, error)) << error;
  EXPECT_EQ(d.seed, 5u);
  ASSERT_EQ(d.tileSize, 3);
  ASSERT_EQ(d.tileMeshes.size(), 9u);
  for (int t = 0; t < 9; ++t) {
    SCOPED_TRACE(t);
    // Both numbers are used as indices directly, so the tool must give every tile a lower-detail
    // mesh; the -1 that the format allows would not do here.
    const auto& full = d.meshes[d.tileMeshes[t]];
    const auto& lod = d.meshes[d.tileLodMeshes[t]];
    // 17 points a side make 16 cells, and each cell takes two triangles or 6 indices. The lower
    // level has 5 points and so 4 cells a side.
    EXPECT_EQ(full.positions.size(), 17u * 17u);
    EXPECT_EQ(lod.positions.size(), 5u * 5u);
    EXPECT_EQ(full.indices.size(), 16u * 16u * 6u);
    // World space, the tile's own square; terrain UVs follow the position.
    const float tile = d.terrainSize[0] / 3;
    // Tiles are numbered row by row along x: tile 5 is column 5 % 3 = 2 and row 5 / 3 = 1, so it
    // starts at x = 2 * tile and z = tile.
    EXPECT_FLOAT_EQ(full.positions[0][0], (t % 3) * tile);
    EXPECT_FLOAT_EQ(full.positions[0][2], (t / 3) * tile);
    EXPECT_FLOAT_EQ(full.uvs.back()[0], full.positions.back()[0] / d.terrainSize[0]);
    EXPECT_FLOAT_EQ(full.uvs.back()[1], full.positions.back()[2] / d.terrainSize[1]);
    // The corners of both levels are the same points.
    EXPECT_EQ(full.positions.back(), lod.positions.back());
    // Faces point up: counter-clockwise seen from above.
    const auto& p = full.positions;
    // The check below takes the Y part of the cross product e1 x e2 for the tile's first triangle.
    // That part uses only x and z, so the heights are left at 0.
    const auto e1 = std::array<float, 3>{p[full.indices[1]][0] - p[full.indices[0]][0], 0,
                                         p[full.indices[1]][2] - p[full.indices[0]][2]};
    const auto e2 = std::array<float, 3>{p[full.indices[2]][0] - p[full.indices[0]][0], 0,
                                         p[full.indices[2]][2] - p[full.indices[0]][2]};
    EXPECT_LT(e1[2] * e2[0] - e1[0] * e2[2], 0)
        << "the winding of the engine's own up-facing plane";
  }
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_GT(d.layers[0].instanceCount, 0);
  EXPECT_GT(d.layers[1].instanceCount, 0);
  EXPECT_EQ(d.lightmapColor >= 0, true);
  // Every grass instance stands on the terrain.
  for (const auto& p : d.allDetailPos) {
    ASSERT_GE(p[0], 0);
    ASSERT_LE(p[0], d.terrainSize[0]);
    ASSERT_GT(p[3], 0);
  }

  int code = 0;
  bake("--seed 5 --tiles 0", dir + "/bad.ktrn", &code);
  EXPECT_EQ(code, 2) << "a bad option is a usage error";
  // The resolution within its range but the tool's slots past the tile cache's budget: refused
  // as an option rather than baked into a set that does not read back.
  bake("--seed 5 --tiles 1 --tile-tex-resolution 2048", dir + "/big.ktrn", &code);
  EXPECT_EQ(code, 2);
  bake("--seed 5 --tiles 1 --tile-tex-resolution 1295", dir + "/largest.ktrn", &code);
  EXPECT_EQ(code, 0) << "the largest resolution the budget takes";
  // Runs the tool as a reader and returns its exit code, which has to tell three outcomes apart: 0
  // for a sound set, 1 for a damaged one and 2 for a file that is not there.
  auto check = [](const std::string& path) {
    return WEXITSTATUS(std::system(
        (KL_BINARY_DIR "/tools/terrainbake --check " + path + " >/dev/null 2>&1").c_str()));
  };
  EXPECT_EQ(check(dir + "/a.ktrn"), 0);
  // One missing byte at the end is enough, as the last section then runs past the file.
  Files::writeAll(dir + "/cut.ktrn", a.data(), a.size() - 1);
  EXPECT_EQ(check(dir + "/cut.ktrn"), 1) << "a damaged set";
  EXPECT_EQ(check(dir + "/missing.ktrn"), 2);
}

// Every property the tool authors is a uniform of the shader its material names
// (src/terrain/shaders/): a name that drifts on either side is caught here.
TEST(TerrainBakeTool, AuthorsOnlyPropertiesItsShadersDeclare) {
  const std::string dir = KL_BINARY_DIR "/test-terrain-data";
  ASSERT_TRUE(Files::createFolders(dir));
  const std::string bytes = bake("--seed 1 --tiles 1", dir + "/contract.ktrn");
  Data d;
  std::string error;
  ASSERT_TRUE(read(std::vector<uint8_t>(bytes.begin(), bytes.end()), d, error)) << error;

  std::map<std::string, std::string> sources;  // shader name -> file text
  std::vector<Files::Entry> entries;
  ASSERT_TRUE(Files::listEntries(KL_SOURCE_DIR "/src/terrain/shaders", entries));
  for (const auto& e : entries) {
    std::string text;
    Files::readText(e.path, text);
    std::smatch m;
    // The word shader must start a line, so a mention inside a line does not count. Group 2 is the
    // name up to the next white space, and only the first match in a file is stored.
    if (std::regex_search(text, m, std::regex("(^|\\n)shader (\\S+)"))) sources[m[2]] = text;
  }
  ASSERT_EQ(d.materials.size(), 4u);
  for (const auto& material : d.materials) {
    SCOPED_TRACE(material.shader);
    // This has to come before the lookups below, because operator[] on the map would add an empty
    // text for an unknown name.
    ASSERT_TRUE(sources.count(material.shader)) << "no shader file declares it";
    // The pattern wants one type word between uniform and the name, and the closing word boundary
    // keeps _Map from matching a longer name such as _MapSize.
    for (const auto& p : material.properties)
      EXPECT_TRUE(
          std::regex_search(sources[material.shader], std::regex("uniform \\w+ " + p.name + "\\b")))
          << p.name;
  }
}

}  // namespace
