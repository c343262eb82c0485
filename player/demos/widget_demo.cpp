/*
 * Builds one scene holding all the widgets and lets a coroutine on the canvas object work through
 * them in turn: grid, chat, radar, overlay, then quit. The grid and the chat report what they bind
 * through callbacks, which the driver keeps in two maps from view to data index; the report
 * methods read those maps to log what is on show. The tweens run beside the script and log from
 * their own callbacks. The picture run uses the same scene, with canvas drawing switched on and
 * each picture read back from the screen.
 */
#include "player/demos/widget_demo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object_templates.h"
#include "engine/render/bitmap.h"
#include "engine/render/gpu_object.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/core/scene_manager.h"
#include "engine/core/task.h"
#include "engine/ui/tween.h"
#include "engine/ui/canvas_painter.h"
#include "engine/ui/ui.h"
#include "player/demos/scene_picture.h"
#include "ui/HollowOutImage.h"
#include "ui/LoopCustomGridEx.h"
#include "ui/LoopGridEx.h"
#include "ui/UIRadar.h"
#include "ui/UITweenPosition.h"
#include "ui/UITweenScale.h"

namespace player {

namespace {

using engine::GameObject;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
using namespace engine::ui;

constexpr engine::Color kCellLight{0.9f, 0.9f, 0.95f, 1};
constexpr engine::Color kCellDark{0.55f, 0.6f, 0.75f, 1};

void say(const std::string& line) {
  engine::Log::info("[widget-demo] " + line);
}

// Cuts the fractions off toward zero, so -699.6 prints as -699.
std::string point(Vector2 p) {
  return "(" + std::to_string(static_cast<int>(p.x)) + ", " +
         std::to_string(static_cast<int>(p.y)) + ")";
}

std::string decimals(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Rounds to the nearest whole number, unlike point(), so 59.9 prints as 60.
std::string whole(float v) {
  return std::to_string(static_cast<int>(std::lround(v)));
}

std::string vector4(engine::Vector4 v, std::string (*number)(float)) {
  return "(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ", " + number(v.w) + ")";
}

// The position is relative to the default anchors and pivot; a caller that changes those
// afterwards has to set the position again if it needs a certain place.
RectTransform* rectAt(const std::string& name, Transform* parent, Vector2 at, Vector2 size) {
  auto* rt = static_cast<RectTransform*>(
      GameObject::createWithTransform<RectTransform>(name, parent)->transform());
  rt->setSizeDelta(size);
  rt->setAnchoredPosition(at);
  return rt;
}

// A scroll view with a clipped viewport and a content anchored at its top-left corner.
RectTransform* scrollView(const std::string& name, Transform* parent, Vector2 at, Vector2 size,
                          ScrollRect*& scroll) {
  auto* view = rectAt(name, parent, at, size);
  scroll = view->gameObject()->addComponent<ScrollRect>();
  scroll->horizontal = false;
  view->gameObject()->addComponent<ViewportClip>();
  auto* content = rectAt("Content", view, {0, 0}, size);
  // Pinned to the top-left corner, the content scrolls down its list as its y grows, which is how
  // the script moves both lists. The position is set again because the anchors and the pivot have
  // changed.
  content->setAnchors({0, 1}, {0, 1});
  content->setPivot({0, 1});
  content->setAnchoredPosition({0, 0});
  scroll->content = content;
  return content;
}

// The names must match those the script passes to instantiate, so this has to run before the
// script does. The label must stay the cell's first child, as the grid's callback fetches it with
// child(0).
void registerTemplates() {
  auto& templates = engine::Engine::current().service<engine::ObjectTemplates>();
  templates.registerTemplate("GridCell", [](Transform* parent) {
    auto* rt = rectAt("Cell", parent, {0, 0}, {100, 100});
    rt->gameObject()->addComponent<Image>();
    rectAt("Label", rt, {0, 0}, {90, 40})->gameObject()->addComponent<Text>();
    return rt->gameObject();
  });
  templates.registerTemplate("ChatRow", [](Transform* parent) {
    auto* rt = rectAt("Row", parent, {0, 0}, {1000, 100});
    rt->setAnchors({0, 1}, {0, 1});
    rt->setPivot({0, 1});
    rt->gameObject()->addComponent<Text>();
    return rt->gameObject();
  });
}

class WidgetDemoDriver : public engine::Component {
 public:
  // Filled in by the scene's builder right after the component is added; the script uses them
  // without null checks, so all six must be set before it runs.
  LoopGridEx* grid = nullptr;
  RectTransform* gridView = nullptr;
  LoopCustomGridEx* chat = nullptr;
  HollowOutImage* overlay = nullptr;
  Button* button = nullptr;
  UIRadar* radar = nullptr;

