// Its own executable: the "Character" layer is looked up once per process,
// and here no layer carries that name when regions first ask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/RegionCollider.h"
#include "audio/RegionColliderCallback.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/physics.h"

namespace {

using namespace engine;

TEST(NoCharacterLayerTest, NoRegionEverReports) {
  Layers::setName(0, "Default");
  Layers::setName(9, "Player");
  Engine e;
  std::vector<std::string> events;
  RegionColliderCallback::RegCallback([&](uint32_t i) { events.push_back(std::to_string(i)); },
                                      [&] { events.push_back("exit"); });
  EXPECT_EQ(RegionColliderCallback::CharacterLayer(), -1);
  GameObject::create("12")->addComponent<RegionCollider>();
  // A layer named later is not looked up again.
  Layers::setName(8, "Character");
  std::vector<GameObject*> walkers;
  for (int layer = 0; layer < Layers::kCount; ++layer) {
    auto* go = GameObject::create("W" + std::to_string(layer));
    go->setLayer(layer);
    go->transform()->setPosition({6, 0, 0});
    go->addComponent<SphereCollider>();
    walkers.push_back(go);
  }
  for (float x : {6.f, 0.f, 6.f}) {
    for (auto* go : walkers) go->transform()->setPosition({x, 0, 0});
    e.runFrame();
  }
  EXPECT_EQ(e.service<Physics>().contactCount(), 0u);  // they have left again
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(RegionColliderCallback::CharacterLayer(), -1);
  RegionColliderCallback::RegCallback(nullptr, nullptr);
}

}  // namespace
