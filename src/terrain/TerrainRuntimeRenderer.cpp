/*
 * Builds, rebuilds and tears down the run-time data of one terrain from its baked settings.
 * InitRenderer disposes what an earlier call left, fixes the slot capacity, and then makes the
 * textures and batchers that the two switches ask for. OnFocusMove passes the focus to the tile
 * pool only while TileCacheRunning holds. Dispose stops the batchers and releases the textures but
 * keeps `rtData`, so code that uses it has to check more than the pointer.
 */
#include "terrain/TerrainRuntimeRenderer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/builtin_properties.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "terrain/TerrainMeshRenderManager.h"
#include "terrain/TerrainTileUpdateExtension.h"

using engine::Log;

void TerrainRuntimeRenderer::awake() {
  auto* meshRenderer = getComponent<engine::MeshRenderer>();
  if (!meshRenderer) meshRenderer = gameObject()->addComponent<engine::MeshRenderer>();
  meshRenderer->lightmapIndex = 0;
}

void TerrainRuntimeRenderer::start() {
  // awake set this index to 0, so a value assigned between awake and start becomes the offset. An
  // index of 3 here and a baked lightmapIndex of 2 select table entry 5 in BindLightmap.
  if (auto* meshRenderer = getComponent<engine::MeshRenderer>())
    bindTerrainInfo.lightmapIndexOffset = meshRenderer->lightmapIndex;
  InitRenderer();
}

void TerrainRuntimeRenderer::onDestroy() {
  Dispose();
  // Without a manager there is nothing to leave; making one now would only add work.
  if (TerrainMeshRenderManager::instance) TerrainMeshRenderManager::instance->RemoveRenderer(this);
}

void TerrainRuntimeRenderer::InitRenderer() {
  TerrainMeshRenderManager::GetManager().AddRenderer(this);
  // One empty setting per grass layer. The max turns a negative layerCount into 0, which would
  // otherwise become a huge unsigned size.
  binDetailSettings.layer_detailSetting.assign(std::max(0, bindDetailsInfo.layerCount),
                                               std::nullopt);
  if (rtData) {
    // The tile batcher still points to the old pool and is subscribed to its OnTileUpdate, so it
    // has to leave before the assignment to `rtData` below destroys that pool.
    if (rtData->tileBatcher) rtData->tileBatcher->Dispose();
    if (rtData->detailBatcher) rtData->detailBatcher->Dispose();
    // The caches go with the data they belong to.
    ReleaseTextures();
  }
  // The pool, the caches and the batcher's tables all use this capacity until
  // the next InitRenderer.
  TileSettings used = bindTileSettings;
  // A setting of 100 becomes 63 and one of -5 becomes 0. Only the copy is changed;
  // `bindTileSettings` keeps the value it was given.
  used.tileTexCount = std::clamp(bindTileSettings.tileTexCount, 0, kMaxTileTexCount);
  if (used.tileTexCount != bindTileSettings.tileTexCount)
    Log::warning("TerrainRuntimeRenderer: tileTexCount " +
                 std::to_string(bindTileSettings.tileTexCount) + " is outside 0 … " +
                 std::to_string(kMaxTileTexCount) + "; " + std::to_string(used.tileTexCount) +
                 " tile texture slots are used");
  // Settings set by game code are held to the budget baked sets are: above it no cache is made
  // and tiles are not drawn until the next InitRenderer.
  const bool cacheFits =
      used.tileTexResolution >= 1 &&
      TileCacheTexels(used.tileTexCount, used.tileTexResolution) <= kMaxTileCacheTexels;
  if (Tile_Batch_Enable && !cacheFits)
    Log::error("TerrainRuntimeRenderer: " +
               (used.tileTexResolution < 1
                    ? "tileTexResolution " + std::to_string(used.tileTexResolution) + " is below 1"
                    : TileCacheRefusal(used.tileTexCount, used.tileTexResolution)) +
               "; tiles are not drawn");
  rtData = std::make_unique<RuntimeData>(used);
  // With tiles off or the cache refused, `tileBatcher` stays null. TileCacheRunning is then false,
  // which holds back both focus updates and texture generation while grass can still be drawn.
  if (Tile_Batch_Enable && cacheFits) {
    BindLightmap();
    CreateTextures();
    rtData->tileBatcher = std::make_unique<TerrainTileBatcher>();
    rtData->tileBatcher->InitBatcher(this);
  }
  if (Detail_Batch_Enable) {
    rtData->detailBatcher = std::make_unique<TerrainDetailBatcher>();
    rtData->detailBatcher->InitBatcher(this);
  }
  isInit = true;
}

