/*
 * Builds a scene of 10,000 cubes drawn by a batcher, and runs it to a PNG picture. The constructor
 * lays out the grid, the Fill and Register overrides describe it and write it to the batch
 * buffers, and OnPerformCulling turns each view into draw commands over the visible cubes.
 * Positions, colours and buffer windows share one instance order, which links these steps.
 */
#include "player/batch_demo.h"

#include <exception>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/bitmap.h"
#include "engine/render/pipeline.h"
#include "engine/core/scene_manager.h"
#include "player/scene_picture.h"
#include "terrain/CullingHelper.h"
#include "terrain/IBatcher.h"

namespace player {

namespace {

using namespace engine;

constexpr int kSide = 100;
constexpr float kSpacing = 1.5f;

// Cubes on a grid in the x-z plane, one colour per instance, culled per instance.
class DemoCubeBatcher : public IBatcher {
 public:
  // The same index in both lists means the same cube, so they must grow together.
  std::vector<glm::vec3> positions;
  std::vector<glm::vec4> colours;
  MeshPtr mesh = Mesh::cube(1);
  MaterialPtr material = Material::create(Shader::find("Batch/Unlit"));

  DemoCubeBatcher() {
    for (int z = 0; z < kSide; ++z)
      for (int x = 0; x < kSide; ++x) {
        // Centres the grid on the origin: x = 0 gives (0 - 50 + 0.5) * 1.5 = -74.25 and x = 99
        // gives 74.25.
        positions.push_back(
            {(x - kSide / 2 + 0.5f) * kSpacing, 0.5f, (z - kSide / 2 + 0.5f) * kSpacing});
        // Red rises with x and blue with z, from 0.2 to 0.992, while green steps through seven
        // diagonal bands from 0.3 to 0.8. Multiplying by the float first keeps the division from
        // being an integer one.
        colours.push_back({0.2f + 0.8f * x / kSide, 0.3f + 0.5f * ((x + z) % 7) / 6.0f,
                           0.2f + 0.8f * z / kSide, 1});
      }
  }
  void Fill_InstanceMetaData() override {
    instanceCount = int(positions.size());
    // Listed in the order Fill_BufferData writes them, matrices and then colours; change both
    // together.
    batchMetaDataDescriptor.instanceMetaData = {
        {Shader::propertyToID("_BatchObjectToWorld"), PackedMatrix::size},
        {Shader::propertyToID("_Color"), KFloat4Size}};
  }
  void RegisterBatch() override {
    _meshIDs.push_back(m_BatchGroup->registerMesh(mesh));
    _materialID = m_BatchGroup->registerMaterial(material);
  }
  void Fill_BufferData() override {
    for (int i = 0; i < batchcount; ++i) {
      int first = i * maxInstancePerBatch;
      // Only the last batch may be part full. If a batch held 4000, the 10,000 cubes would split
      // into 4000, 4000 and 2000, the third starting at index 8000.
      int c = i == batchcount - 1 ? lastBatchInstanceCount : maxInstancePerBatch;
      WriteWindow(i, [&](WCBufferWriter& w) {
        // The window opens with zeros; the aligned byte count is divided by 4 because each Write
        // puts down one four-byte float.
        for (int z = 0; z < AlignMemoryOffset(kBatchBufferKeepEmptySize, KBatchBufferAlighment) / 4;
             ++z)
          w.Write(0.0f);
        for (int t = 0; t < c; ++t)
          w.Write(PackedMatrix(glm::translate(glm::mat4(1), positions[first + t])));
        // Pads after the matrices, so that the colours begin on an aligned offset.
        w.FillMemoryToAlignment(int(KBatchBufferAlighment), 0);
        for (int t = 0; t < c; ++t) w.Write(colours[first + t]);
      });
    }
  }
  void UpdateBufferData() override { Fill_BufferData(); }
  JobHandle OnPerformCulling(BatchGroup&, const CullingContext& context, CullingOutput& out,
                             intptr_t) override {
    // Sized for the worst case, a command for every batch and every cube visible; the counts set
    // at the end tell how much is filled.
    out.drawCommands = Malloc<BatchDrawCommand>(batchcount);
    out.visibleInstances = Malloc<uint32_t>(instanceCount);
    out.drawRanges = Malloc<BatchDrawRange>(1);
    const CullingSplit& split = context.cullingSplits[0];
    int visible = 0, commands = 0;
    for (int i = 0; i < batchcount; ++i) {
      int first = visible;
      int c = i == batchcount - 1 ? lastBatchInstanceCount : maxInstancePerBatch;
      for (int t = 0; t < c; ++t) {
        // The visible list stores t, the place within the batch, not the grid index. With 4000 per
        // batch, cube 8005 is entry 5 of batch 2.
        glm::vec3 p = positions[i * maxInstancePerBatch + t];
        if (CullingHelper::CalcIntersection(context.cullingPlanes, split.cullingPlaneOffset,
                                            split.cullingPlaneCount,
                                            {{p.x, p.y, p.z}, {0.5f, 0.5f, 0.5f}}))
          out.visibleInstances[visible++] = uint32_t(t);
      }
      // A batch with no visible cube gets no command, so commands stay packed: if batch 0 is
      // culled, drawCommands[0] carries the ID of batch 1.
      if (visible == first) continue;
      BatchDrawCommand& cmd = out.drawCommands[commands++];
      cmd = {};
      // Batches share one visible list. After 1200 visible cubes in batch 0 and 900 in batch 1,
      // the second command has offset 1200 and count 900.
      cmd.visibleOffset = uint32_t(first);
      cmd.visibleCount = uint32_t(visible - first);
      cmd.batchID = _batchIDs[i];
      cmd.meshID = _meshIDs[0];
      cmd.materialID = _materialID;
    }
    // One range covers all the commands; it is written even when there are none.
    out.drawRanges[0] = {0, uint32_t(commands), {}};
    out.drawCommandCount = commands;
    out.visibleInstanceCount = visible;
    out.drawRangeCount = 1;
    Log::info("[batch-demo] view " + std::to_string(context.viewID) + " (" +
              (context.viewType == BatchCullingViewType::Camera ? "camera" : "light") +
              "): " + std::to_string(commands) + " commands, " + std::to_string(visible) + " of " +
              std::to_string(instanceCount) + " instances visible");
    return {};
  }
};

// Owns the batcher for its object's lifetime.
class BatchDemoCubes : public Component {
 public:
  DemoCubeBatcher batcher;

