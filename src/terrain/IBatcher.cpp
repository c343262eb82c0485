/*
 * Builds and tears down the GPU side of an instanced batcher whose data the derived class
 * supplies. Initialisation runs in a fixed order: create the group, collect the property sizes,
 * cut the buffer into windows with one batch each, then let the derived class register and write
 * its data. The window sizes computed during allocation drive the metadata offsets, the instance
 * lookup and the writes alike. Failed initialisation and disposal both end in ReleaseAll, which
 * copes with a half-built state.
 */
#include "terrain/IBatcher.h"

#include <cassert>
#include <exception>
#include <string>

#include "engine/core/log.h"

using engine::Log;

IBatcher::~IBatcher() {
  // The derived part is gone already: release what the base holds.
  if (isInit)
    IBatcher::Dispose();
  else
    ReleaseAll(false);
}

bool IBatcher::InitBatcher() {
  // The virtual call lets a derived Dispose run before anything is rebuilt.
  if (isInit) Dispose();
  try {
    m_BatchGroup = std::make_unique<engine::BatchGroup>(
        [this](engine::BatchGroup& g, const engine::CullingContext& c, engine::CullingOutput& o,
               intptr_t user) { return OnPerformCulling(g, c, o, user); },
        0);
    useConstantBuffer = engine::BatchGroup::batchBufferMode() == engine::BatchBufferMode::Constant;
    // In raw mode the window size and alignment keep the values the members already hold.
    if (useConstantBuffer) {
      KBatchBufferMaxWindowSize = engine::BatchGroup::constantBufferMaxWindowSize();
      KBatchBufferAlighment = engine::BatchGroup::constantBufferOffsetAlignment();
    }
    // Starting from an empty descriptor keeps the properties of an earlier initialisation out of
    // this layout. The derived class must fill it before the allocation, which sums its sizes.
    batchMetaDataDescriptor = BatchMetaData{};
    Fill_InstanceMetaData();
    if (!BatchBufferAllocation()) {
      ReleaseAll(false);
      return false;
    }
    RegisterBatch();
    Fill_BufferData();
  } catch (const std::exception& e) {
    Log::error(std::string("batch init failed: ") + e.what());
    ReleaseAll(false);
    return false;
  }
  isInit = true;
  return true;
}

bool IBatcher::BatchBufferAllocation() {
  if (gpuPersistantBuffer) gpuPersistantBuffer->release();
  gpuPersistantBuffer.reset();
  BatchMetaData& d = batchMetaDataDescriptor;
  d.perInstanceDataCount = static_cast<int>(d.instanceMetaData.size());
  d.sharedDataCount = static_cast<int>(d.sharedMetaData.size());
  d.PropCount = d.perInstanceDataCount + d.sharedDataCount;
  const int64_t K = d.PropCount, A = KBatchBufferAlighment, W = KBatchBufferMaxWindowSize,
                E = kBatchBufferKeepEmptySize;
  sizeSharedData = 0;
  sizePerInstanceData = 0;
  for (auto& p : d.sharedMetaData) sizeSharedData += p.size;
  for (auto& p : d.instanceMetaData) sizePerInstanceData += p.size;
  const int64_t S = sizeSharedData, P = sizePerInstanceData;
  // A power of two has a single bit set, so A & (A - 1) is 0; the mask in AlignMemoryOffset works
  // only for such alignments.
  if (P <= 0 || A <= 0 || (A & (A - 1)) != 0) {
    Log::error("batch allocation: " + std::to_string(P) + " bytes per instance at alignment " +
               std::to_string(A) + " cannot be laid out");
    return false;
  }
  // K * A sets room aside for the padding between properties. With W = 65536, A = 256, E = 64, S =
  // 0 and properties of 48, 48 and 16 bytes (K = 3, P = 112), 64704 bytes remain and M is 577.
  const int64_t M = (W - K * A - E - S) / P;
  if (M < 1) {
    Log::error("batch allocation: a window of " + std::to_string(W) +
               " bytes holds no instance of " + std::to_string(P) + " bytes");
    return false;
  }
  maxInstancePerBatch = static_cast<int>(std::min<int64_t>(M, INT32_MAX));
  _batchIDs.clear();
  if (instanceCount <= 0) {
    // Nothing to draw: no buffer, no batch.
    batchcount = 0;
    lastBatchInstanceCount = 0;
    lastBatchSize = 0;
    return true;
  }
  // Rounds up without adding M first, which could overflow an int. With 1000 instances and M =
  // 577, 999 / 577 + 1 gives 2 batches, the last holding 423.
  const int B = (instanceCount - 1) / maxInstancePerBatch + 1;
  batchcount = B;
  lastBatchInstanceCount = instanceCount - (B - 1) * maxInstancePerBatch;
  lastBatchSize = AlignMemoryOffset(K * A + E + S + P * lastBatchInstanceCount, A);
  // Every window's properties, laid out as PrepareMetadata does, end inside the window, and
  // the last window is no longer than a full one: the writer never spills into a neighbour.
  assert(LayoutEnd(maxInstancePerBatch) <= W);
  assert(LayoutEnd(lastBatchInstanceCount) <= lastBatchSize && lastBatchSize <= W);
  _batchIDs.assign(B, engine::BatchId{});
  // The buffer is sized in elements of A bytes; lastBatchSize is already a multiple of A, so the
  // division cuts nothing off it.
  gpuPersistantBuffer = std::make_unique<engine::GpuBuffer>(
      useConstantBuffer ? engine::GpuBufferTarget::Constant : engine::GpuBufferTarget::Raw,
      engine::GpuBufferUsage::LockBufferForWrite, ((B - 1) * W + lastBatchSize) / A, A);
  if (!gpuPersistantBuffer->isValid()) {
    Log::error("batch allocation: the instance buffer was refused");
    return false;
  }
  std::vector<engine::MetadataValue> metadata(K);
  for (int i = 0; i < B; ++i) {
    int c = i == B - 1 ? instanceCount - maxInstancePerBatch * i : maxInstancePerBatch;
    PrepareMetadata(metadata, c);
    _batchIDs[i] = m_BatchGroup->addBatch(metadata, gpuPersistantBuffer->handle(), W * i,
                                          useConstantBuffer ? W : 0);
    // Batches added so far stay in _batchIDs; InitBatcher answers the failure with ReleaseAll,
    // which removes them and skips the empty ids.
    if (!_batchIDs[i]) {
      Log::error("batch allocation: batch " + std::to_string(i) + " was refused");
      return false;
    }
  }
  return true;
}

