/*
 * Draws the terrain's grass as instanced batches. The instance positions are written to the batch
 * windows once, and each culling pass then only picks indices into them: it finds the patches near
 * the camera, tests their boxes against the culling planes, thins their instances by density and
 * emits one draw command per layer and batch. Patches name instances by global index, which
 * SplitBatch turns into a batch number and a batch-local index. The run lists and output buffers
 * are members reused by every culling pass, so two passes on one batcher must not overlap. Baked
 * data that do not fit are reported once at init and skipped while culling.
 */
#include "terrain/TerrainDetailBatcher.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/glm_bridge.h"
#include "engine/core/log.h"
#include "engine/render/builtin_properties.h"
#include "engine/render/shader.h"
#include "terrain/CullingHelper.h"
#include "terrain/TerrainRuntimeRenderer.h"

using engine::Log;

namespace {

// At density 0.3 the first three indices of every ten are kept: 0 to 2, 10 to 12 and so on.
constexpr int kBlock = 10;  // thinning works on batch-local blocks of ten indices

int64_t PatchTotal(const DetailsInfo& d) {
  // Widened before multiplying so that large counts cannot overflow an int; a negative count acts
  // as zero.
  return int64_t(std::max(d.patchCount.x, 0)) * std::max(d.patchCount.y, 0);
}

// Entries every per-patch array of the layer holds: the rest count as missing.
int64_t PatchEntries(const TileDetailInstanceBatchInfo& info, int64_t patches) {
  // With 16 patches and one array of only 15 entries, 15 are usable and one counts as missing.
  return std::min({patches, int64_t(info.instanceCount.size()), int64_t(info.startIndex.size()),
                   int64_t(info.size.size()), int64_t(info.center.size())});
}

// floor or ceil of v as an int inside [lo, hi]; v must be finite.
int ClampToInt(double v, int lo, int hi) {
  // Clamping happens in double, because converting an out-of-range double to int is undefined.
  return int(std::clamp(v, double(lo), double(hi)));
}

}  // namespace

TerrainDetailBatcher::TerrainDetailBatcher() = default;

TerrainDetailBatcher::~TerrainDetailBatcher() {
  Dispose();
}

bool TerrainDetailBatcher::InitBatcher(TerrainRuntimeRenderer* renderer) {
  if (isInit) Dispose();  // with the old owner's data
  owner = renderer;
  if (!owner) {
    Log::error("terrain grass: no renderer to draw");
    return false;
  }
  // The overrides below read owner without a null check, so it is set and tested before the base
  // initialises.
  if (!IBatcher::InitBatcher()) {
    // The base released the group and with it these registrations.
    layerMatIDs.clear();
    return false;
  }
  // One run list per batch, indexed by batch number. ApplyDensityAndAdd drops batch numbers past
  // its end.
  batchVisibleIndices.assign(size_t(batchcount), {});
  visibleInstanceBuffer.clear();
  batchBuffer.clear();
  ReportBadBakedData();
  return true;
}

// Materials are unregistered through m_BatchGroup, so this comes before the base's Dispose.
// Clearing layerMatIDs makes a repeated call harmless to this part. Default ids stand for layers
// without a material and are skipped.
void TerrainDetailBatcher::Dispose() {
  if (isInit && m_BatchGroup)
    for (auto id : layerMatIDs)
      if (id) m_BatchGroup->unregisterMaterial(id);
  layerMatIDs.clear();
  IBatcher::Dispose();
}

void TerrainDetailBatcher::Fill_InstanceMetaData() {
  const auto& ids = engine::BuiltinProperties::get();
  const size_t n = owner->bindDetailsInfo.allDetailPos.size();
  // Capped to fit an int. PatchUsable later measures every patch against this number.
  instanceCount = int(std::min<size_t>(n, INT32_MAX));
  batchMetaDataDescriptor.sharedMetaData = {{ids.objectToWorld, PackedMatrix::size},
                                            {ids.worldToObject, PackedMatrix::size}};
  // The per-instance value is one float4, the vec4 from allDetailPos. The shared matrices and this
  // entry are listed in the order in which Fill_BufferData writes them, and the two counts below
  // must match the list lengths.
  batchMetaDataDescriptor.instanceMetaData = {
      {engine::Shader::propertyToID("_Grass_WS_Offset"), KFloat4Size}};
  batchMetaDataDescriptor.sharedDataCount = 2;
  batchMetaDataDescriptor.perInstanceDataCount = 1;
}

