#pragma once
// The batch rendering interface: groups of instanced batches that code culls
// itself, per view, through a callback.
//
// A `BatchGroup` registers meshes and materials (reference-counted: the same
// one twice gives the same id, freed after as many unregisters; null ids are
// no-ops) and adds batches: windows of a GPU buffer with per-property
// metadata. In the render phase (EngineOptions::render on) every camera
// render, `renderSingleCamera` too, is a view, and so is each shadowed
// directional light per camera; every live group's callback runs once per
// view, in creation order, and fills a `CullingOutput`.
//
// Execution checks every command: its entries inside the visible array, its
// range inside the commands, its batch live and in the group, its mesh and
// material registered, and every read of its largest instance index inside
// the batch's window. A bad command is dropped (one error line per group and
// frame); a null mesh or material draws nothing. Camera views draw in the
// opaque stage, in command order; light views draw the shadow-casting ranges
// depth-only into each cascade of a command's split mask. Layer masks do not
// filter here: callers test layers themselves. A callback that throws is
// logged as an error and its group draws nothing in that view.
//
// Drawing: one instanced indirect draw record per command, base instance = its
// first entry (consecutive commands with the same state share one multi-draw); the vertex shader
// reads visible[base + instance] and the batch's window, bound as a storage range (Raw) or a
// uniform range (Constant, the device-wide mode of EngineOptions::constantBatchBuffers) clipped to
// the buffer end. A shader made for batches declares its properties with "batch NAME BYTES" lines
// and reads them through engine/shaders/batch.glsl; a property the batch's metadata lack is read
// from the material.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/render/batch_types.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class BatchGroup;
class BatchRenderer;
class Camera;

using BatchCullingCallback =
    std::function<JobHandle(BatchGroup&, const CullingContext&, CullingOutput&, intptr_t)>;

class BatchGroup {
 public:
  explicit BatchGroup(BatchCullingCallback callback, intptr_t userContext = 0);
  ~BatchGroup();
  BatchGroup(const BatchGroup&) = delete;
  BatchGroup& operator=(const BatchGroup&) = delete;

  // Removes every batch and registration; the group takes part in no further view.
  void dispose();
  bool disposed() const { return disposed_; }

  MeshId registerMesh(const MeshPtr& mesh);
  void unregisterMesh(MeshId id);
  MaterialId registerMaterial(const MaterialPtr& material);
  void unregisterMaterial(MaterialId id);
  // A batch over `windowSize` bytes (0: to the buffer's end) of the buffer
  // `bufferHandle` from `offset`. Null id, with an error line, for a buffer
  // that is not one, a window outside it, or (Constant) an offset off the
  // alignment or a window above the maximum.
  BatchId addBatch(std::span<const MetadataValue> metadata, unsigned bufferHandle, int64_t offset,
                   int64_t windowSize);
  void removeBatch(BatchId id);

  // Device-wide buffer mode and, for Constant, the window limit and offset alignment.
  static BatchBufferMode batchBufferMode();
  static int64_t constantBufferMaxWindowSize();
  static int64_t constantBufferOffsetAlignment();

  int meshRegistrations() const;
  int materialRegistrations() const;
  int batchCount() const { return static_cast<int>(batches_.size()); }

 private:
  friend class BatchRenderer;
  struct Registered {
    std::shared_ptr<void> object;
    int references = 0;
  };
  struct Batch {
    std::vector<MetadataValue> metadata;
    unsigned buffer = 0;
    int64_t offset = 0;
    int64_t window = 0;  // clipped to the buffer's end
  };
  BatchCullingCallback callback_;
  intptr_t userContext_;
  BatchRenderer* renderer_ = nullptr;
  bool disposed_ = false;
  long lastErrorFrame_ = -1;
  std::vector<std::pair<uint32_t, Registered>> meshes_, materials_;
  // Shared so that a view's checked commands keep theirs even if a later callback removes it.
  std::vector<std::pair<uint32_t, std::shared_ptr<const Batch>>> batches_;
};

// What one view's checked output was, per group (test hook).
struct RecordedGroupOutput {
  std::vector<BatchDrawCommand> commands;      // the commands kept, in range order
  std::vector<std::vector<uint32_t>> visible;  // their entries
  int dropped = 0;
  bool threw = false;
};
struct RecordedView {
  BatchCullingViewType viewType = BatchCullingViewType::Camera;
  std::vector<glm::vec4> planes;
  std::vector<CullingSplit> splits;
  LODParameters lod;
  uint32_t cullingLayerMask = 0;
  uint64_t viewID = 0;
  std::vector<RecordedGroupOutput> groups;
};

struct BatchLiveCounts {
  int groups = 0;
  int batches = 0;
  int registrations = 0;  // mesh and material ids held
  int buffers = 0;        // GPU buffers alive (any owner)
};

// The per-engine state of the interface (an engine service).
class BatchRenderer {
 public:
  explicit BatchRenderer(class Engine&);
  ~BatchRenderer();
  static BatchRenderer& current();
  static BatchLiveCounts liveCounts();

  // The camera view of a camera render (the pipeline calls it in the opaque stage).
  void renderCameraView(Camera& camera);

  // The light views of a camera render (the pipeline calls it after the camera view).
  void renderLightViews(Camera& camera);
  // Shadow maps: per light, one depth slice per cascade (shadowMapSize texels
  // square) covering the camera's first shadowDistance units, split evenly.
  int shadowMapSize = 64;
  float shadowDistance = 50;
  // The depths (0 near .. 1 far, row 0 at the bottom) of one cascade of the
  // light's last light view; empty when it has none.
  std::vector<float> readShadowCascade(const class Light* light, int cascade) const;
  // The light's view-projection of one cascade in its last light view.
  glm::mat4 shadowViewProjection(const class Light* light, int cascade) const;

  // Test hooks: run the callbacks (and the checks) for a context without drawing;
  // record every view's checked output from now on.
  RecordedView runCallbacks(const CullingContext& context);
  // Runs the callbacks for a context and draws the checked commands into the
  // current target with the current globals (benchmarks, tools).
  void renderView(const CullingContext& context);
  void setRecording(bool on) {
    recording_ = on;
    recorded_.clear();
  }
  const std::vector<RecordedView>& recordedViews() const { return recorded_; }
  // Forces the Constant window limit (tests).
  void setConstantWindowOverride(int64_t bytes) { windowOverride_ = bytes; }

 private:
  friend class BatchGroup;
  struct Checked;
  // `draws`: the output will be drawn (the record is kept only when recording).
  RecordedView cull(const CullingContext& context, std::vector<Checked>* out, bool draws);
  void draw(const std::vector<Checked>& checked, int splitBit = -1);
  struct ShadowMap;
  std::vector<std::unique_ptr<ShadowMap>> shadowMaps_;

  std::vector<BatchGroup*> groups_;
  uint32_t nextId_ = 1;
  uint64_t nextView_ = 1;
  bool recording_ = false;
  std::vector<RecordedView> recorded_;
  int64_t windowOverride_ = 0;
  struct Gpu;
  std::unique_ptr<Gpu> gpu_;
};

}  // namespace engine
