/*
 * Turns a baked terrain data set into live engine objects and hands them to a
 * TerrainRuntimeRenderer. LoadFile reads the bytes, lets TerrainBakeFile::Read check them and
 * passes the result to Apply, which builds textures, materials and meshes before it writes a
 * single renderer field. Parts of the set refer to each other by list index, so textures must
 * exist before materials, and both before tiles and layers are filled. Upper bounds of those
 * indices are not checked here: Apply relies on data that Read would accept. ApplyLayerSettings is
 * a separate last step that works from the Result of a load.
 */
#include "terrain/TerrainDataLoader.h"

#include "engine/io/files.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "terrain/TerrainBakeFile.h"
#include "terrain/TerrainRuntimeRenderer.h"

namespace {

using Data = TerrainBakeData;

engine::MeshPtr makeMesh(const Data::Mesh& m) {
  auto mesh = engine::Mesh::create();
  mesh->name = m.name;
  std::vector<engine::Vector3> positions, normals;
  for (const auto& p : m.positions) positions.push_back({p[0], p[1], p[2]});
  for (const auto& n : m.normals) normals.push_back({n[0], n[1], n[2]});
  std::vector<engine::Vector2> uvs, uv2s;
  for (const auto& uv : m.uvs) uvs.push_back({uv[0], uv[1]});
  for (const auto& uv : m.uv2s) uv2s.push_back({uv[0], uv[1]});
  mesh->setVertices(std::move(positions));
  // Normals and both UV sets are optional: an empty list leaves the channel unset instead of
  // setting one of length zero.
  if (!normals.empty()) mesh->setNormals(std::move(normals));
  if (!uvs.empty()) mesh->setUVs(std::move(uvs));
  if (!uv2s.empty()) mesh->setUV2s(std::move(uv2s));
  mesh->setTriangles(std::vector<uint32_t>(m.indices.begin(), m.indices.end()));
  return mesh;
}

engine::TexturePtr makeTexture(const Data::Texture& t) {
  auto texture = std::make_shared<engine::Texture2D>(t.width, t.height);
  engine::Bitmap image;
  image.width = t.width;
  image.height = t.height;
  // The set is const, so the pixels are copied and the texture does not depend on it afterwards.
  image.pixels = t.rgba;
  texture->setPixels(std::move(image));
  texture->name = t.name;
  texture->filterMode = t.bilinear ? engine::FilterMode::Bilinear : engine::FilterMode::Point;
  return texture;
}

template <class T>
T pick(const std::vector<T>& list, int index) {
  // A negative index means "none" and yields a default T, which is a null pointer for textures.
  // From zero up the index must be inside the list.
  return index >= 0 ? list[index] : T{};
}

}  // namespace

bool TerrainDataLoader::LoadFile(const std::string& path, TerrainRuntimeRenderer& renderer,
                                 Result& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (auto status = engine::Files::readAll(path, bytes); !status) {
    error = "terrain data " + path + ": " + status.message;
    return false;
  }
  TerrainBakeData data;
  // Apply runs only if Read accepted the bytes. Whichever of the two refuses has filled error, and
  // the next line puts the path in front of it.
  if (!TerrainBakeFile::Read(bytes, data, error) || !Apply(data, renderer, out, error)) {
    error = "terrain data " + path + ": " + error;
    return false;
  }
  return true;
}