void TerrainDetailBatcher::RegisterBatch() {
  const DetailsInfo& d = owner->bindDetailsInfo;
  const size_t L = size_t(std::max(d.layerCount, 0));
  // Both lists get a slot for every layer, even one without a mesh or material, so that a layer
  // number can index them directly during culling.
  _meshIDs.assign(L, engine::MeshId{});
  layerMatIDs.assign(L, engine::MaterialId{});
  for (size_t i = 0; i < L; ++i) {
    if (i < d.layerMeshes.size() && d.layerMeshes[i])
      _meshIDs[i] = m_BatchGroup->registerMesh(d.layerMeshes[i]);
    if (i < d.layerMaterials.size() && d.layerMaterials[i])
      layerMatIDs[i] = m_BatchGroup->registerMaterial(d.layerMaterials[i]);
  }
}

void TerrainDetailBatcher::Fill_BufferData() {
  // The transform is read once, here: the buffer is not rewritten when it moves.
  engine::Transform* t = owner->transform();
  const PackedMatrix toWorld(engine::toGlm(t->localToWorldMatrix()));
  const PackedMatrix toObject(engine::toGlm(t->worldToLocalMatrix()));
  const std::vector<glm::vec4>& pos = owner->bindDetailsInfo.allDetailPos;
  const int A = int(KBatchBufferAlighment);
  // The aligned size is in bytes and the loop writes 4-byte floats, hence the division by 4.
  const int64_t leadingZeros = AlignMemoryOffset(kBatchBufferKeepEmptySize, A) / 4;
  for (int i = 0; i < batchcount; ++i) {
    const int c = i == batchcount - 1 ? lastBatchInstanceCount : maxInstancePerBatch;
    // With 1000 instances per batch, batch 2 starts at pos[2000]. Only the last batch may hold
    // fewer, and its own count keeps the loop from reading past pos.
    const size_t first = size_t(maxInstancePerBatch) * size_t(i);
    WriteWindow(i, [&](WCBufferWriter& w) {
      for (int64_t z = 0; z < leadingZeros; ++z) w.Write(0.0f);
      w.Write(toWorld);
      // Padding after each part makes the next one start on a multiple of A.
      w.FillMemoryToAlignment(A, 0);
      w.Write(toObject);
      w.FillMemoryToAlignment(A, 0);
      for (int j = 0; j < c; ++j) w.Write(pos[first + size_t(j)]);
      w.FillMemoryToAlignment(A, 0);
    });
  }
}

// Nothing to refresh: density and visibility change which indices are drawn, not the stored
// positions.
void TerrainDetailBatcher::UpdateBufferData() {}

// True if entry e exists in all four per-patch arrays and its instances lie inside the buffer.
// With 100 instances, start 90 and count 10 pass, while count 11 fails. The sum is taken in 64
// bits so it cannot overflow. An empty patch is also unusable, as it has nothing to draw.
bool TerrainDetailBatcher::PatchUsable(const TileDetailInstanceBatchInfo& info, int64_t e) const {
  if (e < 0 || e >= int64_t(info.instanceCount.size()) || e >= int64_t(info.startIndex.size()) ||
      e >= int64_t(info.size.size()) || e >= int64_t(info.center.size()))
    return false;
  const int64_t count = info.instanceCount[size_t(e)], start = info.startIndex[size_t(e)];
  return count > 0 && start >= 0 && start + count <= instanceCount;
}

