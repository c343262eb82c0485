/*
 * Builds small object trees in a live Engine and checks scene loading, path and component lookup,
 * matrices and activation. Each test makes its Engine first, because GameObject::create and
 * GameObject::find are static calls that are given no engine. A load requested with loadScene does
 * its work in runFrame, so the scene tests look at the state on both sides of that call. The
 * hierarchy tests run no frame and expect each change to show at once.
 */
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"

using namespace engine;

namespace {

// The count lives outside the component, so it can still be read once the component is gone. With
// a null pointer nothing is counted, which suits the lookup test.
struct Marker : Component {
  int* destroyed = nullptr;
  void onDestroy() override {
    if (destroyed) ++*destroyed;
  }
};

}  // namespace

TEST(SceneTest, LoadReplacesSceneButKeepsPersistentObjects) {
  Engine e;
  int built = 0;
  e.scenes().registerScene("First", [&] {
    ++built;
    GameObject::create("scenery");
  });
  e.scenes().registerScene("Update", [&] { GameObject::create("updater"); });
  // ASSERT rather than EXPECT: the result of finding "scenery" is dereferenced below without a
  // null check.
  ASSERT_TRUE(e.scenes().loadSceneImmediately("First"));
  auto* keeper = GameObject::create("keeper");
  auto* keeperChild = GameObject::create("child", keeper->transform());
  dontDestroyOnLoad(keeperChild);  // applies to the root
  int destroyed = 0;
  GameObject::find("scenery")->addComponent<Marker>()->destroyed = &destroyed;
  // The Ref lets the test ask whether the object survived without reading through a pointer that
  // might dangle.
  Ref<GameObject> keeperRef(keeper);

  auto load = e.scenes().loadScene("Update");
  EXPECT_FALSE(load->isDone());
  EXPECT_NE(GameObject::find("scenery"), nullptr);  // nothing happens before the end of the frame
  e.runFrame();
  EXPECT_TRUE(load->isDone());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(GameObject::find("scenery"), nullptr);
  EXPECT_NE(GameObject::find("updater"), nullptr);
  EXPECT_TRUE(keeperRef);
  EXPECT_TRUE(keeper->persistent());
  EXPECT_EQ(GameObject::find("keeper/child"), keeperChild);
  EXPECT_EQ(e.scenes().activeSceneName(), "Update");
  // Still 1: loading "Update" must not run the builder of "First" again.
  EXPECT_EQ(built, 1);
}

TEST(SceneTest, UnknownSceneFailsWithoutChangingAnything) {
  Engine e;
  GameObject::create("stays");
  auto load = e.scenes().loadScene("Nowhere");
  EXPECT_TRUE(load->isDone());
  EXPECT_TRUE(load->failed());
  // A load does its work at the end of a frame, so without this frame a wrongly queued teardown
  // would go unnoticed.
  e.runFrame();
  EXPECT_NE(GameObject::find("stays"), nullptr);
}

TEST(HierarchyTest, FindByPathAndByName) {
  Engine e;
  auto* root = GameObject::create("UIRoot");
  auto* canvas = GameObject::create("FpsCanvas", root->transform());
  auto* info = GameObject::create("ResConnectInfo", canvas->transform());
  auto* hidden = GameObject::create("Hidden", info->transform());
  hidden->setActive(false);
  auto* deep = GameObject::create("Deep", hidden->transform());

  struct Case {
    const char* path;
    GameObject* expected;
  };
  // Paths start below the transform they are asked of and name one direct child per segment.
  // "ResConnectInfo" alone therefore finds nothing, being a grandchild, and an empty path gives
  // null rather than the root itself.
  for (Case c :
       {Case{"FpsCanvas/ResConnectInfo", info}, Case{"FpsCanvas/ResConnectInfo/Hidden/Deep", deep},
        Case{"FpsCanvas", canvas}, Case{"", nullptr}, Case{"FpsCanvas/Missing", nullptr},
        Case{"ResConnectInfo", nullptr}}) {
    Transform* t = root->transform()->find(c.path);
    EXPECT_EQ(t ? t->gameObject() : nullptr, c.expected) << c.path;
  }
  // Finding by name sees active objects only; transform paths see inactive ones too.
  EXPECT_EQ(GameObject::find("ResConnectInfo"), info);
  // Deep was never switched off itself; its inactive parent is enough to hide it.
  EXPECT_EQ(GameObject::find("Deep"), nullptr);
  EXPECT_EQ(GameObject::find("UIRoot/FpsCanvas/ResConnectInfo"), info);
}