// Steps through the properties exactly as PrepareMetadata does, so the two must change together or
// the asserts check the wrong layout.
int64_t IBatcher::LayoutEnd(int count) const {
  const BatchMetaData& d = batchMetaDataDescriptor;
  const int64_t A = KBatchBufferAlighment;
  int64_t o = AlignMemoryOffset(kBatchBufferKeepEmptySize, A);
  for (auto& p : d.sharedMetaData) o = AlignMemoryOffset(o + p.size, A);
  for (auto& p : d.instanceMetaData) o = AlignMemoryOffset(o + int64_t(count) * p.size, A);
  return o;
}

// Offsets count from the start of the window and depend on `count`, so a shorter last window gets
// its own. For 577 instances of 48, 48 and 16 bytes at alignment 256 they are 256, 28160 and
// 56064, and the layout ends at 65536.
void IBatcher::PrepareMetadata(std::span<engine::MetadataValue> metaDataArray, int count) const {
  const BatchMetaData& d = batchMetaDataDescriptor;
  const int64_t A = KBatchBufferAlighment;
  int64_t o = AlignMemoryOffset(kBatchBufferKeepEmptySize, A);
  size_t k = 0;
  for (auto& p : d.sharedMetaData) {
    if (k < metaDataArray.size()) metaDataArray[k++] = CreateMetadataValue(p.nameID, o, false);
    o = AlignMemoryOffset(o + p.size, A);
  }
  for (auto& p : d.instanceMetaData) {
    if (k < metaDataArray.size()) metaDataArray[k++] = CreateMetadataValue(p.nameID, o, true);
    o = AlignMemoryOffset(o + int64_t(count) * p.size, A);
  }
}

// With M = 577, instance 600 gives batch 1, index 23. Before a layout exists M is 0, and the early
// return avoids dividing by it.
glm::ivec2 IBatcher::InstanceIndexToBatchID(int instanceIndex) const {
  if (maxInstancePerBatch <= 0) return {0, instanceIndex};
  return {instanceIndex / maxInstancePerBatch, instanceIndex % maxInstancePerBatch};
}

engine::MetadataValue IBatcher::CreateMetadataValue(int nameID, int64_t gpuOffset,
                                                    bool isPerInstance) {
  // The flag shares the word with the offset, so its bit is cleared first and then set only for
  // per-instance values.
  uint32_t v = static_cast<uint32_t>(gpuOffset) & ~engine::MetadataValue::kPerInstanceBit;
  if (isPerInstance) v |= engine::MetadataValue::kPerInstanceBit;
  return {nameID, v};
}

bool IBatcher::WriteWindow(int i, const std::function<void(WCBufferWriter&)>& body) {
  if (!gpuPersistantBuffer || i < 0 || i >= batchcount) return false;
  const int64_t n = WindowLength(i) / KFloat4Size;
  assert(KBatchBufferMaxWindowSize * i + WindowLength(i) <= gpuPersistantBuffer->sizeInBytes());
  // Start and length are in float4 units, not bytes.
  auto view =
      gpuPersistantBuffer->lockForWrite<glm::vec4>(KBatchBufferMaxWindowSize / KFloat4Size * i, n);
  if (view.empty()) {
    Log::error("batch fill: window " + std::to_string(i) + " could not be locked");
    return false;
  }
  WCBufferWriter writer;
  writer.Init(view, n);
  body(writer);
  writer.FillMemoryToEnd(0);
  gpuPersistantBuffer->unlockAfterWrite<glm::vec4>(n);
  // Checked after the unlock, so an overrun is reported without leaving the buffer locked.
  if (writer.droppedStores > 0) {
    Log::error("batch fill: " + std::to_string(writer.droppedStores) +
               " float4 store(s) past the end of window " + std::to_string(i) + " dropped");
    return false;
  }
  return true;
}

void IBatcher::Dispose() {
  if (!isInit) return;
  ReleaseAll(true);
}

// The ids go first because removing them needs the live group, and the buffer goes after the
// batches that refer to it. Each step tests what it releases, so a second call finds nothing left
// to release.
void IBatcher::ReleaseAll(bool logDispose) {
  if (!_batchIDs.empty()) {
    for (auto id : _batchIDs)
      if (m_BatchGroup && id) m_BatchGroup->removeBatch(id);
    _batchIDs.clear();
    batchcount = 0;
  }
  if (!_meshIDs.empty()) {
    for (auto id : _meshIDs)
      if (m_BatchGroup && id) m_BatchGroup->unregisterMesh(id);
    _meshIDs.clear();
  }
  if (_materialID) {
    if (m_BatchGroup) m_BatchGroup->unregisterMaterial(_materialID);
    _materialID = {};
  }
  if (m_BatchGroup) m_BatchGroup->dispose();
  m_BatchGroup.reset();
  if (logDispose) Log::info("batch dispose!");
  if (gpuPersistantBuffer) gpuPersistantBuffer->release();
  gpuPersistantBuffer.reset();
  isInit = false;
}