// Only reports, in a single message, and does not make init fail. It needs instanceCount, through
// PatchUsable, so it runs after the base's init.
void TerrainDetailBatcher::ReportBadBakedData() const {
  const DetailsInfo& d = owner->bindDetailsInfo;
  const int L = std::max(d.layerCount, 0);
  const int64_t patches = PatchTotal(d);
  int missingLayers = 0;
  // Counts slots by which the lists are too short; a null entry inside a list is not counted.
  const int64_t missingMeshes = std::max<int64_t>(0, L - int64_t(d.layerMeshes.size())) +
                                std::max<int64_t>(0, L - int64_t(d.layerMaterials.size()));
  int64_t missingPatches = 0, badPatches = 0;
  for (int i = 0; i < L; ++i) {
    if (size_t(i) >= d.layer_detailInstanceInfo.size()) {
      ++missingLayers;
      continue;
    }
    const TileDetailInstanceBatchInfo& info = d.layer_detailInstanceInfo[size_t(i)];
    const int64_t entries = PatchEntries(info, patches);
    missingPatches += patches - entries;
    // A patch with zero instances is normal and not counted as bad, though PatchUsable refuses it.
    for (int64_t e = 0; e < entries; ++e)
      if (info.instanceCount[size_t(e)] != 0 && !PatchUsable(info, e)) ++badPatches;
  }
  if (d.layerCount < 0 || d.patchCount.x < 0 || d.patchCount.y < 0 || missingMeshes ||
      missingLayers || missingPatches || badPatches)
    Log::error(
        "terrain grass: baked data do not fit together (layer count " +
        std::to_string(d.layerCount) + ", patch count " + std::to_string(d.patchCount.x) + " x " +
        std::to_string(d.patchCount.y) + ", " + std::to_string(d.allDetailPos.size()) +
        " instances): " + std::to_string(missingMeshes) + " mesh or material entries missing, " +
        std::to_string(missingLayers) + " layer(s) without patches, " +
        std::to_string(missingPatches) + " patch entries missing, " + std::to_string(badPatches) +
        " patch(es) outside the instances; left out");
}

// Gives an inclusive range of patch numbers around the camera, with world z mapped to the grid's
// y. For patches of size 10 starting at 0, camera x 25 and distance 12 give floor(1.3) = 1 to
// ceil(3.7) = 4. Rounding outward can take in a patch just beyond the distance. Every early return
// leaves the empty range 0 to -1, over which the caller's loops do nothing.
void TerrainDetailBatcher::CalcVisiblePatchRange(const glm::vec3& camPos, float distance,
                                                 glm::ivec2& min, glm::ivec2& max) const {
  min = {0, 0};
  max = {-1, -1};
  if (!owner) return;
  const glm::vec2 start = owner->bindTerrainInfo.StartPos;
  const DetailsInfo& d = owner->bindDetailsInfo;
  const glm::vec2 size = d.patchSize;
  // Written as !(size > 0) so that NaN is refused along with zero and negative sizes, before the
  // divisions.
  if (d.patchCount.x <= 0 || d.patchCount.y <= 0 || !(size.x > 0) || !(size.y > 0)) return;
  const double lo[2] = {std::floor((double(camPos.x) - distance - start.x) / size.x),
                        std::floor((double(camPos.z) - distance - start.y) / size.y)};
  const double hi[2] = {std::ceil((double(camPos.x) + distance - start.x) / size.x),
                        std::ceil((double(camPos.z) + distance - start.y) / size.y)};
  // An infinite distance therefore gives the empty range, not all patches.
  for (double v : {lo[0], lo[1], hi[0], hi[1]})
    if (!std::isfinite(v)) return;
  // min may end past the last patch and max before the first: the range is then empty.
  min = {ClampToInt(lo[0], 0, d.patchCount.x), ClampToInt(lo[1], 0, d.patchCount.y)};
  // With 8 patches, a camera far past the end gives min 8 and max 7, and one far before the start
  // gives min 0 and max -1.
  max = {ClampToInt(hi[0], -1, d.patchCount.x - 1), ClampToInt(hi[1], -1, d.patchCount.y - 1)};
}

// Turns a density into how many of each ten indices stay, rounding up: 0.25 gives 3.
int TerrainDetailBatcher::KeepPerBlock(float density) {
  if (!std::isfinite(density) || !(density > 0)) return 0;
  if (density >= 1) return kBlock;
  // 0.3 is stored a little above 0.3: 10 * 0.3 must keep 3, not 4.
  const double k = std::ceil(double(kBlock) * density - 1e-4);
  // The lower bound matters for tiny densities: 0.000001 comes out of ceil as zero, yet any
  // positive density should keep one per block.
  return std::clamp(int(k), 1, kBlock);
}