 protected:
  void start() override { startCoroutine(Run()); }

 private:
  // The data indices shown inside the view, and how many item views exist.
  void reportGrid(const std::string& what) {
    // The bounds start crossed over, so if no item passes the tests below, lo stays above hi and
    // the range reads "nothing".
    int lo = INT_MAX, hi = INT_MIN;
    auto* content = grid->transform();
    for (int i = 0; i < content->childCount(); ++i) {
      auto* item = static_cast<RectTransform*>(content->child(i));
      auto it = bound_.find(item->gameObject());
      if (!item->gameObject()->activeSelf() || it == bound_.end()) continue;
      // An item counts by its centre: a row cut by the view's edge is listed only while its middle
      // is still inside.
      if (!rect_util::rectangleContainsScreenPoint(gridView, rect_util::screenCenter(item)))
        continue;
      lo = std::min(lo, it->second);
      hi = std::max(hi, it->second);
    }
    std::string range = lo <= hi ? std::to_string(lo) + "-" + std::to_string(hi) : "nothing";
    // An empty `what` marks a routine check while scrolling, which logs only when the range has
    // changed. A named event is logged even if the range is the same.
    if (range == lastRange_ && what.empty()) return;
    lastRange_ = range;
    say("grid" + (what.empty() ? "" : " " + what) + ": showing " + range + " of " +
        std::to_string(grid->Length()) + ", " + std::to_string(content->childCount()) +
        " item views alive");
  }

  void reportChat(const std::string& what) {
    int lo = INT_MAX, hi = INT_MIN, shown = 0;
    for (auto& [go, cell] : chatShown_) {
      // A row scaled to zero cannot be seen, so it is left out even though it is still bound.
      if (go->transform()->localScale().x == 0) continue;
      lo = std::min(lo, cell);
      hi = std::max(hi, cell);
      ++shown;
    }
    say("chat " + what + ": " + std::to_string(chat->mGrids.size()) + " messages, showing " +
        (shown ? std::to_string(lo) + "-" + std::to_string(hi) : "nothing") + " with " +
        std::to_string(chat->mRTrans->childCount()) + " row views");
  }

  // The spokes, the tints the shared materials now carry, and the meshes alive.
  void reportRadar(const std::string& what) {
    // The tints are read back from the materials, not from the values passed in, so the line shows
    // what really arrived there. The mesh count would climb from line to line if rebuilding left
    // old meshes behind.
    int color = engine::Shader::propertyToID("_Color");
    auto* fill = radar->gameObject()->getComponent<engine::MeshRenderer>();
    auto* outline = radar->gameObject()->getComponentInChildren<engine::LineRenderer>();
    say("radar " + what + ": spokes " + vector4(radar->mPoints, whole) + ", fill " +
        vector4(fill->sharedMaterial()->getVector(color), decimals) + ", outline " +
        vector4(outline->sharedMaterial()->getVector(color), decimals) +
        ", meshes alive: " + std::to_string(engine::GpuResources::live(engine::GpuKind::Mesh)));
  }