void TerrainRuntimeRenderer::BindLightmap() {
  const engine::MaterialPtr& material = bindTilesInfo.TileRenderMat;
  if (!material) {
    Log::error("TerrainRuntimeRenderer: no tile material to bind the lightmap to");
    return;
  }
  const auto& table = engine::LightmapSettings::lightmaps();
  // Added in 64 bits, so two large ints cannot overflow into an index that passes the range check.
  const int64_t index =
      int64_t(bindTerrainInfo.lightmapIndexOffset) + bindTerrainInfo.lightmapIndex;
  const engine::BuiltinProperties& ids = engine::BuiltinProperties::get();
  const int textures[] = {ids.lightmapTexture, ids.lightmapDirTexture, ids.shadowMaskTexture};
  if (index < 0 || index >= int64_t(table.size())) {
    Log::error("TerrainRuntimeRenderer: lightmap entry " + std::to_string(index) +
               " is outside the table of " + std::to_string(table.size()) +
               " entries; tiles are drawn without a lightmap");
    // A lightmap bound by an earlier InitRenderer no longer applies.
    for (int id : textures)
      if (material->hasProperty(id)) material->setTexture(id, nullptr);
    material->disableKeyword("LIGHTMAP_ON");
    return;
  }
  const engine::LightmapData& entry = table[size_t(index)];
  material->setTexture(ids.lightmapTexture, entry.lightmapColor);
  material->setTexture(ids.lightmapDirTexture, entry.lightmapDir);
  material->setTexture(ids.shadowMaskTexture, entry.shadowMask);
  material->enableKeyword("LIGHTMAP_ON");
}

void TerrainRuntimeRenderer::CreateTextures() {
  if (!rtData) return;
  TileSettings shape = bindTileSettings;
  // The slice count follows the pool and not the current setting, which may be out of range or
  // changed since InitRenderer. One extra slice for the whole terrain is drawn at index 0, ahead
  // of the pool's slots.
  shape.tileTexCount = rtData->inuseTilePool.capacity;
  const engine::RenderTextureDescriptor d = RuntimeData::TileArrayDescriptor(shape);
  rtData->tileAlbedos = std::make_shared<engine::RenderTexture>(d);
  rtData->tileAlbedos->name = "Terrain Tile Albedos";
  rtData->tileAlbedos->create();
  rtData->tileNormals = std::make_shared<engine::RenderTexture>(d);
  rtData->tileNormals->name = "Terrain Tile Normals";
  rtData->tileNormals->create();
}

void TerrainRuntimeRenderer::ReleaseTextures() {
  if (!rtData) return;
  if (rtData->tileAlbedos) rtData->tileAlbedos->release();
  if (rtData->tileNormals) rtData->tileNormals->release();
}

// Can be called more than once, and before InitRenderer has run. InitRenderer sizes the cleared
// layer settings anew.
void TerrainRuntimeRenderer::Dispose() {
  binDetailSettings.layer_detailSetting.clear();
  if (rtData) {
    if (rtData->tileBatcher) rtData->tileBatcher->Dispose();
    if (rtData->detailBatcher) rtData->detailBatcher->Dispose();
  }
  ReleaseTextures();
}

// `rtData` and its batcher outlive Dispose, so the state of the textures has to be tested as well
// as the pointers.
bool TerrainRuntimeRenderer::TileCacheRunning() const {
  return rtData && rtData->tileBatcher && rtData->tileAlbedos && rtData->tileAlbedos->isCreated() &&
         rtData->tileNormals && rtData->tileNormals->isCreated();
}

void TerrainRuntimeRenderer::OnFocusMove(glm::vec3 pos) {
  // Stored even when no cache runs, so `focusPos` is up to date whatever the switches say.
  focusPos = pos;
  if (Tile_Batch_Enable && TileCacheRunning())
    TerrainTileUpdateExtension::CalcTilesInclude(*this, {pos.x, pos.z});
}

void TerrainRuntimeRenderer::TestDetailInfo() {
  if (!gameObject()) return;
  const DetailsInfo& d = bindDetailsInfo;
  // Takes the smaller of the declared layer count and the baked list's length, so neither a
  // negative count nor a short list leads to a read past the end.
  const int layers =
      std::min<int>(std::max(0, d.layerCount), int(d.layer_detailInstanceInfo.size()));
  int badPatches = 0;
  for (int layer = 0; layer < layers; ++layer) {
    const TileDetailInstanceBatchInfo& info = d.layer_detailInstanceInfo[layer];
    for (size_t patch = 0; patch < info.instanceCount.size(); ++patch) {
      const int64_t count = info.instanceCount[patch];
      // An empty patch is normal and is not counted as bad, even when it has no start index.
      if (count == 0) continue;
      // A missing start index becomes -1, which the range check below rejects.
      const int64_t first = patch < info.startIndex.size() ? info.startIndex[patch] : -1;
      // With 100 instances, a run of 20 from 90 ends at 110 and is skipped whole; a run of 10 from
      // 90 ends exactly at 100 and is kept.
      if (count < 0 || first < 0 || first + count > int64_t(d.allDetailPos.size())) {
        ++badPatches;
        continue;
      }
      for (int64_t i = first; i < first + count; ++i) {
        const std::string name =
            std::to_string(layer) + "  Tile:" + std::to_string(patch) + "  " + std::to_string(i);
        engine::GameObject* go = engine::GameObject::create(name, transform());
        const glm::vec4& p = d.allDetailPos[size_t(i)];
        go->transform()->setLocalPosition({p.x, p.y, p.z});
      }
    }
  }
  if (badPatches > 0)
    Log::error("TerrainRuntimeRenderer: " + std::to_string(badPatches) +
               " grass patch(es) lie outside the instance list and were left out");
}