// Cuts a global run at the batch borders. With 1000 per batch, start 950 and count 100 become 50
// instances from local index 950 in batch 0 and 50 from local index 0 in batch 1.
void TerrainDetailBatcher::SplitBatch(int start, int count, float density) {
  const int64_t M = maxInstancePerBatch;
  if (count <= 0 || start < 0 || M <= 0) return;
  const int64_t last = int64_t(start) + count - 1;
  for (int64_t b = start / M; b <= last / M; ++b) {
    const int64_t cur = std::max<int64_t>(start, M * b);
    const int64_t end = std::min(last, M * (b + 1) - 1);
    ApplyDensityAndAdd(int(b), int(cur - M * b), int(end - cur + 1), density);
  }
}

// Blocks are anchored to the batch, not to the run, so an instance's fate does not depend on where
// its patch begins. At density 0.3, start 7 and count 10 cover 7 to 16: block 0 keeps only 0 to 2
// and adds nothing, block 10 adds 10 to 12. Raising the density only adds instances, since the
// first k of a block stay.
void TerrainDetailBatcher::ApplyDensityAndAdd(int batchID, int start, int count, float density) {
  if (batchID < 0 || size_t(batchID) >= batchVisibleIndices.size() || count <= 0 || start < 0)
    return;
  const int k = KeepPerBlock(density);
  if (k == 0) return;
  std::vector<glm::ivec2>& runs = batchVisibleIndices[size_t(batchID)];
  if (k == kBlock) {
    runs.emplace_back(start, count);
    return;
  }
  // Every block holding part of the run, the one with its last index too.
  const int64_t last = int64_t(start) + count - 1;
  // Integer division rounds the start down to its block: 27 begins at 20.
  for (int64_t bs = start / kBlock * kBlock; bs <= last; bs += kBlock) {
    const int64_t first = std::max<int64_t>(bs, start);
    const int64_t end = std::min(bs + k - 1, last);
    if (end >= first) runs.emplace_back(int(first), int(end - first + 1));
  }
}

