/*
 * Walks capsules through trigger regions one frame at a time and compares the recorded enter and
 * exit calls with the expected list. The fixture installs the recording callbacks, the helpers
 * place regions and walkers by setting transforms, and the engine's frame does the detection. A
 * move therefore shows in the events after the next runFrame, and a test that works in phases
 * clears the events between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/RegionCollider.h"
#include "audio_fixture.h"
#include "engine/core/game_object.h"
#include "engine/core/physics.h"

namespace audiotest {
namespace {

using namespace engine;
using Events = std::vector<std::string>;

// The callbacks capture this. On teardown events goes first, then the base destructor empties the
// slots before its engine member is destroyed, so an exit raised by the dying scene finds no
// callback.
class RegionTriggerTest : public AudioFixture {
 protected:
  RegionTriggerTest() {
    RegionColliderCallback::RegCallback(
        [this](uint32_t index) { events.push_back("enter " + std::to_string(index)); },
        [this] { events.push_back("exit"); });
  }
  static RegionCollider* region(const std::string& name, Vector3 at) {
    auto* go = GameObject::create(name);
    go->transform()->setPosition(at);
    return go->addComponent<RegionCollider>();
  }
  static GameObject* walker(const std::string& name, int layer, Vector3 at) {
    auto* go = GameObject::create(name);
    go->setLayer(layer);
    go->transform()->setPosition(at);
    go->addComponent<CapsuleCollider>();  // no body of its own: the region has one
    return go;
  }
  static void moveTo(GameObject* go, Vector3 at) { go->transform()->setPosition(at); }
  Events events;
};

TEST_F(RegionTriggerTest, TheRegionNumberIsTheObjectsNameAsAThirtyTwoBitNumber) {
  struct Row {
    const char* name;
    uint32_t index;
  };
  // 4294967295 is the largest 32-bit value and is kept. Text that is not wholly a number in range
  // gives 0, and such a region still reports.
  const Row rows[] = {
      {"12", 12}, {"007", 7}, {"abc", 0}, {"4294967296", 0}, {"4294967295", 4294967295u},
      {"", 0},    {"-1", 0},  {"1 2", 0}};
  auto* hero = walker("Hero", kCharacterLayer, {50, 0, 0});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* r = region(row.name, {});
    EXPECT_EQ(r->_index, row.index);
    moveTo(hero, {});
    e.runFrame();
    moveTo(hero, {50, 0, 0});
    e.runFrame();
    EXPECT_EQ(events, (Events{"enter " + std::to_string(row.index), "exit"}));
    events.clear();
    // Gone at once, or the hero would also enter this region at the origin in the next row.
    destroyImmediate(r->gameObject());
  }
}

TEST_F(RegionTriggerTest, ItBuildsAFlatTriggerCapsuleOnAKinematicBody) {
  auto* r = region("3", {});
  CapsuleCollider* capsule = r->_capsuleCollider.get();
  ASSERT_TRUE(capsule);
  EXPECT_EQ(capsule->gameObject(), r->gameObject());
  EXPECT_TRUE(capsule->isTrigger);
  EXPECT_FLOAT_EQ(capsule->radius, 2);
  EXPECT_FLOAT_EQ(capsule->height, 0.1f);
  auto* body = r->getComponent<Rigidbody>();
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->isKinematic);
}

TEST_F(RegionTriggerTest, OnlyCharactersEnterAndLeave) {
  region("12", {});
  auto* hero = walker("Hero", kCharacterLayer, {-6, 0, 0});
  auto* crate = walker("Crate", 0, {-6, 0, 0});
  // Region radius 2 plus walker radius 0.5 gives a reach of 2.5: -6 and 6 are outside, the three
  // steps between are inside.
  for (float x : {-6.f, -2.f, 0.f, 2.f, 6.f}) {
    moveTo(hero, {x, 0, 0});
    moveTo(crate, {x, 0, 0});
    e.runFrame();
  }
  EXPECT_EQ(events, (Events{"enter 12", "exit"}));
}

TEST_F(RegionTriggerTest, TwoRegionsEnteredInTurnReportBothNumbers) {
  region("3", {});
  region("4", {10, 0, 0});
  auto* hero = walker("Hero", kCharacterLayer, {-5, 0, 0});
  // The hero is out of region 3 at x = 3 and in region 4 from x = 8, so the volumes never overlap
  // on this walk.
  for (float x = -5; x <= 15; x += 1) {
    moveTo(hero, {x, 0, 0});
    e.runFrame();
  }
  EXPECT_EQ(events, (Events{"enter 3", "exit", "enter 4", "exit"}));
  // Overlapping regions: leaving either reports the same exit.
  region("5", {3, 0, 0});
  region("6", {5, 0, 0});
  events.clear();
  for (float x : {4.f, 0.f, 9.f}) {
    moveTo(hero, {x, 0, 0});
    e.runFrame();
  }
  // Within a frame the exits come first.
  EXPECT_EQ(events, (Events{"enter 5", "enter 6", "exit", "exit", "enter 3", "exit", "enter 4"}));
}

TEST_F(RegionTriggerTest, SetRadiusWidensTheVolume) {
  auto* r = region("9", {});
  walker("Hero", kCharacterLayer, {3.2f, 0, 0});  // its radius 0.5: out of a radius-2 reach
  e.runFrame();
  EXPECT_TRUE(events.empty());
  // The reach grows from 2.5 to 4.5, past the hero at 3.2, who enters without moving.
  r->SetRadius(4);
  e.runFrame();
  EXPECT_EQ(events, Events{"enter 9"});
  destroyImmediate(r->_capsuleCollider.get());
  r->SetRadius(1);  // no volume any more: nothing to set
}

}  // namespace
}  // namespace audiotest