bool TerrainDataLoader::Apply(const TerrainBakeData& d, TerrainRuntimeRenderer& renderer,
                              Result& out, std::string& error) {
  // Everything is made first, so that a refusal changes nothing.
  Result made;
  made.seed = d.seed;
  for (const auto& t : d.textures) made.textures.push_back(makeTexture(t));
  for (size_t i = 0; i < d.materials.size(); ++i) {
    const auto& m = d.materials[i];
    engine::Shader* shader = engine::Shader::find(m.shader);
    if (!shader) {
      error = "material " + std::to_string(i) + " names the shader \"" + m.shader +
              "\", which this program does not have";
      return false;
    }
    auto material = engine::Material::create(shader);
    for (const auto& p : m.properties) {
      const int id = engine::Shader::propertyToID(p.name);
      switch (p.kind) {
        case Data::Property::Kind::Float:
          material->setFloat(id, p.value[0]);
          break;
        case Data::Property::Kind::Vector:
          material->setVector(id, {p.value[0], p.value[1], p.value[2], p.value[3]});
          break;
        case Data::Property::Kind::Texture:
          // p.texture indexes the textures made above in the same order as in the set, so the list
          // must be complete by now. It does not go through pick, so a negative index is not
          // allowed here.
          material->setTexture(id, made.textures[p.texture]);
          break;
      }
    }
    for (const auto& k : m.keywords) material->enableKeyword(k);
    made.materials.push_back(std::move(material));
  }
  // Only a lookup list for the indices below: the meshes are not part of Result, unlike textures
  // and materials.
  std::vector<engine::MeshPtr> meshes;
  for (const auto& m : d.meshes) meshes.push_back(makeMesh(m));

  // No return false follows from here on. A new check that can refuse the set belongs above this
  // point, or the renderer would be left half changed.
  TerrainInfo& info = renderer.bindTerrainInfo;
  info.StartPos = {d.startPos[0], d.startPos[1]};
  info.TerrainSize = {d.terrainSize[0], d.terrainSize[1]};
  info.tileSize = d.tileSize;
  info.lightmapIndex = d.lightmapIndex;
  info.lightmapScaleOffset = {d.lightmapScaleOffset[0], d.lightmapScaleOffset[1],
                              d.lightmapScaleOffset[2], d.lightmapScaleOffset[3]};

  TileSettings& tiles = renderer.bindTileSettings;
  tiles.tileTexCount = d.tileTexCount;
  tiles.tileTexResolution = d.tileTexResolution;
  tiles.lodSwitchDistance = d.lodSwitchDistance;
  tiles.bShadowCaster = d.tileShadowCaster;
  tiles.layer = d.tileLayer;
  tiles.visible = d.tilesVisible;

  TilesInfo& tileData = renderer.bindTilesInfo;
  // The lists are filled by appending, so tiles of an earlier set have to go first.
  tileData.meshes.clear();
  tileData.meshes_lod.clear();
  for (int32_t m : d.tileMeshes) tileData.meshes.push_back(pick(meshes, m));
  for (int32_t m : d.tileLodMeshes) tileData.meshes_lod.push_back(pick(meshes, m));
  // These two materials are required and indexed directly, while a tile mesh may be absent and
  // goes through pick.
  tileData.TileTexGenMat = made.materials[d.tileTexGenMaterial];
  tileData.TileRenderMat = made.materials[d.tileRenderMaterial];

  renderer.binDetailSettings.globalDensity = d.globalDensity;
  renderer.binDetailSettings.visible = d.detailsVisible;

  DetailsInfo& details = renderer.bindDetailsInfo;
  // Resetting the whole struct empties its per-layer lists. Without it a second Apply would append
  // its layers after the old ones.
  details = DetailsInfo{};
  details.patchCount = {d.patchCount[0], d.patchCount[1]};
  details.patchSize = {d.patchSize[0], d.patchSize[1]};
  details.layerCount = static_cast<int>(d.layers.size());
  for (const auto& p : d.allDetailPos) details.allDetailPos.push_back({p[0], p[1], p[2], p[3]});
  for (const auto& l : d.layers) {
    details.layerMeshes.push_back(pick(meshes, l.mesh));
    details.layerMaterials.push_back(pick(made.materials, l.material));
    TileDetailInstanceBatchInfo batch;
    batch.LayerInstanceCount = l.instanceCount;
    batch.LayerStartIndex = l.startIndex;
    // The names cross over: l.instanceCount is one number for the layer, while batch.instanceCount
    // takes the array with one count per patch.
    batch.instanceCount = l.patchInstanceCount;
    batch.startIndex = l.patchStartIndex;
    for (const auto& s : l.patchSize) batch.size.push_back({s[0], s[1], s[2]});
    for (const auto& c : l.patchCenter) batch.center.push_back({c[0], c[1], c[2]});
    details.layer_detailInstanceInfo.push_back(std::move(batch));
    DetailPerLayerSettings settings;
    settings.visible = l.settings.visible;
    settings.distance = l.settings.distance;
    settings.bShadowCaster = l.settings.shadowCaster;
    settings.layer = l.settings.layer;
    settings.layer_Density = l.settings.density;
    // Pushed once per layer in layer order, since the settings are matched to layers by position.
    made.layerSettings.push_back(settings);
  }

  auto& table = engine::LightmapSettings::lightmaps();
  // Baked index 3 with a table of one entry grows it to four. Entries already there keep their
  // places, except that the one at this index is replaced.
  if (table.size() <= static_cast<size_t>(d.lightmapIndex)) table.resize(d.lightmapIndex + 1);
  table[d.lightmapIndex] = {pick(made.textures, d.lightmapColor),
                            pick(made.textures, d.lightmapDir), pick(made.textures, d.shadowMask)};
  made.lightmapEntry = d.lightmapIndex;
  // out is written only on success, so a refused set leaves the caller's earlier Result intact.
  out = std::move(made);
  return true;
}

void TerrainDataLoader::ApplyLayerSettings(const Result& loaded, TerrainRuntimeRenderer& renderer) {
  auto& entries = renderer.binDetailSettings.layer_detailSetting;
  // Replaces the whole list, so repeating the call does not add layers twice.
  entries.assign(loaded.layerSettings.begin(), loaded.layerSettings.end());
}