engine::JobHandle TerrainDetailBatcher::OnPerformCulling(engine::BatchGroup&,
                                                         const engine::CullingContext& context,
                                                         engine::CullingOutput& out, intptr_t) {
  // These early returns leave out untouched.
  if (!isInit || !owner || !owner->gameObject() || !owner->gameObject()->activeSelf() ||
      !owner->enabled() || !owner->binDetailSettings.visible || !owner->Detail_Batch_Enable)
    return {};
  visibleInstanceBuffer.clear();
  batchBuffer.clear();

  const DetailsInfo& d = owner->bindDetailsInfo;
  const DetailSettings& settings = owner->binDetailSettings;
  const bool lightView = context.viewType == engine::BatchCullingViewType::Light;
  const glm::vec3 camPos = context.lodParameters.cameraPosition;
  // Layers as registered; entries missing from the settings or the baked data are skipped.
  const int layers = int(std::min<int64_t>(std::max(d.layerCount, 0), int64_t(layerMatIDs.size())));
  for (int i = 0; i < layers; ++i) {
    if (size_t(i) >= settings.layer_detailSetting.size() || !settings.layer_detailSetting[i] ||
        size_t(i) >= d.layer_detailInstanceInfo.size())
      continue;
    const DetailPerLayerSettings& ls = *settings.layer_detailSetting[i];
    // Masking with 31 keeps the shift inside 32 bits; a larger shift would be undefined.
    if (!ls.visible || (lightView && !ls.bShadowCaster) ||
        !(context.cullingLayerMask & (1u << (ls.layer & 31))))
      continue;
    float density = ls.layer_Density * settings.globalDensity;
    if (!std::isfinite(density) || !(density > 0)) continue;
    // The product can pass 1, for instance 0.8 * 1.5, and then means the full set.
    density = std::min(density, 1.0f);

    glm::ivec2 min, max;
    CalcVisiblePatchRange(camPos, ls.distance, min, max);
    // The run lists are shared by all layers; without this a layer would also draw the previous
    // layer's instances.
    for (auto& runs : batchVisibleIndices) runs.clear();
    const TileDetailInstanceBatchInfo& info = d.layer_detailInstanceInfo[size_t(i)];
    for (int x = min.x; x <= max.x; ++x) {
      for (int y = min.y; y <= max.y; ++y) {
        // Patches are stored row by row with x running fastest: with 8 per row, x 3 and y 2 give
        // entry 19.
        const int64_t e = x + int64_t(y) * d.patchCount.x;
        if (!PatchUsable(info, e)) continue;
        // The baked size is the full extent, while the box is given half of it on each side of the
        // centre.
        const glm::vec3 c = info.center[size_t(e)], h = info.size[size_t(e)] * 0.5f;
        const engine::Bounds box{{c.x, c.y, c.z}, {h.x, h.y, h.z}};
        bool visible = false;
        for (const engine::CullingSplit& split : context.cullingSplits)
          if (CullingHelper::CalcIntersection(context.cullingPlanes, split.cullingPlaneOffset,
                                              split.cullingPlaneCount, box)) {
            visible = true;
            // One hit is enough. Going on could add the patch once per split and draw its
            // instances repeatedly.
            break;
          }
        if (visible) SplitBatch(info.startIndex[size_t(e)], info.instanceCount[size_t(e)], density);
      }
    }
    for (int k = 0; k < batchcount; ++k) {
      const std::vector<glm::ivec2>& runs = batchVisibleIndices[size_t(k)];
      // A batch without runs gets no command, so every command has at least one instance.
      if (runs.empty()) continue;
      const size_t first = visibleInstanceBuffer.size();
      size_t total = 0;
      for (const glm::ivec2& r : runs) total += size_t(r.y);
      visibleInstanceBuffer.resize(first + total);
      // Taken after the resize, which may move the storage. Runs (0, 3) and (10, 3) expand to 0,
      // 1, 2, 10, 11, 12.
      int* at = visibleInstanceBuffer.data() + first;
      for (const glm::ivec2& r : runs)
        for (int s = r.x; s < r.x + r.y; ++s) *at++ = s;
      // Packed as layer, batch, offset into the visible list and count; the command loop below
      // unpacks it in that order.
      batchBuffer.emplace_back(float(i), float(k), float(first), float(total));
    }
  }

  const int visible = int(visibleInstanceBuffer.size());
  const int commands = int(batchBuffer.size());
  // The results are copied out because the member buffers are cleared by the next pass.
  out.visibleInstances = Malloc<uint32_t>(visible);
  std::copy(visibleInstanceBuffer.begin(), visibleInstanceBuffer.end(), out.visibleInstances);
  out.drawCommands = Malloc<engine::BatchDrawCommand>(commands);
  for (int c = 0; c < commands; ++c) {
    const glm::vec4& b = batchBuffer[size_t(c)];
    const int layer = int(b.x), batch = int(b.y);
    engine::BatchDrawCommand& cmd = out.drawCommands[c];
    cmd = {};
    cmd.visibleOffset = uint32_t(b.z);
    cmd.visibleCount = uint32_t(b.w);
    cmd.batchID = _batchIDs[size_t(batch)];
    cmd.materialID = layerMatIDs[size_t(layer)];
    cmd.meshID = _meshIDs[size_t(layer)];
    cmd.submeshIndex = 0;
    // Patches passed if they met any split, and which one is not recorded, so the commands are
    // marked for all eight mask bits.
    cmd.splitVisibilityMask = 0xFF;
    cmd.flags = 0;
    cmd.sortingPosition = 0;
  }
  // One range covers all commands. If nothing is visible it is still emitted, with a command count
  // of zero.
  out.drawRanges = Malloc<engine::BatchDrawRange>(1);
  engine::BatchDrawRange& range = out.drawRanges[0];
  range = {};
  range.drawCommandsBegin = 0;
  range.drawCommandsCount = uint32_t(commands);
  range.filterSettings.renderingLayerMask = 1;
  range.filterSettings.layer = 1;
  range.filterSettings.motionMode = engine::MotionVectorGenerationMode::Camera;
  range.filterSettings.shadowCastingMode = engine::ShadowCastingMode::Off;
  range.filterSettings.receiveShadows = true;
  range.filterSettings.staticShadowCaster = true;
  range.filterSettings.allDepthSorted = false;
  out.instanceSortingPositions = nullptr;
  out.drawCommandPickingInstanceIDs = nullptr;
  out.drawCommandCount = commands;
  out.visibleInstanceCount = visible;
  out.drawRangeCount = 1;
  out.instanceSortingPositionFloatCount = 0;
  // All work was done in this call, so an empty handle is returned and no job is left to wait for.
  return {};
}
