/*
 * Draws terrain tiles through a batch group, with two instances per tile: one for its full mesh
 * and one for its LOD mesh. RegisterBatch records meshes and bounds, and Fill_BufferData writes
 * the shared lightmap values and the instance numbers. For each view, CullingTiles picks at most
 * one of a tile's two instances and OnPerformCulling turns each pick into a draw command.
 * Separately, the pool's OnTileUpdate event makes UpdatePerMaterialData publish which tile holds
 * which texture slot. The subscription must end before the pool is destroyed.
 */
#include "terrain/TerrainTileBatcher.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/builtin_properties.h"
#include "engine/render/shader.h"
#include "engine/render/temp_allocator.h"
#include "terrain/CullingHelper.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainTileUpdateExtension.h"

using engine::Log;
using engine::Shader;

namespace {
const int kTileInfoIndex = Shader::propertyToID("_TileInfoIndex");
}

TerrainTileBatcher::TerrainTileBatcher()
    : sp_tileUVArray(Shader::propertyToID("_TileUV_ST_Array")),
      sp_tileInfoMaps(Shader::propertyToID("_TileInfoMaps")),
      sp_tileTex_diffuse(Shader::propertyToID("_TileTex_Diffuse")),
      sp_tileTex_nsm(Shader::propertyToID("_TileTex_Normal_S_M")) {}

TerrainTileBatcher::~TerrainTileBatcher() {
  Unsubscribe();
}

// n * n, or 0 for a terrain the batcher refuses.
int TerrainTileBatcher::TileCount() const {
  // Squared in 64 bits: n = 65536 would wrap to 0 in 32 bits and look like an empty terrain
  // instead of one that is too large.
  const int64_t n = owner ? owner->bindTerrainInfo.tileSize : 0;
  return n <= 0 || n * n > kMaxTiles ? 0 : int(n * n);
}

bool TerrainTileBatcher::InitBatcher(TerrainRuntimeRenderer* renderer) {
  if (isInit) Dispose();
  owner = renderer;
  if (!owner || !owner->rtData) {
    Log::error("TerrainTileBatcher: no renderer with run-time data to draw");
    return false;
  }
  const int n = owner->bindTerrainInfo.tileSize;
  // Zero tiles is accepted and simply gives no instances. A negative side, or one whose square
  // exceeds kMaxTiles, is refused before anything is registered.
  if (n < 0 || (n > 0 && TileCount() == 0)) {
    Log::error("TerrainTileBatcher: " + std::to_string(n) + " x " + std::to_string(n) +
               " tiles do not fit the " + std::to_string(kMaxTiles) +
               " entries of \"_TileInfoMaps\"; tiles are not drawn");
    return false;
  }
  if (!IBatcher::InitBatcher()) return false;
  // Remembering the pool itself lets Unsubscribe leave the one that was joined, even if `owner`
  // has changed since.
  subscribedPool_ = &owner->rtData->inuseTilePool;
  tileUpdateToken_ = subscribedPool_->OnTileUpdate.add([this] { UpdatePerMaterialData(); });
  return true;
}

// Called from both Dispose and the destructor; clearing the pointer makes the second call do
// nothing.
void TerrainTileBatcher::Unsubscribe() {
  if (!subscribedPool_) return;
  subscribedPool_->OnTileUpdate.remove(tileUpdateToken_);
  subscribedPool_ = nullptr;
}

void TerrainTileBatcher::Dispose() {
  IBatcher::Dispose();
  Unsubscribe();
}

void TerrainTileBatcher::Fill_InstanceMetaData() {
  const engine::BuiltinProperties& ids = engine::BuiltinProperties::get();
  // Instance t is tile t's full mesh and instance tiles + t its LOD mesh. A 4 x 4 terrain has 32
  // instances: 0 to 15 full, 16 to 31 LOD.
  instanceCount = 2 * TileCount();
  batchMetaDataDescriptor.sharedMetaData = {{ids.lightmapScaleOffset, 16}, {ids.lightmapIndex, 16}};
  batchMetaDataDescriptor.instanceMetaData = {{kTileInfoIndex, 4}};
  batchMetaDataDescriptor.sharedDataCount = 2;
  batchMetaDataDescriptor.perInstanceDataCount = 1;
}

