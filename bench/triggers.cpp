// Cost of the trigger overlap pass: 500 region volumes and 50 characters that
// walk through them, every character moving every frame. The sweep along x
// runs beside the every-pair pass it replaces; the goal is 0.2 ms per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/RegionCollider.h"
#include "audio/RegionColliderCallback.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/physics.h"

namespace {

constexpr int kRegionsX = 25, kRegionsZ = 20;  // 500 regions, 8 m apart
constexpr float kSpacing = 8;
constexpr int kCharacters = 50;

void BM_TriggerPass(benchmark::State& state) {
  // The walkers below join this layer by its number, so the 8 here and in setLayer must stay the
  // same.
  engine::Layers::setName(8, "Character");
  engine::Engine e;
  auto& physics = e.service<engine::Physics>();
  physics.setBroadPhase(state.range(0) != 0);
  long reports = 0;
  RegionColliderCallback::RegCallback([&](uint32_t) { ++reports; }, [&] { ++reports; });

  for (int z = 0; z < kRegionsZ; ++z)
    for (int x = 0; x < kRegionsX; ++x) {
      // Names are the numbers 1 to 500, each used once: x = 3, z = 2 gives 54.
      auto* go = engine::GameObject::create(std::to_string(z * kRegionsX + x + 1));
      go->transform()->setPosition({x * kSpacing, 0, z * kSpacing});
      go->addComponent<RegionCollider>();
    }
  std::vector<engine::Transform*> walkers;
  for (int i = 0; i < kCharacters; ++i) {
    auto* go = engine::GameObject::create("Character" + std::to_string(i));
    go->setLayer(8);
    // Starts run from x = 0 to 181.3, within the 200 m width, and lie up to 1 m off a row of
    // regions.
    go->transform()->setPosition({i * 3.7f, 0.5f, (i % kRegionsZ) * kSpacing + (i % 3) - 1});
    go->addComponent<engine::CapsuleCollider>();
    walkers.push_back(go->transform());
  }
  const float width = kRegionsX * kSpacing;
  long frames = 0;
  for (auto _ : state) {
    for (auto* t : walkers) {
      engine::Vector3 p = t->position();
      p.x += 0.35f;
      // Subtracting the width keeps the overshoot, so 200.25 becomes 0.25 and the walkers keep
      // their spacing. The width is 25 whole spacings, so the regions also stay evenly spaced
      // across the wrap.
      if (p.x > width) p.x -= width;
      t->setPosition(p);
    }
    physics.step();
    ++frames;
  }
  state.counters["reports_per_frame"] =
      benchmark::Counter(static_cast<double>(reports) / static_cast<double>(frames));
  state.counters["colliders"] = static_cast<double>(physics.colliderCount());
  // The callbacks hold a reference to the local reports, which is destroyed before the engine;
  // clearing them here keeps a report during or after teardown from reaching a dead variable.
  RegionColliderCallback::RegCallback(nullptr, nullptr);
}

}  // namespace

BENCHMARK(BM_TriggerPass)->ArgName("sweep")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
