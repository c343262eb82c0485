/*
 * Checks delayed destruction and named object templates in a live Engine. destroy() only files a
 * request that the next runFrame carries out, so the first test asks awaitsDestruction between the
 * two. Builders are registered with a service of the engine, and the free function instantiate
 * finds them there by name.
 */
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object_templates.h"

using namespace engine;

namespace {

struct Probe : Component {};

TEST(AwaitsDestruction, FromTheRequestUntilTheDestructionPhase) {
  Engine e;
  auto* parent = GameObject::create("parent");
  auto* child = GameObject::create("child", parent->transform());
  auto* probe = child->addComponent<Probe>();
  auto* other = GameObject::create("other");
  auto* lone = other->addComponent<Probe>();
  EXPECT_FALSE(awaitsDestruction(child));

  destroy(parent);
  destroy(lone);
  EXPECT_TRUE(awaitsDestruction(parent));
  EXPECT_TRUE(awaitsDestruction(child));  // goes with its parent
  EXPECT_TRUE(awaitsDestruction(probe));  // and so do its components
  EXPECT_TRUE(awaitsDestruction(lone));
  EXPECT_FALSE(awaitsDestruction(other));  // only the component was asked for
  // Taken while the child still exists; after the frame the raw pointer must not be used, but the
  // Ref can be tested.
  Ref<GameObject> childRef(child);
  e.runFrame();
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(awaitsDestruction(other));
  EXPECT_FALSE(awaitsDestruction(nullptr));
}

TEST(ObjectTemplates, InstantiateBuildsUnderTheParentEveryTime) {
  Engine e;
  auto& templates = e.service<ObjectTemplates>();
  int built = 0;
  templates.registerTemplate("Row", [&](Transform* parent) {
    // Counts builder runs: two Row instances must give 2, so the second is no copy of the first.
    ++built;
    auto* row = GameObject::create("Row", parent);
    GameObject::create("Label", row->transform());
    return row;
  });
  // A builder that ignores its parent still ends up under it.
  templates.registerTemplate("Stray", [](Transform*) { return GameObject::create("Stray"); });
  auto* list = GameObject::create("List");
  GameObject* a = instantiate("Row", list->transform());
  GameObject* b = instantiate("Row", list->transform());
  GameObject* s = instantiate("Stray", list->transform());
  ASSERT_TRUE(a && b && s);
  EXPECT_NE(a, b);
  EXPECT_EQ(built, 2);
  // Only direct children count: two rows and the stray. The labels belong to their rows.
  EXPECT_EQ(list->transform()->childCount(), 3);
  EXPECT_EQ(s->transform()->parent(), list->transform());
  EXPECT_NE(a->transform()->find("Label"), nullptr);
  EXPECT_TRUE(templates.hasTemplate("Row"));
}

TEST(ObjectTemplates, AnUnknownNameIsAnErrorAndNull) {
  Engine e;
  LogCapture log;
  // A missing template is reported through the log and a null result, which callers have to check.
  EXPECT_EQ(instantiate("Missing"), nullptr);
  EXPECT_TRUE(log.has("no object template named 'Missing'"));
}

}  // namespace
