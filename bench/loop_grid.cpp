// Cost of a frame of a long scrolling list: the loop grid recycling a pool of
// item views, beside the same list with every item view instantiated.
//
// One column of 100 x 100 cells in a 1080 x 1920 view; the grid's pool is the
// view plus two lines (22 views). Each frame either scrolls by a fixed step
// (back and forth between the ends) or jumps to a random item. Counters:
// views = item views alive, setup_ms = building the list, setup_KiB = heap
// memory the list added.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <random>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object_templates.h"
#include "engine/ui/ui.h"
#include "ui/LoopGridEx.h"

namespace {

using namespace engine;
using namespace engine::ui;

enum Mode { kStep = 0, kJump = 1 };
constexpr float kCell = 100, kViewW = 1080, kViewH = 1920, kStepPx = 37;

// Heap in use, which (unlike the resident size) falls again when a run frees its list.
double heapKiB() {
  return static_cast<double>(mallinfo2().uordblks) / 1024.0;
}

RectTransform* rect(const char* name, Transform* parent, Vector2 size) {
  auto* rt = static_cast<RectTransform*>(
      GameObject::createWithTransform<RectTransform>(name, parent)->transform());
  rt->setSizeDelta(size);
  return rt;
}

// The canvas, the scroll view and its content, and the item template.
struct Scene {
  ScrollRect* scroll = nullptr;
  RectTransform* content = nullptr;

  Scene() {
    auto* canvas = GameObject::createWithTransform<RectTransform>("Canvas");
    canvas->addComponent<Canvas>();
    auto* view = rect("View", canvas->transform(), {kViewW, kViewH});
    scroll = view->gameObject()->addComponent<ScrollRect>();
    scroll->horizontal = false;
    view->gameObject()->addComponent<ViewportClip>();
    content = rect("Content", view, {kViewW, kViewH});
    content->setAnchors({0, 1}, {0, 1});
    content->setPivot({0, 1});
    content->setAnchoredPosition({0, 0});
    scroll->content = content;
    Engine::current().service<ObjectTemplates>().registerTemplate("Item", [](Transform* parent) {
      auto* item = rect("Item", parent, {kCell, kCell});
      item->gameObject()->addComponent<Image>();
      rect("Label", item, {90, 40})->gameObject()->addComponent<Text>();
      return item->gameObject();
    });
  }
};

// Drives the content the same way for both lists.
struct Scroller {
  float bottom;
  float y = 0;
  float dir = 1;
  std::mt19937 rng{42};
  std::uniform_int_distribution<int> pick;

  explicit Scroller(int length) : bottom(length * kCell - kViewH), pick(1, length) {}
  void step(RectTransform* content) {
    y += dir * kStepPx;
    if (y > bottom || y < 0) {
      dir = -dir;
      y += 2 * dir * kStepPx;
    }
    content->setAnchoredPosition({0, y});
  }
  int target() { return pick(rng); }
};

// Builds a list with `setUp` (time and heap counted), then runs the frames:
// each one moves the content with `jump` or by the fixed step, then runs.
template <class SetUp, class Jump>
void runFrames(benchmark::State& state, Engine& e, Scene& scene, int length, SetUp setUp,
               Jump jump) {
  double heap0 = heapKiB();
  auto t0 = std::chrono::steady_clock::now();
  setUp();
  e.runFrame();
  state.counters["setup_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  state.counters["setup_KiB"] = heapKiB() - heap0;
  Scroller scroller(length);
  for (auto _ : state) {
    if (static_cast<Mode>(state.range(0)) == kStep)
      scroller.step(scene.content);
    else
      jump(scroller.target(), scroller.bottom);
    e.runFrame();
  }
  state.counters["views"] = scene.content->childCount();
}

void BM_LoopGrid(benchmark::State& state) {
  const int length = static_cast<int>(state.range(1));
  Engine e;
  Scene scene;
  LoopGridEx* grid = nullptr;
  auto setUp = [&] {
    grid = scene.content->gameObject()->addComponent<LoopGridEx>();
    grid->ConstraintCount = 1;
    grid->onInitializeItem = [](GameObject* go, int, int index) {
      if (auto* label = go->transform()->child(0)->gameObject()->getComponent<Text>())
        label->setText(std::to_string(index + 1));
    };
    const int pool = static_cast<int>(std::ceil(kViewH / kCell)) + 2;
    for (int i = 0; i < pool; ++i) instantiate("Item", scene.content);
    grid->setLength(length);
    grid->RePosition();
  };
  runFrames(state, e, scene, length, setUp, [&](int target, float) { grid->ScrollTo(target); });
}

void BM_AllItemViews(benchmark::State& state) {
  const int length = static_cast<int>(state.range(1));
  Engine e;
  Scene scene;
  auto setUp = [&] {
    scene.content->setSizeWithCurrentAnchors(RectTransform::Axis::Vertical, length * kCell);
    for (int i = 0; i < length; ++i) {
      auto* item = instantiate("Item", scene.content);
      item->transform()->setLocalPosition({kCell / 2, -kCell / 2 - i * kCell, 0});
      item->transform()->child(0)->gameObject()->getComponent<Text>()->setText(
          std::to_string(i + 1));
    }
  };
  runFrames(state, e, scene, length, setUp, [&](int target, float bottom) {
    scene.content->setAnchoredPosition({0, std::min((target - 1) * kCell, bottom)});
  });
}

}  // namespace

// Grid and reference side by side for each way of scrolling; the grid also at 1,000 items.
BENCHMARK(BM_LoopGrid)->Args({kStep, 1000})->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopGrid)->Args({kStep, 100000})->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllItemViews)->Args({kStep, 100000})->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopGrid)->Args({kJump, 1000})->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopGrid)->Args({kJump, 100000})->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllItemViews)->Args({kJump, 100000})->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
