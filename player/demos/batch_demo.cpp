/*
 * Sets up a grid of coloured cubes, a camera above it and the run that saves the view as a PNG.
 * The batcher here supplies the cubes' positions, colours and bounds, and CubeBatcher and
 * CullEachInstance are left the shared batching and culling work. The component starts the batcher
 * when it wakes and disposes of it when destroyed.
 */
#include "player/demos/batch_demo.h"

#include <exception>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/bitmap.h"
#include "engine/render/pipeline.h"
#include "engine/core/scene_manager.h"
#include "player/demos/cube_batcher.h"
#include "player/demos/scene_picture.h"

namespace player {

namespace {

using namespace engine;

constexpr int kSide = 100;
constexpr float kSpacing = 1.5f;

// Cubes on a grid in the x-z plane, one colour per instance, culled per instance.
class DemoCubeBatcher : public CubeBatcher {
 public:
  DemoCubeBatcher() {
    for (int z = 0; z < kSide; ++z)
      for (int x = 0; x < kSide; ++x) {
        // The half step puts the origin between cubes: x = 49 gives -0.75 and x = 50 gives 0.75.
        positions.push_back(
            {(x - kSide / 2 + 0.5f) * kSpacing, 0.5f, (z - kSide / 2 + 0.5f) * kSpacing});
        // Pushed in step with positions, so one index serves both lists.
        colours.push_back({0.2f + 0.8f * x / kSide, 0.3f + 0.5f * ((x + z) % 7) / 6.0f,
                           0.2f + 0.8f * z / kSide, 1});
      }
  }
  JobHandle OnPerformCulling(BatchGroup&, const CullingContext& context, CullingOutput& out,
                             intptr_t) override {
    // The callback reads positions[t] directly, so it needs t as an index over the whole grid, not
    // a place within a batch.
    int commands = CullEachInstance(*this, context, out, [this](int t) {
      glm::vec3 p = positions[t];
      return Bounds{{p.x, p.y, p.z}, {0.5f, 0.5f, 0.5f}};
    });
    // Has to follow the culling call, which fills in the visible count logged here.
    Log::info("[batch-demo] view " + std::to_string(context.viewID) + " (" +
              (context.viewType == BatchCullingViewType::Camera ? "camera" : "light") + "): " +
              std::to_string(commands) + " commands, " + std::to_string(out.visibleInstanceCount) +
              " of " + std::to_string(instanceCount) + " instances visible");
    return {};
  }
};

// Owns the batcher for its object's lifetime.
class BatchDemoCubes : public Component {
 public:
  DemoCubeBatcher batcher;

 protected:
  void awake() override {
    // A failed start is only logged; the scene goes on without stopping.
    if (!batcher.InitBatcher()) Log::error("[batch-demo] the cube batcher did not start");
  }
  void onDestroy() override { batcher.Dispose(); }
};

// The camera stands at x = -100 * 1.5 / 4 = -37.5, halfway from the grid's centre to its left
// edge.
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

void registerBatchDemoScene(SceneManager& scenes) {
  scenes.registerScene("BatchDemo", buildScene);
}

// The buffer choice goes to the engine's options before the run and also into the label.
int runBatchDemo(const std::string& pngPath, int width, int height, long frames,
                 bool constantBuffers) {
  EngineOptions o;
  o.constantBatchBuffers = constantBuffers;
  return runScenePicture(
      o, "BatchDemo", registerBatchDemoScene, pngPath, width, height, frames,
      std::string("batch demo (") + (constantBuffers ? "constant" : "raw") + " buffers)");
}

}  // namespace player
