/*
 * Checks trigger reports and overlap tests between sphere and capsule colliders. The fixture's
 * ball builds an object with a collider, an optional body and a Recorder that writes each report
 * into one shared list. Tests move objects through their transforms, run a frame so that contacts
 * are worked out, and empty the list with take. Contacts last across frames: a pair is reported
 * when it begins or ends touching, not while it stays.
 */
#include "engine/core/physics.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"

using namespace engine;

namespace {

using Reports = std::vector<std::string>;

// Writes "<its object> enter|exit <other object>" into a shared list.
struct Recorder : Component, TriggerHandler {
  Reports* out = nullptr;
  std::function<void(Collider*)> onEnter;
  void onTriggerEnter(Collider* other) override {
    out->push_back(gameObject()->name() + " enter " + other->gameObject()->name());
    // Runs after the report is written, so the entry is there even when onEnter destroys the other
    // object.
    if (onEnter) onEnter(other);
  }
  void onTriggerExit(Collider* other) override {
    out->push_back(gameObject()->name() + " exit " + other->gameObject()->name());
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  GameObject* ball(const std::string& name, Vector3 at, bool trigger = false, bool body = false,
                   float radius = 0.5f) {
    auto* go = GameObject::create(name);
    go->transform()->setPosition(at);
    auto* c = go->addComponent<SphereCollider>();
    c->radius = radius;
    c->isTrigger = trigger;
    if (body) go->addComponent<Rigidbody>();
    go->addComponent<Recorder>()->out = &reports;
    return go;
  }
  Reports take() {
    Reports r;
    r.swap(reports);
    return r;
  }
  Engine e;
  Reports reports;
};

TEST_F(PhysicsTest, APairReportsWhenOneSideIsATriggerAndOneSideHasABody) {
  struct Row {
    bool triggerA, triggerB;
    // One body on either side is enough, and a body on a parent counts for the collider below it.
    bool bodyA, bodyB, bodyOnParentOfA;
    // Layer 9 against layer 0 gives the same results as equal layers, so layers play no part here.
    int layerB;
    bool reports;
  };
  const Row rows[] = {
      {false, false, false, false, false, 0, false}, {false, false, true, true, false, 0, false},
      {true, false, false, false, false, 0, false},  {true, true, false, false, false, 0, false},
      {true, false, true, false, false, 0, true},    {true, false, false, true, false, 0, true},
      {false, true, true, false, false, 0, true},    {true, true, true, true, false, 0, true},
      {true, false, false, false, true, 0, true},    {true, false, true, false, false, 9, true},
      {false, false, true, false, false, 9, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "trigger " << row.triggerA << row.triggerB << " body " << row.bodyA << row.bodyB
                 << row.bodyOnParentOfA << " layer " << row.layerB);
    auto* parent = GameObject::create("P");
    if (row.bodyOnParentOfA) parent->addComponent<Rigidbody>();
    auto* a = ball("A", {}, row.triggerA, row.bodyA);
    a->transform()->setParent(parent->transform());
    // 0.5 apart with radii of 0.5 each, so the balls overlap in every row and only the flags
    // decide.
    auto* b = ball("B", {0.5f, 0, 0}, row.triggerB, row.bodyB);
    b->setLayer(row.layerB);
    e.runFrame();
    EXPECT_EQ(take(), row.reports ? Reports({"A enter B", "B enter A"}) : Reports{});
    destroyImmediate(parent);
    destroyImmediate(b);
    // Checked without running a frame: destroying a collider at once must drop its contacts at
    // once too.
    EXPECT_EQ(e.service<Physics>().contactCount(), 0u);
  }
}

TEST_F(PhysicsTest, EnterAndExitComeOnceEachAndTouchingCounts) {
  ball("Zone", {}, true, true);
  auto* walker = ball("W", {3, 0, 0});
  Collider* zone = GameObject::find("Zone")->getComponent<Collider>();
  e.runFrame();
  walker->transform()->setPosition({1, 0, 0});  // radii 0.5 + 0.5: touching
  e.runFrame();
  e.runFrame();
  EXPECT_TRUE(e.service<Physics>().inContact(zone, walker->getComponent<Collider>()));
  walker->transform()->setPosition({0.2f, 0, 0});
  e.runFrame();
  // 0.01 beyond the radii's sum of 1, which ends the contact; the extra frame after it shows that
  // the exit is not repeated.
  walker->transform()->setPosition({1.01f, 0, 0});
  e.runFrame();
  e.runFrame();
  EXPECT_EQ(take(), (Reports{"Zone enter W", "W enter Zone", "Zone exit W", "W exit Zone"}));
}

TEST_F(PhysicsTest, ShapesFollowPositionRotationAndScale) {
  struct Row {
    const char* what;
    // Height includes both caps: height 4 with radius 0.5 reaches 2 above the centre, and the
    // probe's own 0.5 makes that 2.5, so a probe at 2.4 overlaps.
    float radius, height;
    Quaternion rotation;
    // x and z widen the radius and y stretches the height: radius 0.5 at scale 2 becomes 1, so the
    // probe overlaps at 1.4 but not at 1.6.
    Vector3 scale;
    Vector3 probe;  // centre of a ball of radius 0.5
    bool overlaps;
  };
  const Quaternion none{};
  const Quaternion lying = Quaternion::angleAxis(90, {0, 0, 1});
  const Row rows[] = {
      // A capsule no taller than twice its radius is a ball: a region volume is not flat.
      {"flat capsule above", 2, 0.1f, none, Vector3::one(), {0, 2.4f, 0}, true},
      {"flat capsule beside", 2, 0.1f, none, Vector3::one(), {2.4f, 0, 0}, true},
      {"flat capsule out of reach", 2, 0.1f, none, Vector3::one(), {0, 2.6f, 0}, false},
      {"tall capsule near its cap", 0.5f, 4, none, Vector3::one(), {0, 2.4f, 0}, true},
      {"tall capsule beside", 0.5f, 4, none, Vector3::one(), {1.1f, 0, 0}, false},
      {"lying capsule along x", 0.5f, 4, lying, Vector3::one(), {2.4f, 0, 0}, true},
      {"lying capsule above", 0.5f, 4, lying, Vector3::one(), {0, 1.1f, 0}, false},
      {"scaled capsule", 0.5f, 2, none, {2, 1, 2}, {1.4f, 0, 0}, true},
      {"scaled capsule out of reach", 0.5f, 2, none, {2, 1, 2}, {1.6f, 0, 0}, false},
      {"height scaled", 0.5f, 2, none, {1, 3, 1}, {0, 3.4f, 0}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto* go = GameObject::create("Capsule");
    go->transform()->setLocalPosition({10, 0, 0});
    go->transform()->setLocalRotation(row.rotation);
    go->transform()->setLocalScale(row.scale);
    auto* capsule = go->addComponent<CapsuleCollider>();
    capsule->radius = row.radius;
    capsule->height = row.height;
    capsule->isTrigger = true;
    go->addComponent<Rigidbody>();
    auto* probe = ball("Probe", Vector3{10, 0, 0} + row.probe);
    // Asked before a frame has run, so the shape must come from the transform as it stands; the
    // frame below must then agree.
    EXPECT_EQ(capsule->overlaps(*probe->getComponent<Collider>()), row.overlaps);
    e.runFrame();
    EXPECT_EQ(take().size(), row.overlaps ? 1u : 0u);  // the capsule's object has no recorder
    destroyImmediate(go);
    destroyImmediate(probe);
  }
}

TEST_F(PhysicsTest, AColliderThatStopsTakingPartLeavesWithoutAnExit) {
  ball("Zone", {}, true, true);
  auto* disabled = ball("D", {0.1f, 0, 0});
  auto* deactivated = ball("I", {0.2f, 0, 0});
  auto* destroyed = ball("X", {0.3f, 0, 0});
  e.runFrame();
  // Three pairs with the zone, two reports each. The three balls overlap one another too, but none
  // of them is a trigger.
  EXPECT_EQ(take().size(), 6u);
  disabled->getComponent<Collider>()->setEnabled(false);
  deactivated->setActive(false);
  destroy(destroyed);
  e.runFrame();
  // destroy takes effect at the end of a frame, so a second one is needed to see that X leaves no
  // exit behind.
  e.runFrame();
  EXPECT_EQ(take(), Reports{});
  EXPECT_EQ(e.service<Physics>().contactCount(), 0u);
  // Taking part again is a fresh entry.
  disabled->getComponent<Collider>()->setEnabled(true);
  e.runFrame();
  EXPECT_EQ(take(), (Reports{"Zone enter D", "D enter Zone"}));
}

TEST_F(PhysicsTest, AHandlerMayDestroyTheOtherSideAndLaterReportsStillArrive) {
  auto* zone = ball("Zone", {}, true, true);
  ball("A", {0.1f, 0, 0});
  ball("B", {0.2f, 0, 0});
  // Destroying A in the first handler cuts off the rest of that pair's reports: neither the zone's
  // second recorder nor A hears of it, while B's pair gets all three.
  zone->getComponent<Recorder>()->onEnter = [](Collider* other) {
    if (other->gameObject()->name() == "A") destroyImmediate(other->gameObject());
  };
  // A second handler on the zone sees the report only while A lives.
  zone->addComponent<Recorder>()->out = &reports;
  zone->getComponents<Recorder>()[1]->setEnabled(false);  // disabled handlers hear too
  e.runFrame();
  EXPECT_EQ(take(), (Reports{"Zone enter A", "Zone enter B", "Zone enter B", "B enter Zone"}));
  e.runFrame();
  EXPECT_EQ(take(), Reports{});
}

TEST_F(PhysicsTest, TheSweepReportsWhatEveryPairReports) {
  // A crowd moving at random, run once with each way of finding candidates.
  auto run = [](bool broadPhase) {
    Engine e;
    e.service<Physics>().setBroadPhase(broadPhase);
    Reports out;
    // The fixed seed gives both runs the same crowd and the same moves, so a difference can only
    // come from the search for pairs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-6, 6), step(-0.6f, 0.6f);
    std::vector<GameObject*> movers;
    for (int i = 0; i < 60; ++i) {
      auto* go = GameObject::create("o" + std::to_string(i));
      go->transform()->setPosition({pos(rng), pos(rng) / 4, pos(rng)});
      Collider* c;
      if (i % 3 == 0) {
        auto* capsule = go->addComponent<CapsuleCollider>();
        capsule->height = 3;
        go->transform()->setLocalRotation(Quaternion::euler(pos(rng) * 10, pos(rng) * 10, 0));
        c = capsule;
      } else {
        c = go->addComponent<SphereCollider>();
      }
      // Triggers sit on every second object and bodies on every fourth, so each body is on a
      // trigger: o4 has both, o2 is a trigger without a body and o1 has neither.
      c->isTrigger = i % 2 == 0;
      if (i % 4 == 0) go->addComponent<Rigidbody>();
      go->addComponent<Recorder>()->out = &out;
      movers.push_back(go);
    }
    for (int f = 0; f < 40; ++f) {
      for (auto* go : movers)
        go->transform()->setPosition(go->transform()->position() +
                                     Vector3{step(rng), step(rng) / 4, step(rng)});
      e.runFrame();
    }
    return out;
  };
  Reports swept = run(true);
  // Guards against two empty or nearly empty lists passing as equal.
  EXPECT_GT(swept.size(), 100u);
  // Compares order as well as content, so the sweep must deliver its reports in the same order as
  // the full pair search.
  EXPECT_EQ(swept, run(false));
}

}  // namespace
