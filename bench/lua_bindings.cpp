// What game code pays to reach the component library from Lua.
//
// BM_Call: one call from Lua, 1,000 per iteration inside one Lua loop (per_call = time per
// call): an empty Lua function (the floor), a bare lua_CFunction on a light userdata (no
// checks, no handle: the fastest a host call can be), the same written by hand as a host
// function with luaL_check* calls, and the table-driven binding t:SetLocalPosition(x, y, z)
// with its checked arguments and object handle; last, reading a Vector3 property (a table
// made per read) and reading the same as three numbers.
//
// BM_LoopGrid: a loop grid of 20 visible rows of 100 px (pool of 22) over 100,000 rows,
// scrolled one row per frame; each row's show callback sets its three texts. The callback is
// Lua or C++, side by side; lua_us_per_frame is the Lua grid's frame time less the C++
// grid's from the same run. `refresh` rebinds all 22 rows every frame (ForceUpdateData).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <map>
#include <string>

#include "engine/script/code_runtime.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object_templates.h"
#include "engine/ui/ui.h"
#include "hotfix/ComponentBindings.h"
#include "ui/LoopGridEx.h"

namespace {

using namespace engine;
using namespace engine::ui;

constexpr int kCallsPerIteration = 1000;
constexpr float kRow = 100;
constexpr int kVisibleRows = 20;
constexpr int kLength = 100000;

std::unique_ptr<CodeRuntime> makeRuntime() {
  HotfixBindings::RegisterComponentBindings();
  auto rt = std::make_unique<CodeRuntime>();
  for (const char* set : {"lua.base", "lua.core", "kestrel.scene", "kestrel.ui"})
    rt->loadMetadata(std::string("{\"bindings\": \"") + set + "\"}");
  return rt;
}

int rawSetPosition(lua_State* L) {
  auto* t = static_cast<Transform*>(lua_touserdata(L, 1));
  t->setLocalPosition({static_cast<float>(lua_tonumber(L, 2)),
                       static_cast<float>(lua_tonumber(L, 3)),
                       static_cast<float>(lua_tonumber(L, 4))});
  return 0;
}

enum CallKind { kLuaFunction, kRawC, kHandWritten, kBinding, kPropertyRead, kNumbersRead };

void BM_Call(benchmark::State& state) {
  Engine e;
  auto rt = makeRuntime();
  lua_State* L = rt->state();
  GameObject* go = GameObject::create("Target");
  lua_pushlightuserdata(L, go->transform());
  lua_setglobal(L, "rawTarget");
  lua_pushcfunction(L, rawSetPosition);
  lua_setglobal(L, "rawSet");
  CodeRuntime::pushHostFunction(L, [](lua_State* L) {
    luaL_checktype(L, 1, LUA_TLIGHTUSERDATA);
    auto* t = static_cast<Transform*>(lua_touserdata(L, 1));
    t->setLocalPosition({static_cast<float>(luaL_checknumber(L, 2)),
                         static_cast<float>(luaL_checknumber(L, 3)),
                         static_cast<float>(luaL_checknumber(L, 4))});
    return 0;
  });
  lua_setglobal(L, "handSet");
  const char* bodies[] = {
      "local function f(t, x, y, z) end for i = 1, N do f(t, i, 2, 3) end",
      "local f, r = rawSet, rawTarget for i = 1, N do f(r, i, 2, 3) end",
      "local f, r = handSet, rawTarget for i = 1, N do f(r, i, 2, 3) end",
      "for i = 1, N do t:SetLocalPosition(i, 2, 3) end",
      "local p for i = 1, N do p = t.localPosition end",
      "local x, y, z for i = 1, N do x, y, z = t:GetLocalPosition() end",
  };
  std::string chunk = "N = " + std::to_string(kCallsPerIteration) +
                      " local t = GameObject.Find('Target').transform function Run() " +
                      bodies[state.range(0)] + " end";
  if (!rt->loadModule(chunk, "bench")) {
    state.SkipWithError("chunk did not load");
    return;
  }
  lua_getglobal(L, "Run");
  CodeMethod run = CodeRuntime::functionAt(L, -1, "Run");
  lua_pop(L, 1);
  for (auto _ : state) run.invoke();
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerIteration,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The scroll view, its content and the row template (three labels per row).
struct GridScene {
  RectTransform* content = nullptr;
  LoopGridEx* grid = nullptr;

  GridScene() {
    auto* canvas = GameObject::createWithTransform<RectTransform>("Canvas");
    canvas->addComponent<Canvas>();
    auto* view = GameObject::createWithTransform<RectTransform>("View", canvas->transform());
    static_cast<RectTransform*>(view->transform())->setSizeDelta({300, kRow * kVisibleRows});
    auto* scroll = view->addComponent<ScrollRect>();
    scroll->horizontal = false;
    view->addComponent<ViewportClip>();
    content = static_cast<RectTransform*>(
        GameObject::createWithTransform<RectTransform>("Content", view->transform())->transform());
    content->setSizeDelta({300, kRow * kVisibleRows});
    content->setAnchors({0, 1}, {0, 1});
    content->setPivot({0, 1});
    content->setAnchoredPosition({0, 0});
    scroll->content = content;
    Engine::current().service<ObjectTemplates>().registerTemplate("Row", [](Transform* parent) {
      auto* row = GameObject::createWithTransform<RectTransform>("Row", parent);
      static_cast<RectTransform*>(row->transform())->setSizeDelta({300, kRow});
      for (const char* label : {"Name", "Power", "Level"})
        GameObject::createWithTransform<RectTransform>(label, row->transform())
            ->addComponent<Text>();
      return row;
    });
    grid = content->gameObject()->addComponent<LoopGridEx>();
    grid->ConstraintCount = 1;
    grid->cell_y = static_cast<int>(kRow);
  }
  void start() {
    for (int i = 0; i < kVisibleRows + 2; ++i) instantiate("Row", content);
    grid->setLength(kLength);
    grid->RePosition();
  }
};

double gCppFrameMs[2] = {0, 0};  // by mode, from the C++ run just before

void runGrid(benchmark::State& state, Engine& e, GridScene& scene, bool lua) {
  const bool refresh = state.range(0) == 1;
  e.runFrame();
  float y = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    y += kRow;
    if (y > (kLength - kVisibleRows) * kRow) y = 0;
    scene.content->setAnchoredPosition({0, y});
    if (refresh) scene.grid->ForceUpdateData();
    e.runFrame();
  }
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
      static_cast<double>(state.iterations());
  if (lua) {
    state.counters["lua_us_per_frame"] = (ms - gCppFrameMs[refresh]) * 1000;
  } else {
    gCppFrameMs[refresh] = ms;
  }
}

void BM_LoopGridCpp(benchmark::State& state) {
  Engine e;
  GridScene scene;
  std::map<GameObject*, std::array<Text*, 3>> labels;
  scene.grid->onInitializeItem = [&labels](GameObject* row, int, int index) {
    auto& l = labels[row];
    if (!l[0]) {
      int k = 0;
      for (const char* name : {"Name", "Power", "Level"})
        l[k++] = row->transform()->find(name)->gameObject()->getComponent<Text>();
    }
    l[0]->setText("hero " + std::to_string(index));
    l[1]->setText(std::to_string(index * 7 % 1000));
    l[2]->setText("Lv." + std::to_string(index % 60 + 1));
  };
  scene.start();
  runGrid(state, e, scene, false);
}

void BM_LoopGridLua(benchmark::State& state) {
  Engine e;
  GridScene scene;
  auto rt = makeRuntime();
  const char* chunk = R"lua(
    local grid = GameObject.Find("Canvas/View/Content"):GetComponent("LoopGridEx")
    local labels = {}
    grid.onInitializeItem = function(row, wrap, index)
      local l = labels[row]
      if not l then
        l = {row:FindChild("Name"):GetComponent("Text"), row:FindChild("Power"):GetComponent("Text"),
             row:FindChild("Level"):GetComponent("Text")}
        labels[row] = l
      end
      l[1]:SetText("hero " .. index)
      l[2]:SetText(tostring(index * 7 % 1000))
      l[3]:SetText("Lv." .. (index % 60 + 1))
    end
  )lua";
  if (!rt->loadModule(chunk, "grid")) {
    state.SkipWithError("chunk did not load");
    return;
  }
  scene.start();
  runGrid(state, e, scene, true);
  scene.grid->onInitializeItem = nullptr;
}

}  // namespace

BENCHMARK(BM_Call)
    ->ArgName("kind")
    ->DenseRange(kLuaFunction, kNumbersRead)
    ->Unit(benchmark::kMicrosecond);
// C++ first: the Lua run reports its extra cost against it.
BENCHMARK(BM_LoopGridCpp)
    ->ArgName("refresh")
    ->Arg(0)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopGridLua)
    ->ArgName("refresh")
    ->Arg(0)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopGridCpp)
    ->ArgName("refresh")
    ->Arg(1)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopGridLua)
    ->ArgName("refresh")
    ->Arg(1)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