  void tap(Vector2 at) {
    auto& events = engine::Engine::current().service<EventSystem>();
    // The target is looked up before the click, because the click's own handlers may change what
    // lies on top. It also puts this line ahead of "button clicked" in the log.
    GameObject* hit = events.topMost(at);
    say("tap at " + point(at) + " taken by " + (hit ? hit->name() : "nothing"));
    events.click(at);
  }

  engine::Task Run() {
    // The grid: item views from a template, bound as they come into view.
    for (int i = 0; i < 12 * 10; ++i) engine::instantiate("GridCell", grid->transform());
    // Set before the length and the layout, so that no binding made by those calls is missed. A
    // reused view overwrites its old index. With ten columns index / 10 is the row, which shifts
    // the colours by one per row: index 0 gives 0, light, and index 10 below it gives 11, dark.
    // Labels count from 1, so index 0 reads "1".
    grid->onInitializeItem = [this](GameObject* go, int, int index) {
      bound_[go] = index;
      // A checkerboard, so that a picture shows where the list stands.
      go->getComponent<Image>()->setColor((index + index / 10) % 2 ? kCellDark : kCellLight);
      if (auto* label = go->transform()->child(0)->gameObject()->getComponent<Text>())
        label->setText(std::to_string(index + 1));
    };
    grid->setLength(100000);
    grid->RePosition();
    reportGrid("laid out");
    auto* content = static_cast<RectTransform*>(grid->transform());
    for (int i = 0; i < 24; ++i) {
      // Twenty-four steps of 130 move the content 3120 units in all.
      content->setAnchoredPosition(content->anchoredPosition() + Vector2{0, 130});
      co_await engine::WaitForNextFrame{};
      reportGrid("");
    }
    // A middle item, one near the end, then the two extremes. Each report comes before the frame's
    // wait, so it shows what ScrollTo itself has bound.
    for (int target : {50001, 99991, 100000, 1}) {
      grid->ScrollTo(target);
      reportGrid("jumped to item " + std::to_string(target));
      co_await engine::WaitForNextFrame{};
    }

    // The chat: rows of different heights, new ones at the end and older ones at the front.
    for (int i = 0; i < 8; ++i) engine::instantiate("ChatRow", chat->mRTrans.get());
    chat->delta_y = 10;
    // A view is in the map only between its init and its reset, so reportChat does not count rows
    // the list has given back.
    chat->onInitItem = [this](GameObject* go, int, int cell) { chatShown_[go] = cell; };
    chat->onResetItem = [this](GameObject* go, int, int) { chatShown_.erase(go); };
    auto* chatContent = chat->mRTrans.get();
    for (int step = 1; step <= 4; ++step) {
      // The first of each pair varies in height: 80, 100, 60, then 80 for steps 1 to 4.
      chat->AddLoopCustomGridItem({1000, 60.0f + 20 * (step % 3), 0}, true);
      chat->AddLoopCustomGridItem({1000, 100, 0}, true);
      chat->WrapContent();
      reportChat("got two new");
      co_await engine::WaitForNextFrame{};
    }
    for (int step = 1; step <= 2; ++step) {
      chat->AddLoopCustomGridItem({1000, 80, 0}, false);  // history loaded above
      // The 90 equals the new row's height of 80 plus the 10 set in delta_y. WrapContent is not
      // called here; the report waits a frame instead.
      chatContent->setAnchoredPosition(chatContent->anchoredPosition() + Vector2{0, 90});
      co_await engine::WaitForNextFrame{};
      reportChat("loaded an older one");
    }
    // An absolute position, one full height of the chat's view below the top.
    chatContent->setAnchoredPosition({0, 600});
    co_await engine::WaitForNextFrame{};
    reportChat("scrolled down");

    // The radar: a new shape and tint each frame, then a rebuild from the stored values.
    struct Reading {
      engine::Color color;
      engine::Vector4 points;
    } readings[] = {{{0.2f, 0.6f, 1, 1}, {120, 60, 90, 40}},
                    {{1, 0.4f, 0.2f, 1}, {50, 140, 100, 150}},
                    {{0.3f, 0.9f, 0.3f, 1}, {150, 150, 150, 150}}};
    for (auto& r : readings) {
      radar->UpdateData(r.color, r.points);
      reportRadar("updated");
      co_await engine::WaitForNextFrame{};
    }
    // No new data is passed in between, so the next report can be compared directly with the last
    // reading.
    radar->setEnabled(false);
    radar->setEnabled(true);
    reportRadar("enabled again");

    // The overlay: a hole around the button; taps in it reach the button, the frame takes the rest.
    overlay->UpdateTargetBounds(button->transform());
    co_await engine::WaitForNextFrame{};
    say("overlay drawn with " + std::to_string(overlay->mesh().triangles.size() / 3) +
        " triangles around the button");
    Vector2 hole = rect_util::screenCenter(static_cast<RectTransform*>(button->transform()));
    // The hole's centre is in screen pixels but the offsets below are in canvas units, hence the
    // factor: at a scale of 0.5, 200 units are 100 pixels. Both offsets clear the 300 x 120
    // button, whose half sizes are 150 and 60.
    float scale = overlay->canvas()->rootCanvas()->scaleFactor();
    tap(hole);
    tap(hole + Vector2{0, 200} * scale);
    tap(hole + Vector2{-250, 0} * scale);
    overlay->Dispose();
    co_await engine::WaitForNextFrame{};
    say("overlay closed");
    // The same spot as the first tap, now without the overlay in between.
    tap(hole);

    co_await engine::WaitForSeconds{1.2};  // the tweens run on a little
    say("finished");
    engine::app().quit();
  }

