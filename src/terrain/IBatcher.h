#pragma once
// The base of the instanced batchers: one batch group, one persistent GPU
// buffer with every instance's data, the registered meshes and material, and
// the batches that cut the buffer into windows.
//
// Window layout (E zero bytes kept at the start, A the offset alignment, W the
// window size): zeros up to align(E); each shared value at its offset; then
// each per-instance property as c values in instance order; zeros between
// properties up to the next aligned offset and to the end of the window. Every
// window but the last is W bytes long; the last is `lastBatchSize` bytes. So
// instance t lives in batch t / M at index t % M.
//
// `InitBatcher` builds everything (disposing first when initialised). It
// fails, with an error line and nothing left allocated, when the layout holds
// no instance per window (no per-instance bytes, or a window too small) or a
// step is refused. With 0 instances no buffer and no batch are made and the
// batcher draws nothing. `Dispose` releases everything and logs
// "batch dispose!".
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <span>
#include <vector>

#include "engine/render/batch_renderer.h"
#include "engine/render/gpu_buffer.h"
#include "engine/render/temp_allocator.h"
#include "terrain/BatchMetaData.h"
#include "terrain/PackedMatrix.h"
#include "terrain/WCBufferWriter.h"

class IBatcher {
 public:
  using PackedMatrix = ::PackedMatrix;

  IBatcher() = default;
  IBatcher(const IBatcher&) = delete;
  IBatcher& operator=(const IBatcher&) = delete;
  virtual ~IBatcher();

  bool isInit = false;
  std::unique_ptr<engine::BatchGroup> m_BatchGroup;
  static constexpr int KFloat4Size = 16;
  int64_t KBatchBufferMaxWindowSize = 134217728;  // W
  int64_t KBatchBufferAlighment = 16;             // A
  int64_t kBatchBufferKeepEmptySize = 64;         // E
  bool useConstantBuffer = true;
  BatchMetaData batchMetaDataDescriptor;
  std::vector<engine::MeshId> _meshIDs;
  engine::MaterialId _materialID;
  std::vector<engine::BatchId> _batchIDs;
  std::unique_ptr<engine::GpuBuffer> gpuPersistantBuffer;
  int instanceCount = 0;
  int64_t sizePerInstanceData = 0;  // P
  int64_t sizeSharedData = 0;       // S
  int maxInstancePerBatch = 0;      // M
  int batchcount = 0;               // B
  int lastBatchInstanceCount = 0;   // L
  int64_t lastBatchSize = 0;

  virtual void Dispose();
  virtual void RegisterBatch() = 0;
  virtual void Fill_InstanceMetaData() = 0;
  virtual void Fill_BufferData() = 0;
  virtual void UpdateBufferData() = 0;
  virtual engine::JobHandle OnPerformCulling(engine::BatchGroup& rendererGroup,
                                             const engine::CullingContext& cullingContext,
                                             engine::CullingOutput& cullingOutput,
                                             intptr_t userContext) = 0;

  // True when everything was built.
  bool InitBatcher();
  bool BatchBufferAllocation();
  void PrepareMetadata(std::span<engine::MetadataValue> metaDataArray, int instanceCount) const;
  glm::ivec2 InstanceIndexToBatchID(int instanceIndex) const;
  static engine::MetadataValue CreateMetadataValue(int nameID, int64_t gpuOffset,
                                                   bool isPerInstance);
  template <class T>
  static T* Malloc(int64_t count) {
    return static_cast<T*>(engine::TempAllocator::allocate(
        static_cast<size_t>(count < 0 ? 0 : count) * sizeof(T), alignof(T)));
  }
  static int64_t AlignMemoryOffset(int64_t offset, int64_t alignment) {
    return (offset + alignment - 1) & -alignment;
  }

 protected:
  // Writes window i: locks it, runs `body` on a writer over it, fills the
  // rest with zeros, unlocks. False (with an error line) when the lock was
  // refused or `body` wrote past the window.
  bool WriteWindow(int i, const std::function<void(WCBufferWriter&)>& body);
  // The window's byte length: W, or lastBatchSize for the last.
  // Where the last property of a window holding `count` instances ends.
  int64_t LayoutEnd(int count) const;
  int64_t WindowLength(int i) const {
    return i == batchcount - 1 ? lastBatchSize : KBatchBufferMaxWindowSize;
  }

 private:
  void ReleaseAll(bool logDispose);
};
