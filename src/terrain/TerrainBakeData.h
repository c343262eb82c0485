#pragma once
// A baked terrain data set as stored in its file (docs/terrain.md): plain
// values only, no engine objects. Meshes, textures and materials are listed
// once and referred to by their index in the set (-1: none).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TerrainBakeData {
  static constexpr uint32_t kVersion = 1;

  struct Texture {
    std::string name;
    int width = 0;
    int height = 0;
    bool bilinear = true;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, row 0 at the top
  };

  struct Property {
    enum class Kind : uint8_t { Float = 0, Vector = 1, Texture = 2 };
    std::string name;
    Kind kind = Kind::Float;
    std::array<float, 4> value{0, 0, 0, 0};  // Float: x; Vector: x, y, z, w
    int texture = -1;                        // Texture: index into textures
  };

  struct Material {
    std::string shader;  // the shader's declared name
    std::vector<Property> properties;
    std::vector<std::string> keywords;
  };

  struct Mesh {
    std::string name;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;  // empty or one per position
    std::vector<std::array<float, 2>> uvs;      // empty or one per position
    std::vector<std::array<float, 2>> uv2s;     // lightmap coordinates; empty or one per position
    std::vector<uint16_t> indices;              // triangle list
  };

  struct LayerSettings {
    bool visible = true;
    float distance = 250;
    bool shadowCaster = false;
    uint32_t layer = 0;
    float density = 1;
  };

  struct Layer {
    int mesh = -1;
    int material = -1;
    int instanceCount = 0;  // LayerInstanceCount
    int startIndex = 0;     // LayerStartIndex
    // Per patch, patchCount.x * patchCount.y entries each.
    std::vector<int32_t> patchInstanceCount;
    std::vector<int32_t> patchStartIndex;
    std::vector<std::array<float, 3>> patchSize;
    std::vector<std::array<float, 3>> patchCenter;
    LayerSettings settings;
  };

  // Terrain placement and lightmap.
  uint32_t seed = 0;
  std::array<float, 2> startPos{0, 0};
  std::array<float, 2> terrainSize{0, 0};
  int tileSize = 0;  // n: n * n tiles
  int lightmapIndex = 0;
  std::array<float, 4> lightmapScaleOffset{1, 1, 0, 0};
  int lightmapColor = -1;  // texture indices of the lightmap entry
  int lightmapDir = -1;
  int shadowMask = -1;

  // Tile settings.
  int tileTexCount = 9;
  int tileTexResolution = 512;
  float lodSwitchDistance = 20;
  bool tileShadowCaster = false;
  uint32_t tileLayer = 0;
  bool tilesVisible = true;

  // Grass settings.
  float globalDensity = 1;
  bool detailsVisible = true;

  std::vector<Texture> textures;
  std::vector<Material> materials;
  std::vector<Mesh> meshes;

  // Tiles: n * n mesh indices each, by tile index.
  std::vector<int32_t> tileMeshes;
  std::vector<int32_t> tileLodMeshes;
  int tileTexGenMaterial = -1;
  int tileRenderMaterial = -1;

  // Grass.
  std::array<int32_t, 2> patchCount{0, 0};
  std::array<float, 2> patchSize{0, 0};
  std::vector<std::array<float, 4>> allDetailPos;
  std::vector<Layer> layers;
};
