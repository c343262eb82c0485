/*
 * Builds a small lit scene in code, with every effect wired up by hand, and hands it to the shared
 * picture run. Registering only stores a builder with its own copy of the effect switches; the
 * objects come into being when the scene is loaded. The builder then registers the shaders,
 * installs the pipeline asset and adds camera, lights, shapes and the chosen effects. The helpers
 * pass meshes and materials as shared pointers, so several objects can use one mesh or material
 * while each keeps its own transform.
 */
#include "player/demos/render_demo.h"

#include <exception>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/render/light.h"
#include "engine/render/pipeline.h"
#include "engine/render/renderer.h"
#include "engine/core/render_settings.h"
#include "engine/core/scene_manager.h"
#include "engine/core/time.h"
#include "player/demos/scene_picture.h"
#include "render/FXAAFeature.h"
#include "render/GaussianBlurFeature.h"
#include "render/HightFog.h"
#include "render/LightningEffect.h"
#include "render/Move.h"
#include "render/PlannarReflection.h"
#include "render/RenderShaders.h"
#include "render/RotateByAxis.h"

namespace player {

namespace {

using namespace engine;

// Turns its object about the vertical axis.
class Spin : public Component {
 public:
  float degreesPerSecond = 30;

 protected:
  // The step stands on the left of the product, so it is applied after the present rotation and
  // turns the object about the world's vertical even if it is tilted. Scaling by deltaTime ties
  // the speed to the clock, not to the frame count: 30 degrees per second over a frame of 0.1 s is
  // a step of 3 degrees.
  void update() override {
    Quaternion step = Quaternion::angleAxis(degreesPerSecond * time().deltaTime, {0, 1, 0});
    transform()->setRotation(step * transform()->rotation());
  }
};

// Layer 4 is bit 16 of a culling mask. The mirror's mask of 1 holds only bit 0, so the water is
// left out of its own reflection.
constexpr int kWaterLayer = 4;

// Makes a new material on each call, so that setting one cube's colour leaves the others as they
// are.
MaterialPtr lit(Color c) {
  auto m = Material::create(Shader::find("Custom/LitHightFog"));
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

std::vector<std::shared_ptr<RendererFeature>> mainViewFeatures() {
  auto fxaa = std::make_shared<FXAAFeature>();
  fxaa->name = "FXAA";
  fxaa->settings.BlitMaterial = Material::create(Shader::find("Hidden/FXAA"));
  auto blur = std::make_shared<GaussianBlurFeature>();
  blur->name = "GaussianBlur";
  blur->settings.BlitMaterial = Material::create(Shader::find("Hidden/GaussianBlur"));
  blur->settings.downSample = 2;  // a light softening of the whole view
  blur->settings.blurSpread = 0;
  return {fxaa, blur};
}

void addWater(const RenderDemoEffects& effects) {
  auto m = Material::create(Shader::find("Custom/PlannarReflection"));
  m->setColor("_Color", {0.08f, 0.2f, 0.32f, 1});
  // Raised 0.02 above the ground plane at y 0; two surfaces at the same height would flicker
  // against each other in the depth test.
  GameObject* water = addShape("Water", Mesh::plane(), m, {0, 0.02f, -3.2f}, {60, 1, 7.6f});
  water->setLayer(kWaterLayer);
  if (!effects.reflection) return;
  auto* mirror = water->addComponent<PlannarReflection>();
  mirror->mCullingMask = 1;  // the default layer: everything but the water
  mirror->mTextureScale = effects.reflectionScale;
  mirror->mReflectStrength = 0.65f;
  mirror->mGassionBlur = effects.reflectionBlur;
  mirror->mGassionMat = Material::create(Shader::find("Hidden/GaussianBlur"));
  // The keyword is set on the mirror's own material. The main view's blur uses the same shader
  // through another material, so its variant does not change.
  mirror->mGassionMat->enableKeyword("PLANNAR_REFLECTION_BLUR");
}

// The object stays inactive while the component is added and its fields are filled, and is
// switched on as the last step, so the fog first becomes active with its final values.
void addFog() {
  GameObject* go = GameObject::create("Height Fog");
  go->setActive(false);
  auto* fog = go->addComponent<HightFog>();
  fog->HightFogInitY = 1.4f;
  fog->HightFogEndY = -0.6f;
  fog->HightFogPower = 2;
  fog->HightFogColor = {0.78f, 0.84f, 0.9f, 0.85f};
  go->setActive(true);
}

// Each post is 3 high and centred at 1.5, so it stands on the ground and ends at y 3; the bolt's
// end points sit 0.1 above that.
void addLightning() {
  auto post = Mesh::cube();
  auto grey = lit({0.35f, 0.33f, 0.3f, 1});
  GameObject* left = addShape("Post L", post, grey, {-5.5f, 1.5f, 2.5f}, {0.25f, 3, 0.25f});
  GameObject* right = addShape("Post R", post, grey, {5.5f, 1.5f, 2.5f}, {0.25f, 3, 0.25f});
  // A child of the post, whose scale is 0.25 x 3 x 0.25. The position below is set in world space
  // after parenting, so that scale does not distort it.
  GameObject* a = GameObject::create("Bolt start", left->transform());
  a->transform()->setPosition({-5.5f, 3.1f, 2.5f});
  GameObject* b = GameObject::create("Bolt end", right->transform());
  b->transform()->setPosition({5.5f, 3.1f, 2.5f});
  GameObject* go = GameObject::create("Lightning");
  auto* line = go->addComponent<LineRenderer>();
  auto glow = Material::create(Shader::find("Custom/LightningAdditive"));
  glow->setColor("_Color", {0.75f, 0.85f, 1, 1});
  line->setSharedMaterial(glow);
  auto* bolt = go->addComponent<LightningEffect>();
  bolt->startPos = a->transform();
  bolt->endPos = b->transform();
  bolt->vertexCount = 18;
  bolt->noiseRange = 0.35f;
  bolt->width = 0.09f;
  Random::initState(17);  // the same bolts on every run
}

void buildScene(const RenderDemoEffects& effects) {
  // Has to come first: the materials made below look their shaders up by name.
  RegisterRenderShaders();
  // Renderer 0 draws the main view; 2 is the featureless one reflections use.
  RenderPipelineAsset asset;
  // The "unused" entry holds index 1 so that "reflection" lands on 2. Renderers are picked by
  // index, so removing or reordering an entry would shift the others.
  asset.renderers = {{"default", {}}, {"unused", {}}, {"reflection", {}}};
  // Only renderer 0 gets the features, so a reflection is drawn without FXAA and without the main
  // view's blur.
  if (effects.features) asset.renderers[0].features = mainViewFeatures();
  RenderPipeline::current().setAsset(std::move(asset));
  RenderPipeline::current().ambientLight = {0.22f, 0.24f, 0.3f, 1};

  GameObject* cam = GameObject::create("Main Camera");
  cam->setTag("MainCamera");
  // From height 4 at z -9, a pitch of 22 degrees meets the ground about 9.9 units ahead, near z
  // 0.9, which is between the two rows of cubes.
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
  // The cubes grow from left to right and alternate between z 0 and z 1.5. Half the size as height
  // rests each on the ground: cube 3 is 1.25 wide and sits at x 2, y 0.625, z 1.5.
  for (int i = 0; i < 5; ++i) {
    float x = -4.0f + 2.0f * i;
    float size = 0.8f + 0.15f * i;
    GameObject* go = addShape("Cube " + std::to_string(i), cube, lit(colours[i]),
                              {x, size * 0.5f, (i % 2) * 1.5f}, {size, size, size});
    go->transform()->setRotation(Quaternion::euler(0, 20.0f * i, 0));
    // Each cube gets one component that moves it: 1 and 3 use the two ported scripts, while 0, 2
    // and 4 spin at 15, 35 and 55 degrees per second.
    if (i == 1) {
      auto* spin = go->addComponent<RotateByAxis>();
      spin->z = false;
      spin->y = true;
      spin->speed = 6;
    } else if (i == 3) {
      auto* move = go->addComponent<Move>();
      move->pos1 = {0, 0, -2.2f};
      move->speed = 1.2f;
    } else {
      go->addComponent<Spin>()->degreesPerSecond = 15.0f + 10.0f * i;
    }
  }
  addWater(effects);
  if (effects.fog) addFog();
  if (effects.lightning) addLightning();
}

}  // namespace

// The switches are captured by value, so the builder can run after the caller's struct is gone.
void registerRenderDemoScene(SceneManager& scenes, const RenderDemoEffects& effects) {
  scenes.registerScene("RenderDemo", [effects] { buildScene(effects); });
}

// Passes no hooks, so nothing ends the run before `frames` and the picture is read from the screen
// itself.
int runRenderDemo(const std::string& pngPath, int width, int height, long frames) {
  return runScenePicture(
      EngineOptions{}, "RenderDemo", [](SceneManager& scenes) { registerRenderDemoScene(scenes); },
      pngPath, width, height, frames, "render demo");
}

}  // namespace player