void TerrainTileBatcher::RegisterBatch() {
  const int tiles = TileCount();
  const TilesInfo& info = owner->bindTilesInfo;
  auto meshAt = [](const std::vector<engine::MeshPtr>& list, int t) {
    return size_t(t) < list.size() ? list[size_t(t)] : nullptr;
  };
  _meshIDs.assign(size_t(2 * tiles), engine::MeshId{});
  tileBounds_.assign(size_t(tiles), engine::Bounds{});
  hasMesh_.assign(size_t(tiles), 0);
  for (int t = 0; t < tiles; ++t) {
    if (engine::MeshPtr mesh = meshAt(info.meshes, t)) {
      _meshIDs[size_t(t)] = m_BatchGroup->registerMesh(mesh);
      // The full mesh's bounds serve both levels: CullingTiles uses them for visibility and for
      // the LOD distance. A tile without a full mesh is therefore skipped there, even if it has an
      // LOD mesh.
      tileBounds_[size_t(t)] = mesh->bounds();
      hasMesh_[size_t(t)] = 1;
    }
  }
  for (int t = 0; t < tiles; ++t)
    if (engine::MeshPtr mesh = meshAt(info.meshes_lod, t))
      _meshIDs[size_t(tiles + t)] = m_BatchGroup->registerMesh(mesh);
  _materialID = m_BatchGroup->registerMaterial(info.TileRenderMat);
}

void TerrainTileBatcher::Fill_BufferData() {
  const TerrainInfo& info = owner->bindTerrainInfo;
  const int A = int(KBatchBufferAlighment);
  const int lightmap = int(int64_t(info.lightmapIndexOffset) + info.lightmapIndex);
  for (int i = 0; i < batchcount; ++i) {
    // The last batch may be partly filled, so it writes only its own remaining instances.
    const int c = i == batchcount - 1 ? lastBatchInstanceCount : maxInstancePerBatch;
    WriteWindow(i, [&](WCBufferWriter& w) {
      // Zeroes the reserved head of the window, counted in 4-byte floats after alignment; an
      // aligned size of 256 bytes means 64 writes. The values after it follow the order declared
      // in Fill_InstanceMetaData: scale-offset, lightmap index, then instance data.
      for (int64_t z = 0; z < AlignMemoryOffset(kBatchBufferKeepEmptySize, A) / 4; ++z)
        w.Write(0.0f);
      w.Write(info.lightmapScaleOffset);
      w.FillMemoryToAlignment(A, 0);
      // The index and three zero floats make up the 16 bytes declared for this entry.
      w.Write(lightmap);
      w.Write(0.0f);
      w.Write(0.0f);
      w.Write(0.0f);
      w.FillMemoryToAlignment(A, 0);
      // Numbers run on across batches: with 100 instances per batch, batch 1 starts at 100. LOD
      // instances get their own numbers, from `tiles` upwards.
      for (int j = 0; j < c; ++j) w.Write(maxInstancePerBatch * i + j);
    });
  }
}

void TerrainTileBatcher::UpdateBufferData() {
  Fill_BufferData();
}

void TerrainTileBatcher::CullingTiles(const engine::CullingContext& cullingContext,
                                      std::vector<int>& outIndexList) {
  outIndexList.clear();
  // Uses the size that RegisterBatch built, so a tileSize changed later cannot lead past these
  // arrays.
  const int tiles = int(hasMesh_.size());
  const glm::vec3 cam = cullingContext.lodParameters.cameraPosition;
  const float lodDistance = owner->bindTileSettings.lodSwitchDistance;
  for (int t = 0; t < tiles; ++t) {
    if (!hasMesh_[size_t(t)]) continue;
    const engine::Bounds& b = tileBounds_[size_t(t)];
    bool visible = false;
    for (const engine::CullingSplit& split : cullingContext.cullingSplits) {
      if (CullingHelper::CalcIntersection(cullingContext.cullingPlanes, split.cullingPlaneOffset,
                                          split.cullingPlaneCount, b)) {
        visible = true;
        // One split is enough, because the draw command is later marked visible in all splits.
        break;
      }
    }
    if (!visible) continue;
    const glm::vec3 centre{b.center.x, b.center.y, b.center.z};
    // With 16 tiles and a switch distance of 50, tile 5 at distance 30 gives 5, and at 80 it gives
    // 21. A distance equal to the limit already selects the LOD instance.
    outIndexList.push_back(glm::distance(cam, centre) < lodDistance ? t : tiles + t);
  }
}

void* TerrainTileBatcher::AllocateOutput(size_t bytes, size_t alignment) {
  return engine::TempAllocator::allocate(bytes, alignment);
}

template <class T>
T* TerrainTileBatcher::OutputArray(int count) {
  void* p = AllocateOutput(size_t(count < 0 ? 0 : count) * sizeof(T), alignof(T));
  // OnPerformCulling catches and logs this before it has assigned anything to `cullingOutput`.
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}

