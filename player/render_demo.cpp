/*
 * Builds a small lit scene in code and renders it to a PNG file. runRenderDemo creates an engine
 * with a virtual clock and the given screen size, registers and loads the scene, runs the frames
 * and reads the screen back. buildScene runs as the scene's loader and sets up the pipeline,
 * camera, light and shapes, with a Spin on each cube.
 */
#include "player/render_demo.h"

#include <exception>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/render/light.h"
#include "engine/render/pipeline.h"
#include "engine/render/renderer.h"
#include "engine/render_settings.h"
#include "engine/scene_manager.h"
#include "engine/time.h"

namespace player {

namespace {

using namespace engine;

// Turns its object about the vertical axis.
class Spin : public Component {
 public:
  float degreesPerSecond = 30;

 protected:
  // The step is scaled by the frame's time, so 30 degrees a second over a 0.02 s frame turns 0.6
  // degrees. Multiplying it on the left turns the object about the world's vertical axis, whatever
  // its own tilt.
  void update() override {
    Quaternion step = Quaternion::angleAxis(degreesPerSecond * time().deltaTime, {0, 1, 0});
    transform()->setRotation(step * transform()->rotation());
  }
};

MaterialPtr lit(Color c) {
  auto m = Material::create(Shader::find("Lit"));
  m->setColor("_Color", c);
  return m;
}

GameObject* addShape(const std::string& name, MeshPtr mesh, MaterialPtr material, Vector3 at,
                     Vector3 scale) {
  GameObject* go = GameObject::create(name);
  go->transform()->setPosition(at);
  go->transform()->setLocalScale(scale);
  go->addComponent<MeshFilter>()->sharedMesh = std::move(mesh);
  go->addComponent<MeshRenderer>()->setSharedMaterial(std::move(material));
  return go;
}

void buildScene() {
  // Renderer 0 draws the main view; 2 is the featureless one reflections use.
  RenderPipelineAsset asset;
  // Renderers are chosen by their position in this list, so the "unused" entry has to stay to keep
  // "reflection" at index 2.
  asset.renderers = {{"default", {}}, {"unused", {}}, {"reflection", {}}};
  RenderPipeline::current().setAsset(std::move(asset));
  RenderPipeline::current().ambientLight = {0.22f, 0.24f, 0.3f, 1};

  GameObject* cam = GameObject::create("Main Camera");
  cam->setTag("MainCamera");
  cam->transform()->setPosition({0, 4, -9});
  cam->transform()->setRotation(Quaternion::euler(22, 0, 0));
  auto* camera = cam->addComponent<Camera>();
  camera->backgroundColor = {0.45f, 0.62f, 0.85f, 1};
  cam->addComponent<CameraPipelineSettings>()->renderPostProcessing = true;

  GameObject* sun = GameObject::create("Directional Light");
  sun->transform()->setRotation(Quaternion::euler(50, -30, 0));
  auto* light = sun->addComponent<Light>();
  light->color = {1, 0.96f, 0.88f, 1};
  light->intensity = 1.1f;

  GameObject* post = GameObject::create("Global Volume");
  post->addComponent<Volume>()->sharedProfile->add("Vignette");

  addShape("Ground", Mesh::plane(), lit({0.55f, 0.55f, 0.5f, 1}), {0, 0, 0}, {60, 1, 60});
  auto cube = Mesh::cube();
  const Color colours[] = {{0.9f, 0.2f, 0.2f, 1},
                           {0.2f, 0.75f, 0.3f, 1},
                           {0.25f, 0.4f, 0.95f, 1},
                           {0.95f, 0.8f, 0.2f, 1},
                           {0.8f, 0.3f, 0.85f, 1}};
  // The cubes stand at x = -4, -2, 0, 2 and 4 and grow from 0.8 to 1.4. Half the size as height
  // rests each on the ground at y = 0, and odd ones sit 1.5 further along z. They share one mesh
  // but have a material each for their colour.
  for (int i = 0; i < 5; ++i) {
    float x = -4.0f + 2.0f * i;
    float size = 0.8f + 0.15f * i;
    GameObject* go = addShape("Cube " + std::to_string(i), cube, lit(colours[i]),
                              {x, size * 0.5f, (i % 2) * 1.5f}, {size, size, size});
    go->transform()->setRotation(Quaternion::euler(0, 20.0f * i, 0));
    go->addComponent<Spin>()->degreesPerSecond = 15.0f + 10.0f * i;
  }
}

}  // namespace

void registerRenderDemoScene(SceneManager& scenes) {
  scenes.registerScene("RenderDemo", buildScene);
}

int runRenderDemo(const std::string& pngPath, int width, int height, long frames) {
  EngineOptions o;
  o.virtualClock = true;
  o.render = true;
  o.device.screenWidth = width;
  o.device.screenHeight = height;
  // The engine is created inside the try, so an exception from its start-up also ends as a logged
  // error and code 2.
  try {
    Engine e(o);
    // The scene has to be registered before it can be loaded by name.
    registerRenderDemoScene(e.scenes());
    e.scenes().loadSceneImmediately("RenderDemo");
    RunLimits limits;
    limits.maxFrames = frames;
    long ran = e.run(limits);
    // Read while the engine still exists, as `e` is destroyed on leaving this block.
    Bitmap screen = RenderPipeline::current().screen()->readPixels();
    if (!writePng(pngPath, screen)) return 2;
    Log::writeLine("[player] render demo: " + std::to_string(ran) + " frames, " +
                   std::to_string(width) + "x" + std::to_string(height) + " written to " + pngPath);
    return 0;
  } catch (const std::exception& ex) {
    Log::error(std::string("render demo: ") + ex.what());
    return 2;
  }
}

}  // namespace player
