/*
 * Builds ready-made object trees for the showcase and registers them by name for the game's logic
 * to instantiate. The builders take a parent, put their objects together with the small helpers at
 * the top, and return one object; the terrain builder may return null. They run on instantiation,
 * not on registration, so the screen size and the parent's camera are read at that moment.
 * Registration also adds the shaders and sets the pipeline's renderers, and the terrain builder
 * hands its heights to ShowcaseGround.
 */
#include "player/showcase_templates.h"

#include <cmath>
#include <string>

#include "audio/AnimatorSound.h"
#include "audio/EffectPlaySound.h"
#include "audio/RegionCollider.h"
#include "engine/core/animation.h"
#include "engine/core/application.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object_templates.h"
#include "engine/core/physics.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/pipeline.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas_painter.h"
#include "engine/ui/ui.h"
#include "player/demos/terrain_demo.h"
#include "player/layers.h"
#include "player/showcase_ground.h"
#include "render/RenderShaders.h"
#include "terrain/TerrainDataLoader.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainShaders.h"
#include "ui/UIPlaySound.h"

namespace player {

namespace {

using namespace engine;
using ui::RectTransform;

// Screen width, in pixels, at which the canvas and the radar have scale 1; both scale by width
// alone.
constexpr float kReferenceWidth = 1280;
constexpr float kDegToRad = 3.14159265f / 180;

// `mesh` may be null, as for the radar, which starts without one.
GameObject* shape(const std::string& name, MeshPtr mesh, MaterialPtr material, Transform* parent) {
  GameObject* go = GameObject::create(name, parent);
  go->addComponent<MeshFilter>()->sharedMesh = std::move(mesh);
  go->addComponent<MeshRenderer>()->setSharedMaterial(std::move(material));
  return go;
}

// Makes a new material on each call, so recolouring one object leaves the others as they are.
MaterialPtr coloured(const char* shader, Color c) {
  auto m = Material::create(Shader::find(shader));
  m->setColor("_Color", c);
  return m;
}

// `at` is the anchored position, measured from the anchors: a caller that changes the anchors or
// pivot afterwards has to set the position again, as heroList does.
RectTransform* rect(const std::string& name, Transform* parent, Vector2 at, Vector2 size) {
  auto* rt = static_cast<RectTransform*>(
      GameObject::createWithTransform<RectTransform>(name, parent)->transform());
  rt->setSizeDelta(size);
  rt->setAnchoredPosition(at);
  return rt;
}

ui::Text* label(const std::string& name, Transform* parent, Vector2 at, Vector2 size, int fontSize,
                const std::string& text = "") {
  auto* t = rect(name, parent, at, size)->gameObject()->addComponent<ui::Text>();
  t->fontSize = fontSize;
  if (!text.empty()) t->setText(text);
  return t;
}

// The caller gets only the camera; the sun is its sibling under the same parent.
GameObject* camera(Transform* parent) {
  GameObject* go = GameObject::create("Main Camera", parent);
  go->setTag("MainCamera");
  auto* cam = go->addComponent<Camera>();
  cam->backgroundColor = {0.5f, 0.66f, 0.86f, 1};
  cam->setFarClipPlane(600);
  // Beside the camera, not under it, so that it keeps its direction: the baked lightmap's sun.
  GameObject* sun = GameObject::create("Sun", parent);
  sun->transform()->setRotation(Quaternion::euler(23.4f, -120.3f, 0));
  auto* light = sun->addComponent<Light>();
  light->color = {1, 0.96f, 0.88f, 1};
  light->intensity = 1.1f;
  return go;
}

// Asleep, so that the logic chooses the switches before the renderer starts; nothing when the
// set cannot be loaded.
GameObject* terrain(Transform* parent) {
  GameObject* go = GameObject::create("Terrain", parent);
  // Has to come before addComponent, so that the renderer is never added to an active object.
  go->setActive(false);
  auto* renderer = go->addComponent<TerrainRuntimeRenderer>();
  TerrainDataLoader::Result loaded;
  std::string error;
  if (!TerrainDataLoader::LoadFile(defaultTerrainDataPath(), *renderer, loaded, error)) {
    Log::error("[showcase] terrain: " + error);
    destroyImmediate(go);
    return nullptr;
  }
  // Taken while the renderer still sleeps, which leaves the logic time to drop grass before the
  // instances are uploaded.
  ShowcaseGround::Take(*renderer);
  return go;
}

GameObject* walker(Transform* parent) {
  GameObject* go = GameObject::create("Walker", parent);
  go->setLayer(kCharacterLayer);
  go->addComponent<CapsuleCollider>();
  go->addComponent<AnimatorSound>();
  auto* animator = go->addComponent<Animator>();
  // The clip loops every 0.6 s with events at 0 and 0.3 s, so the footsteps come evenly, 0.3 s
  // apart.
  animator->clips.push_back(
      {"walk", 0.6f, true, {{0, "OnAnimator", "footstep"}, {0.3f, "OnAnimator", "footstep"}}});
  animator->play("walk");
  shape("Body", Mesh::cube(), coloured("Custom/LitHightFog", {0.85f, 0.3f, 0.25f, 1}),
        go->transform())
      ->transform()
      ->setLocalScale({0.6f, 1.8f, 0.6f});
  // The cube is centred on its origin, so half of its 1.8 height lifts its underside to the
  // walker's origin. Body is the walker's only child, hence index 0.
  go->transform()->child(0)->setLocalPosition({0, 0.9f, 0});  // standing on the ground
  return go;
}

// The radar's fill and outline, for a child of the main camera: a plane in front of it at the
// lower right of the screen, drawn in the screen's pixels (the spokes' lengths).
GameObject* radar(Transform* parent) {
  const float w = static_cast<float>(app().screenWidth());
  const float h = static_cast<float>(app().screenHeight());
  const float scale = w / kReferenceWidth;
  const float distance = 2;
  // Without a parent, or with one that has no camera, a field of view of 60 degrees is assumed.
  Camera* cam = parent ? parent->gameObject()->getComponent<Camera>() : nullptr;
  const float fov = cam ? cam->fieldOfView() : 60;
  // The view's height at this distance, divided by the screen's pixels. With a field of view of 60
  // and h = 720 it is 4 * tan(30°) / 720, about 0.0032 per pixel.
  const float metresPerPixel = 2 * distance * std::tan(fov * 0.5f * kDegToRad) / h;
  GameObject* chart = shape("Radar", nullptr, coloured("Unlit/Transparent", {1, 1, 1, 1}), parent);
  chart->setLayer(kOverlayLayer);
  // Offsets are counted from the screen's centre. At 1280 x 720 the chart sits 450 pixels right
  // and 160 below it, that is 190 from the right edge and 200 from the bottom; at twice the width
  // these margins double.
  chart->transform()->setLocalPosition(
      {(w / 2 - 190 * scale) * metresPerPixel, (200 * scale - h / 2) * metresPerPixel, distance});
  // One unit of the chart's geometry covers 0.8 pixels at the reference width, so a spoke of 100
  // units is drawn 80 pixels long.
  const float size = 0.8f * scale * metresPerPixel;
  chart->transform()->setLocalScale({size, size, size});
  GameObject* outline = GameObject::create("Outline", chart->transform());
  outline->setLayer(kOverlayLayer);
  outline->addComponent<LineRenderer>()->setSharedMaterial(
      coloured("Unlit/Transparent", {1, 1, 1, 1}));
  return chart;
}

GameObject* canvas(Transform* parent) {
  GameObject* go = GameObject::createWithTransform<RectTransform>("Canvas", parent);
  // Canvas units are pixels of a 1280 wide screen: a width of 1920 gives a factor of 1.5.
  go->addComponent<ui::Canvas>()->setScaleFactor(static_cast<float>(app().screenWidth()) /
                                                 kReferenceWidth);
  return go;
}

GameObject* heroList(Transform* parent) {
  const Vector2 size{440, 560};
  auto* view = rect("Hero List", parent, {-390, 10}, size);
  view->gameObject()->addComponent<ui::Image>()->setColor({0.08f, 0.1f, 0.16f, 0.75f});
  auto* scroll = view->gameObject()->addComponent<ui::ScrollRect>();
  scroll->horizontal = false;
  view->gameObject()->addComponent<ui::ViewportClip>();
  auto* content = rect("Content", view, {0, 0}, size);
  // Anchor and pivot both go to the top left corner, so content that is made taller grows
  // downwards from the top of the view. The position is set once more because it is now measured
  // from that corner.
  content->setAnchors({0, 1}, {0, 1});
  content->setPivot({0, 1});
  content->setAnchoredPosition({0, 0});
  scroll->content = content;
  return view->gameObject();
}

GameObject* heroRow(Transform* parent) {
  // The columns are placed from the row's centre, which is 215 from either end: Name covers -205
  // to 15, Level 15 to 95 and Power 105 to 215. Widening one means moving its neighbours.
  auto* row = rect("Row", parent, {0, 0}, {430, 52});
  row->gameObject()->addComponent<ui::Image>()->setColor({0.86f, 0.88f, 0.94f, 0.92f});
  label("Name", row, {-95, 0}, {220, 40}, 20);
  label("Level", row, {55, 0}, {80, 40}, 18);
  label("Power", row, {160, 0}, {110, 40}, 20);
  return row->gameObject();
}

GameObject* badge(Transform* parent) {
  auto* plate = rect("Hero Badge", parent, {420, 40}, {340, 64});
  plate->gameObject()->addComponent<ui::Image>()->setColor({0.95f, 0.78f, 0.3f, 0.95f});
  label("Name", plate, {0, 0}, {320, 48}, 26);
  auto* sound = plate->gameObject()->addComponent<UIPlaySound>();
  sound->audioName = "hero_select";
  sound->IsEnablePlay = true;
  // The plate sounds when it is enabled, not when it is clicked.
  sound->IsClickPlay = false;
  return plate->gameObject();
}

GameObject* tutorialButton(Transform* parent) {
  auto* rt = rect("Start Button", parent, {0, -290}, {240, 72});
  rt->gameObject()->addComponent<ui::Image>()->setColor({0.25f, 0.62f, 0.35f, 1});
  rt->gameObject()->addComponent<ui::Button>();
  rt->gameObject()->addComponent<UIPlaySound>()->audioName = "button_click";
  // In the middle of the button, as a button's caption sits; a text's own default is the corner.
  label("Label", rt, {0, 0}, {220, 56}, 28, "Start")->alignment = text::TextAnchor::MiddleCenter;
  return rt->gameObject();
}

GameObject* tutorialMask(Transform* parent) {
  // Larger than any screen the canvas is laid over.
  return rect("Tutorial Mask", parent, {0, 0}, {4000, 4000})->gameObject();
}

}  // namespace

void registerShowcaseTemplates() {
  // The builders look their shaders up by name through Shader::find, so the shaders are registered
  // before a template can be instantiated.
  RegisterRenderShaders();
  RegisterTerrainShaders();
  // Renderer 0 draws the main view; 2 is the one reflections use.
  RenderPipelineAsset asset;
  // Renderers are chosen by their index in this list; the middle entry keeps the reflection
  // renderer at 2.
  asset.renderers = {{"default", {}}, {"unused", {}}, {"reflection", {}}};
  RenderPipeline::current().setAsset(std::move(asset));
  RenderPipeline::current().ambientLight = {0.24f, 0.26f, 0.32f, 1};

  auto& t = Engine::current().service<ObjectTemplates>();
  t.registerTemplate("ShowcaseCamera", camera);
  t.registerTemplate("ShowcaseTerrain", terrain);
  t.registerTemplate("ShowcaseWater", [](Transform* parent) {
    GameObject* go = shape("Water", Mesh::plane(),
                           coloured("Custom/PlannarReflection", {0.08f, 0.22f, 0.34f, 1}), parent);
    // The layer lets the reflections leave the water itself out.
    go->setLayer(kWaterLayer);
    return go;
  });
  t.registerTemplate("ShowcaseBoltPost", [](Transform* parent) {
    GameObject* go = shape("Post", Mesh::cube(),
                           coloured("Custom/LitHightFog", {0.35f, 0.33f, 0.3f, 1}), parent);
    // Scaled about its centre, the post reaches 3 units above and below its origin; unlike the
    // walker's body it is not raised here.
    go->transform()->setLocalScale({0.4f, 6, 0.4f});
    return go;
  });
  t.registerTemplate("ShowcaseBolt", [](Transform* parent) {
    GameObject* go = GameObject::create("Bolt", parent);
    go->addComponent<LineRenderer>()->setSharedMaterial(
        coloured("Custom/LightningAdditive", {0.75f, 0.85f, 1, 1}));
    go->addComponent<EffectPlaySound>()->eventName = "thunder";
    return go;
  });
  t.registerTemplate("ShowcaseWalker", walker);
  t.registerTemplate("ShowcaseRegion", [](Transform* parent) {
    // Asleep until the logic has named it: the region's index is read from its name on waking.
    GameObject* go = GameObject::create("Region", parent);
    // Set before RegionCollider is added, since waking is what reads the name.
    go->setActive(false);
    go->setLayer(kRegionLayer);
    go->addComponent<RegionCollider>();
    return go;
  });
  t.registerTemplate("ShowcaseCanvas", canvas);
  t.registerTemplate("HeroList", heroList);
  t.registerTemplate("HeroRow", heroRow);
  t.registerTemplate("HeroRadar", radar);
  t.registerTemplate("HeroBadge", badge);
  t.registerTemplate("TutorialButton", tutorialButton);
  t.registerTemplate("TutorialMask", tutorialMask);
}

}  // namespace player
