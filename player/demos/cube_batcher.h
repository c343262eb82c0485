#pragma once
// Cubes drawn through one batch group: a translation matrix and a colour per
// instance in the batcher's window layout, one mesh and the "Batch/Unlit"
// material. Used by the batch demo, the batch benches and the batch tests;
// the culling pass is each user's own, and CullEachInstance is the plain one.
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/batch_renderer.h"
#include "terrain/CullingHelper.h"
#include "terrain/IBatcher.h"

namespace player {

class CubeBatcher : public IBatcher {
 public:
  // Needs an engine: the mesh and the material are made here.
  explicit CubeBatcher(float cubeSize = 1)
      : mesh(engine::Mesh::cube(cubeSize)),
        material(engine::Material::create(engine::Shader::find("Batch/Unlit"))) {}

  std::vector<glm::vec3> positions;  // one per instance
  std::vector<glm::vec4> colours;    // one per instance
  engine::MeshPtr mesh;
  engine::MaterialPtr material;

  void Fill_InstanceMetaData() override {
    instanceCount = int(positions.size());
    batchMetaDataDescriptor.instanceMetaData = {
        {engine::Shader::propertyToID("_BatchObjectToWorld"), PackedMatrix::size},
        {engine::Shader::propertyToID("_Color"), KFloat4Size}};
  }
  void RegisterBatch() override {
    _meshIDs.push_back(m_BatchGroup->registerMesh(mesh));
    _materialID = m_BatchGroup->registerMaterial(material);
  }
  void Fill_BufferData() override {
    for (int i = 0; i < batchcount; ++i) {
      const int first = i * maxInstancePerBatch;
      const int c = i == batchcount - 1 ? lastBatchInstanceCount : maxInstancePerBatch;
      WriteWindow(i, [&](WCBufferWriter& w) {
        for (int64_t z = 0;
             z < AlignMemoryOffset(kBatchBufferKeepEmptySize, KBatchBufferAlighment) / 4; ++z)
          w.Write(0.0f);
        for (int t = 0; t < c; ++t)
          w.Write(PackedMatrix(glm::translate(glm::mat4(1), positions[first + t])));
        w.FillMemoryToAlignment(int(KBatchBufferAlighment), 0);
        for (int t = 0; t < c; ++t) w.Write(colours[first + t]);
      });
    }
  }
  void UpdateBufferData() override { Fill_BufferData(); }
};

// The plain culling pass of a batcher: every instance whose bounds (`boundsOf`, by instance
// index) meet split 0 of the view is visible; one draw command per batch that has any, drawing
// the batcher's first mesh with its material, all in one draw range. Returns the command count.
inline int CullEachInstance(IBatcher& b, const engine::CullingContext& context,
                            engine::CullingOutput& out,
                            const std::function<engine::Bounds(int instance)>& boundsOf) {
  out.drawCommands = IBatcher::Malloc<engine::BatchDrawCommand>(b.batchcount);
  out.visibleInstances = IBatcher::Malloc<uint32_t>(b.instanceCount);
  out.drawRanges = IBatcher::Malloc<engine::BatchDrawRange>(1);
  const engine::CullingSplit& split = context.cullingSplits[0];
  int visible = 0, commands = 0;
  for (int i = 0; i < b.batchcount; ++i) {
    const int first = visible;
    const int c = i == b.batchcount - 1 ? b.lastBatchInstanceCount : b.maxInstancePerBatch;
    for (int t = 0; t < c; ++t)
      if (CullingHelper::CalcIntersection(context.cullingPlanes, split.cullingPlaneOffset,
                                          split.cullingPlaneCount,
                                          boundsOf(b.maxInstancePerBatch * i + t)))
        out.visibleInstances[visible++] = uint32_t(t);
    if (visible == first) continue;
    engine::BatchDrawCommand& cmd = out.drawCommands[commands++];
    cmd = {};
    cmd.visibleOffset = uint32_t(first);
    cmd.visibleCount = uint32_t(visible - first);
    cmd.batchID = b._batchIDs[i];
    cmd.meshID = b._meshIDs.empty() ? engine::MeshId{} : b._meshIDs[0];
    cmd.materialID = b._materialID;
  }
  out.drawRanges[0] = {0, uint32_t(commands), {}};
  out.drawCommandCount = commands;
  out.visibleInstanceCount = visible;
  out.drawRangeCount = 1;
  return commands;
}

}  // namespace player
