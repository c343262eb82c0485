// Hierarchies deeper than the thread's stack would take one call per level: game code can nest
// objects as deep as it likes, and no walk over them may take the host down.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

using namespace engine;

namespace {

constexpr int kDepth = 200000;

struct Counter : Component {
  int enables = 0, disables = 0, destroys = 0;
  int* destroyed = nullptr;
  void onEnable() override { ++enables; }
  void onDisable() override { ++disables; }
  void onDestroy() override {
    if (destroyed) ++*destroyed;
  }
};

// A chain of kDepth objects below `root`, each one unit to the right of its parent; returns the
// deepest.
template <class T = Transform>
GameObject* chainBelow(GameObject* root) {
  GameObject* at = root;
  for (int i = 1; i < kDepth; ++i) {
    at = GameObject::createWithTransform<T>("level", at->transform());
    at->transform()->setLocalPosition({1, 0, 0});
  }
  at->setName("leaf");
  return at;
}

}  // namespace

TEST(DeepHierarchyTest, ActivationQueriesMatricesAndDestructionWalkEveryLevel) {
  Engine e;
  GameObject* root = GameObject::create("root");
  GameObject* leaf = chainBelow(root);
  auto* counter = leaf->addComponent<Counter>();
  int destroyed = 0;
  counter->destroyed = &destroyed;
  ASSERT_EQ(counter->enables, 1);

  root->setActive(false);
  EXPECT_EQ(counter->disables, 1);
  EXPECT_FALSE(leaf->activeInHierarchy());
  EXPECT_EQ(GameObject::find("leaf"), nullptr);
  root->setActive(true);
  EXPECT_EQ(counter->enables, 2);

  EXPECT_FLOAT_EQ(leaf->transform()->position().x, static_cast<float>(kDepth - 1));
  EXPECT_FLOAT_EQ(leaf->transform()->localToWorldMatrix().multiplyPoint({}).x,
                  static_cast<float>(kDepth - 1));
  EXPECT_FLOAT_EQ(leaf->transform()->rotation().w, 1.0f);
  EXPECT_EQ(GameObject::find("leaf"), leaf);
  EXPECT_EQ(root->getComponentInChildren<Counter>(), counter);
  EXPECT_EQ(root->getComponentsInChildren<Counter>().size(), 1u);

  // Moving the chain under another parent activates it again from there.
  GameObject* holder = GameObject::create("holder");
  holder->setActive(false);
  root->transform()->setParent(holder->transform());
  EXPECT_EQ(counter->disables, 2);
  holder->setActive(true);
  EXPECT_EQ(counter->enables, 3);

  destroyImmediate(holder);
  EXPECT_EQ(destroyed, 1);
  e.runFrame();  // the memory goes here
}

TEST(DeepHierarchyTest, ADeepChainGoesWithTheSceneItWasBuiltIn) {
  Engine e;
  e.scenes().registerScene("Deep", [] { chainBelow(GameObject::create("root")); });
  e.scenes().registerScene("Empty", [] {});
  ASSERT_TRUE(e.scenes().loadSceneImmediately("Deep"));
  ASSERT_TRUE(e.scenes().loadSceneImmediately("Empty"));
  e.runFrame();
  EXPECT_EQ(GameObject::find("root"), nullptr);
}

TEST(DeepHierarchyTest, DeepRectanglesMeasureFromTheTop) {
  Engine e;
  GameObject* root = GameObject::createWithTransform<ui::RectTransform>("root");
  auto* top = static_cast<ui::RectTransform*>(root->transform());
  GameObject* leaf = chainBelow<ui::RectTransform>(root);
  // Stretched over its parent (100 x 100, as every level), 10 narrower.
  auto* rect = static_cast<ui::RectTransform*>(leaf->transform());
  rect->setAnchors({0, 0}, {1, 1});
  rect->setSizeDelta({-10, 0});
  EXPECT_FLOAT_EQ(rect->rect().width, 90.0f);
  EXPECT_FLOAT_EQ(rect->anchoredPosition().x, 1.0f);
  // Every level one unit right of its parent and 100 wide: the leaf's parent reaches furthest.
  Bounds b = ui::rect_util::calculateRelativeRectTransformBounds(top, top);
  EXPECT_FLOAT_EQ(b.max().x, static_cast<float>(kDepth - 2) + 50.0f);
  EXPECT_FLOAT_EQ(b.min().x, -50.0f);
}

// A callback that switches off an object above it stops the walk below that object, however deep
// the walk has come.
TEST(DeepHierarchyTest, ACallbackThatSwitchesOffAnAncestorStopsTheWalkBelowIt) {
  struct SwitchOff : Component {
    GameObject* target = nullptr;
    void onEnable() override {
      if (target) target->setActive(false);
    }
  };
  Engine e;
  GameObject* root = GameObject::create("root");
  root->setActive(false);
  GameObject* middle = GameObject::create("middle", root->transform());
  GameObject* below = GameObject::create("below", middle->transform());
  GameObject* afterMiddle = GameObject::create("after", root->transform());
  auto* switcher = below->addComponent<SwitchOff>();
  switcher->target = middle;
  GameObject* under = GameObject::create("under", below->transform());
  auto* notReached = under->addComponent<Counter>();
  auto* sibling = GameObject::create("sibling", below->transform())->addComponent<Counter>();
  auto* reached = afterMiddle->addComponent<Counter>();

  root->setActive(true);
  EXPECT_FALSE(middle->activeSelf());
  EXPECT_EQ(notReached->enables, 0);
  EXPECT_EQ(sibling->enables, 0);
  EXPECT_EQ(reached->enables, 1);  // the root's walk goes on with its next child
}
