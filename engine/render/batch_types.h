#pragma once
// The records of the batch rendering interface (engine/render/batch_renderer.h):
// ids, per-property metadata, the culling context of a view and the culling
// output a group's callback fills.
#include <cstdint>
#include <glm/glm.hpp>
#include <span>

#include "engine/render/renderer.h"  // ShadowCastingMode

namespace engine {

// Ids of the interface; 0 is the null id of each kind.
struct BatchId {
  uint32_t value = 0;
  bool operator==(const BatchId&) const = default;
  explicit operator bool() const { return value != 0; }
};
struct BatchMeshId {
  uint32_t value = 0;
  bool operator==(const BatchMeshId&) const = default;
  explicit operator bool() const { return value != 0; }
};
struct BatchMaterialId {
  uint32_t value = 0;
  bool operator==(const BatchMaterialId&) const = default;
  explicit operator bool() const { return value != 0; }
};
using MeshId = BatchMeshId;
using MaterialId = BatchMaterialId;

// One property of a batch: the shader property id and its byte offset in the
// window, with kPerInstanceBit set when it is an array of one value per instance.
struct MetadataValue {
  int32_t NameID = 0;
  uint32_t Value = 0;
  static constexpr uint32_t kPerInstanceBit = 0x80000000u;
};

enum class BatchBufferMode { Raw, Constant };

enum class BatchCullingViewType { Camera, Light };

struct CullingSplit {
  int cullingPlaneOffset = 0;
  int cullingPlaneCount = 0;
  int cascadeIndex = 0;
};

struct LODParameters {
  glm::vec3 cameraPosition{0, 0, 0};
  float fieldOfView = 60;
  bool isOrthographic = false;
  float orthoSize = 5;
};

// One view. Planes are (normal, distance), normalised, pointing inwards.
struct CullingContext {
  BatchCullingViewType viewType = BatchCullingViewType::Camera;
  std::span<const glm::vec4> cullingPlanes;
  std::span<const CullingSplit> cullingSplits;
  LODParameters lodParameters;
  uint32_t cullingLayerMask = 0xFFFFFFFFu;
  uint64_t viewID = 0;
};

enum class MotionVectorGenerationMode { Camera, Object, ForceNoMotion };

struct BatchFilterSettings {
  uint32_t renderingLayerMask = 0xFFFFFFFFu;
  uint8_t layer = 0;
  MotionVectorGenerationMode motionMode = MotionVectorGenerationMode::Camera;
  ShadowCastingMode shadowCastingMode = ShadowCastingMode::Off;
  bool receiveShadows = false;
  bool staticShadowCaster = false;
  bool allDepthSorted = false;
};

struct BatchDrawCommand {
  uint32_t visibleOffset = 0;  // first entry in visibleInstances
  uint32_t visibleCount = 0;
  BatchId batchID;
  MaterialId materialID;
  MeshId meshID;
  uint16_t submeshIndex = 0;
  uint16_t splitVisibilityMask = 0xFFFF;  // light views: the cascades to draw into
  uint32_t flags = 0;
  int32_t sortingPosition = 0;
};

struct BatchDrawRange {
  uint32_t drawCommandsBegin = 0;
  uint32_t drawCommandsCount = 0;
  BatchFilterSettings filterSettings;
};

// Filled by the callback; the arrays come from the temporary allocator and
// are freed by the engine at the end of the frame.
struct CullingOutput {
  BatchDrawCommand* drawCommands = nullptr;
  uint32_t* visibleInstances = nullptr;  // batch-local instance indices
  BatchDrawRange* drawRanges = nullptr;
  float* instanceSortingPositions = nullptr;
  int* drawCommandPickingInstanceIDs = nullptr;
  int drawCommandCount = 0;
  int visibleInstanceCount = 0;
  int drawRangeCount = 0;
  int instanceSortingPositionFloatCount = 0;
};

// The callback's result: all work is done when it returns, so it carries nothing.
struct JobHandle {};

}  // namespace engine