 protected:
  void awake() override {
    if (!batcher.InitBatcher()) Log::error("[batch-demo] the cube batcher did not start");
  }
  void onDestroy() override { batcher.Dispose(); }
};

// The camera's x is -100 * 1.5 / 4 = -37.5, midway between the grid's left edge near -75 and its
// centre at 0.
void buildScene() {
  GameObject* cam = GameObject::create("Main Camera");
  cam->setTag("MainCamera");
  // Straight down over the grid's left half, screen x along world z.
  cam->transform()->setPosition({-kSide * kSpacing / 4, 70, 0});
  cam->transform()->setRotation(Quaternion::euler(90, 90, 0));
  auto* camera = cam->addComponent<Camera>();
  camera->backgroundColor = {0.08f, 0.09f, 0.12f, 1};
  GameObject::create("Cubes")->addComponent<BatchDemoCubes>();
}

}  // namespace

// The name must match the one runBatchDemo passes to runScenePicture.
void registerBatchDemoScene(SceneManager& scenes) {
  scenes.registerScene("BatchDemo", buildScene);
}

int runBatchDemo(const std::string& pngPath, int width, int height, long frames,
                 bool constantBuffers) {
  EngineOptions o;
  o.constantBatchBuffers = constantBuffers;
  return runScenePicture(
      o, "BatchDemo", registerBatchDemoScene, pngPath, width, height, frames,
      std::string("batch demo (") + (constantBuffers ? "constant" : "raw") + " buffers)");
}

}  // namespace player