engine::JobHandle TerrainTileBatcher::OnPerformCulling(engine::BatchGroup&,
                                                       const engine::CullingContext& cullingContext,
                                                       engine::CullingOutput& cullingOutput,
                                                       intptr_t) {
  // Each early return leaves `cullingOutput` untouched, so this batcher adds no draws to the view.
  if (!isInit || !owner) return {};
  const engine::GameObject* go = owner->gameObject();
  const TileSettings& settings = owner->bindTileSettings;
  if (!go || !go->activeSelf() || !owner->enabled() || !settings.visible) return {};
  if (cullingContext.viewType == engine::BatchCullingViewType::Light && !settings.bShadowCaster)
    return {};
  // The mask keeps the shift within 32 bits; a layer of 33 tests bit 1.
  if ((cullingContext.cullingLayerMask & (1u << (settings.layer & 31))) == 0) return {};
  try {
    engine::CullingContext context = cullingContext;
    CullingTiles(context, visibleTiles);
    const int v = int(visibleTiles.size());
    auto* visible = OutputArray<uint32_t>(v);
    auto* commands = OutputArray<engine::BatchDrawCommand>(v);
    auto* range = OutputArray<engine::BatchDrawRange>(1);
    const int M = maxInstancePerBatch;
    // Each tile has its own mesh and so needs its own command, with a single visible entry at
    // offset k.
    for (int k = 0; k < v; ++k) {
      const int c = visibleTiles[size_t(k)];
      // The visible index is local to its batch: with 100 instances per batch, instance 230 is
      // entry 30 of batch 2.
      visible[k] = uint32_t(c % M);
      engine::BatchDrawCommand& cmd = commands[k];
      cmd = {};
      cmd.visibleOffset = uint32_t(k);
      cmd.visibleCount = 1;
      cmd.batchID = _batchIDs[size_t(c / M)];
      cmd.materialID = _materialID;
      cmd.meshID = _meshIDs[size_t(c)];
      cmd.submeshIndex = 0;
      cmd.splitVisibilityMask = 0xFF;
      cmd.flags = 0;
      cmd.sortingPosition = 0;
    }
    *range = {};
    range->drawCommandsBegin = 0;
    range->drawCommandsCount = uint32_t(v);
    engine::BatchFilterSettings& f = range->filterSettings;
    f.renderingLayerMask = 1;
    f.layer = 1;
    f.motionMode = engine::MotionVectorGenerationMode::Camera;
    f.shadowCastingMode =
        settings.bShadowCaster ? engine::ShadowCastingMode::On : engine::ShadowCastingMode::Off;
    f.receiveShadows = true;
    f.staticShadowCaster = true;
    f.allDepthSorted = false;

    // Assigned only once all three arrays are complete, so a failed allocation cannot leave a
    // half-filled result.
    cullingOutput.drawCommands = commands;
    cullingOutput.visibleInstances = visible;
    cullingOutput.drawRanges = range;
    cullingOutput.instanceSortingPositions = nullptr;
    cullingOutput.drawCommandPickingInstanceIDs = nullptr;
    cullingOutput.drawCommandCount = v;
    cullingOutput.visibleInstanceCount = v;
    cullingOutput.drawRangeCount = 1;
    cullingOutput.instanceSortingPositionFloatCount = 0;
  } catch (const std::exception& e) {
    Log::error(std::string("TerrainTileBatcher culling: ") + e.what());
  }
  return {};
}

void TerrainTileBatcher::UpdatePerMaterialData() {
  if (!owner || !owner->rtData) return;
  const RuntimeData& rt = *owner->rtData;
  const TerrainTilePool& pool = rt.inuseTilePool;
  const int tiles = TileCount();
  std::vector<engine::Vector4> uv(size_t(pool.capacity) + 1, engine::Vector4{});
  // Entry 0 is the whole terrain. Pool node s - 1 uses entry s, the same numbering by which the
  // manager draws its texture slices.
  uv[0] = {1, 1, 0, 0};
  std::vector<engine::Vector4> info(k_tileInfoMapSize, engine::Vector4{});
  for (int s = 1; s <= pool.capacity; ++s) {
    const int t = pool.nodes[size_t(s - 1)].curID;
    // A slot with no tile in the current terrain keeps its zero UV entry and is not listed in
    // `info`.
    if (t < 0 || t >= tiles || t >= kMaxTiles) continue;
    const glm::vec4 st = TerrainTileUpdateExtension::Inv_TileIndexToUVST(*owner, t);
    uv[size_t(s)] = {st.x, st.y, st.z, st.w};
    engine::Vector4& entry = info[size_t(t / 4)];
    // Four tiles share one vector: tile 10 in slot 3 sets info[2].z to 3. Tiles without a slot
    // stay at 0, the number of the whole-terrain entry.
    float* component[] = {&entry.x, &entry.y, &entry.z, &entry.w};
    *component[t % 4] = float(s);
  }
  const engine::MaterialPtr& material = owner->bindTilesInfo.TileRenderMat;
  if (!material) return;
  material->setVectorArray(sp_tileUVArray, std::move(uv));
  material->setVectorArray(sp_tileInfoMaps, std::move(info));
  material->setTexture(sp_tileTex_diffuse, rt.tileAlbedos);
  material->setTexture(sp_tileTex_nsm, rt.tileNormals);
}