TEST(HierarchyTest, ComponentLookupInChildrenAndParents) {
  Engine e;
  auto* a = GameObject::create("a");
  auto* b = GameObject::create("b", a->transform());
  auto* c = GameObject::create("c", b->transform());
  auto* m = c->addComponent<Marker>();
  EXPECT_EQ(a->getComponentInChildren<Marker>(), m);
  EXPECT_EQ(c->getComponentInParent<Marker>(), m);
  EXPECT_EQ(b->getComponentInParent<Marker>(), nullptr);
  // This leaves c's own flag alone, but c is now inactive in the hierarchy, so the search skips it
  // unless true is passed.
  b->setActive(false);
  EXPECT_EQ(a->getComponentInChildren<Marker>(), nullptr);
  EXPECT_EQ(a->getComponentInChildren<Marker>(true), m);
  destroyImmediate(m);
  EXPECT_EQ(c->getComponent<Marker>(), nullptr);
}

TEST(HierarchyTest, MatricesFollowTheParentChain) {
  Engine e;
  auto* parent = GameObject::create("p");
  parent->transform()->setLocalPosition({10, 0, 0});
  parent->transform()->setLocalRotation(Quaternion::angleAxis(90, {0, 1, 0}));
  parent->transform()->setLocalScale({2, 2, 2});
  auto* child = GameObject::create("c", parent->transform());
  child->transform()->setLocalPosition({0, 0, 1});
  // The parent's scale and rotation act on the child's offset before the parent's position is
  // added: 1 * 2 + 10 = 12. Scaling the position too would give 22.
  Vector3 world = child->transform()->position();
  // Rotating +z by 90 degrees about y gives +x; scaled by 2 and moved by 10.
  EXPECT_NEAR(world.x, 12, 1e-4);
  EXPECT_NEAR(world.y, 0, 1e-4);
  EXPECT_NEAR(world.z, 0, 1e-4);
  Vector3 back = child->transform()->inverseTransformPoint(world);
  EXPECT_NEAR(back.x, 0, 1e-4);
  EXPECT_NEAR(back.z, 0, 1e-4);
  Matrix4x4 m = child->transform()->localToWorldMatrix();
  EXPECT_NEAR(m.m[0][3], 12, 1e-4);  // column vectors: translation in the last column

  // With true the world position is kept, so the local x changes from 0 to 12 once there is no
  // parent to add it.
  child->transform()->setParent(nullptr, true);
  EXPECT_NEAR(child->transform()->localPosition().x, 12, 1e-4);
  EXPECT_EQ(child->transform()->parent(), nullptr);
}

TEST(HierarchyTest, ReparentingUnderInactiveParentDisablesAndBack) {
  Engine e;
  struct Counter : Component {
    int enables = 0, disables = 0;
    void onEnable() override { ++enables; }
    void onDisable() override { ++disables; }
  };
  auto* off = GameObject::create("off");
  off->setActive(false);
  auto* go = GameObject::create("go");
  auto* c = go->addComponent<Counter>();
  go->transform()->setParent(off->transform());
  EXPECT_FALSE(go->activeInHierarchy());
  go->transform()->setParent(nullptr);
  EXPECT_TRUE(go->activeInHierarchy());
  // One enable comes from adding the component to an active object and one from leaving the
  // inactive parent.
  EXPECT_EQ(c->enables, 2);
  EXPECT_EQ(c->disables, 1);
  // A cycle is refused.
  auto* child = GameObject::create("child", go->transform());
  go->transform()->setParent(child->transform());
  EXPECT_EQ(go->transform()->parent(), nullptr);
}