  // Keyed by view, with entries replaced but never erased; views that are inactive are skipped
  // when reporting.
  std::map<GameObject*, int> bound_;
  std::map<GameObject*, int> chatShown_;
  std::string lastRange_;
};

}  // namespace

void registerWidgetDemoScene(engine::SceneManager& scenes) {
  scenes.registerScene("WidgetDemo", [] {
    registerTemplates();
    auto* canvasGo = GameObject::createWithTransform<RectTransform>("Canvas");
    // Laid out for a 1080-pixel-wide screen; other widths (the picture, say) scale it.
    canvasGo->addComponent<Canvas>()->setScaleFactor(
        static_cast<float>(engine::app().screenWidth()) / 1080);
    Transform* root = canvasGo->transform();

    ScrollRect* gridScroll = nullptr;
    auto* gridContent = scrollView("Grid", root, {0, 550}, {1000, 1000}, gridScroll);
    // This component sits on the content itself, while the chat's sits on the scroll view and gets
    // its content through mRTrans. The report methods find the item views accordingly.
    auto* grid = gridContent->gameObject()->addComponent<LoopGridEx>();
    grid->ConstraintCount = 10;

    ScrollRect* chatScroll = nullptr;
    auto* chatContent = scrollView("Chat", root, {0, -400}, {1000, 600}, chatScroll);
    auto* chat = chatScroll->gameObject()->addComponent<LoopCustomGridEx>();
    chat->arrangeType = LoopCustomGridEx::ArrangeType::Vertical;
    chat->mRTrans = chatContent;

    auto* buttonRt = rectAt("Button", root, {0, -900}, {300, 120});
    buttonRt->gameObject()->addComponent<Image>();
    auto* button = buttonRt->gameObject()->addComponent<Button>();
    button->onClick.addListener([] { say("button clicked"); });

    // Tweens: a badge going back and forth, a star pulsing. Authored values go
    // in before the objects wake, as a scene file would have them.
    auto* badge = rectAt("Badge", root, {-400, -900}, {80, 80});
    auto* move = badge->gameObject()->addComponent<UITweenPosition>();
    move->looptype = UITweenPosition::LoopType::PingPong;
    move->from = {-400, -900, 0};
    move->to = {-400, -700, 0};
    move->duration = 0.4f;
    move->easeType = engine::Ease::InOutQuad;
    // Reads the badge's position when the callback runs, so the log shows where it is and not
    // where it was sent.
    move->mCompleteCallback = [badge] {
      say("tween: Badge reached " + point(badge->anchoredPosition()));
    };
    auto* starGo = GameObject::createWithTransform<RectTransform>("Star", root);
    // Kept inactive until its tween has its values and callback; activating it earlier would let
    // the tween wake with its defaults.
    starGo->setActive(false);
    auto* pulse = starGo->addComponent<UITweenScale>();
    pulse->looptype = UITweenScale::LoopType::Loop;
    pulse->from = {1, 1, 1};
    pulse->to = {1.5f, 1.5f, 1};
    pulse->duration = 0.5f;
    pulse->mCompleteCallback = [starGo] {
      say("tween: Star finished a pulse, back at scale " +
          std::to_string(starGo->transform()->localScale().x).substr(0, 4));
    };
    starGo->setActive(true);

    // The radar: a fill and an outline, at the lower right of the screen, seen by a camera
    // whose world units are the screen's pixels.
    const float screenW = static_cast<float>(engine::app().screenWidth());
    const float screenH = static_cast<float>(engine::app().screenHeight());
    auto* cameraGo = GameObject::create("Camera");
    cameraGo->transform()->setPosition({0, 0, -10});
    auto* camera = cameraGo->addComponent<engine::Camera>();
    camera->setProjectionMatrix(engine::ui::screenProjection(screenW, screenH));
    camera->backgroundColor = {0.25f, 0.25f, 0.3f, 1};
    auto* radarGo = GameObject::create("Radar");
    // The radar is not under the canvas, so it needs the canvas's scaling applied by hand. On a
    // screen 540 wide the scale is 0.5 and the radar stands at (440, 115).
    const float scale = screenW / 1080;
    radarGo->transform()->setPosition({screenW - 200 * scale, 230 * scale, 0});
    radarGo->transform()->setLocalScale({scale, scale, 1});
    radarGo->addComponent<engine::MeshFilter>();
    radarGo->addComponent<engine::MeshRenderer>()->setSharedMaterial(
        engine::Material::create(engine::Shader::find("Unlit/Transparent")));
    auto* outlineGo = GameObject::create("Outline", radarGo->transform());
    // A material of its own, so that the outline can carry a different tint from the fill.
    outlineGo->addComponent<engine::LineRenderer>()->setSharedMaterial(
        engine::Material::create(engine::Shader::find("Unlit/Transparent")));
    // Added after the mesh components and the outline child, so they exist whenever it looks for
    // them.
    auto* radar = radarGo->addComponent<UIRadar>();

    auto* overlayRt = rectAt("Overlay", root, {0, 0}, {1080, 2340});
    auto* overlay = overlayRt->gameObject()->addComponent<HollowOutImage>();
    overlay->setColor({0, 0, 0, 0.6f});

    auto* driver = canvasGo->addComponent<WidgetDemoDriver>();
    driver->grid = grid;
    driver->gridView = static_cast<RectTransform*>(gridScroll->transform());
    driver->chat = chat;
    driver->overlay = overlay;
    driver->button = button;
    driver->radar = radar;
  });
}

int runWidgetPicture(const std::string& pngPath, int width, int height, long frames) {
  ScenePictureHooks hooks;
  // The picture is the canvases over what the cameras drew.
  hooks.readScreen = [] {
    engine::Bitmap screen;
    std::string error;
    // The hook can only return a picture, so a failed read has to leave as an exception.
    if (!engine::ui::readFrame(screen, error)) throw std::runtime_error(error);
    return screen;
  };
  // Zero or a negative count means no early stop and becomes 3000, which still bounds the run if
  // the script never quits.
  return runScenePicture(
      {}, "WidgetDemo",
      [](engine::SceneManager& scenes) {
        registerWidgetDemoScene(scenes);
        engine::ui::enableCanvasDrawing();
      },
      pngPath, width, height,
      frames > 0 ? frames : 3000,  // the script ends itself well before
      "widget picture", hooks);
}

}  // namespace player
