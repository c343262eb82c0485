#include "engine/core/game_object.h"

#include <cstdint>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/guarded.h"
#include "engine/core/log.h"

namespace engine {

namespace {

using detail::guarded;

}  // namespace

// The walks below keep their own stack: game code can nest objects deeper than the thread's
// stack would take a call per level. Whether an object is still active after a callback is asked
// again only when the hierarchy has changed since it was last known (hierarchyChanges_), so a
// deep walk does not climb to the root at every step.
void GameObject::activateTree(GameObject* go) {
  Engine& e = Engine::current();
  // awake/onEnable of one object's components; false when a callback took the object away or
  // made it inactive, so that neither its other components nor its children are walked. The
  // object is active on entry.
  auto activateComponents = [&](GameObject* g, const Ref<GameObject>& self) {
    std::uint64_t knownAt = hierarchyChanges_;
    auto stillActive = [&] {
      if (!self) return false;
      if (knownAt == hierarchyChanges_) return true;
      knownAt = hierarchyChanges_;
      return g->activeInHierarchy();
    };
    for (size_t i = 0; i < g->components().size(); ++i) {
      Component* c = g->components()[i].get();
      if (c->destroyed_ || c->isTransform_) continue;
      if (!c->awoken_) {
        c->awoken_ = true;
        guarded("awake", [&] { c->awake(); });
        if (!stillActive()) return false;
      }
      if (c->enabled_ && !c->registered_ && !c->destroyed_) {
        e.registerComponent(c);
        guarded("onEnable", [&] { c->onEnable(); });
        if (!stillActive()) return false;
      }
    }
    return true;
  };
  struct Level {
    GameObject* go;
    Ref<GameObject> self;
    int next;                // the child to look at next
    std::uint64_t activeAt;  // hierarchyChanges_ when this object was last known active
  };
  Ref<GameObject> rootRef(go);
  if (!activateComponents(go, rootRef)) return;
  std::vector<Level> stack;
  stack.push_back({go, std::move(rootRef), 0, hierarchyChanges_});
  while (!stack.empty()) {
    // Set when a child's walk ends with the child active: its parent, then, is too.
    GameObject* finished = nullptr;
    Level& level = stack.back();
    Transform* t = level.go->transform();
    if (level.next >= t->childCount()) {
      if (level.activeAt == hierarchyChanges_ && level.self) finished = level.go;
      stack.pop_back();
    } else {
      GameObject* child = t->child(level.next++)->gameObject();
      if (child->activeSelf()) {
        Ref<GameObject> childRef(child);
        if (activateComponents(child, childRef)) {
          stack.push_back({child, std::move(childRef), 0, hierarchyChanges_});
          continue;
        }
      }
    }
    // Back in the parent after a child: stop there too if a callback took the parent away.
    while (!stack.empty()) {
      Level& parent = stack.back();
      if (parent.activeAt == hierarchyChanges_) break;
      Transform* above = finished ? finished->transform()->parent() : nullptr;
      if ((above && above->gameObject() == parent.go) ||
          (parent.self && parent.go->activeInHierarchy())) {
        parent.activeAt = hierarchyChanges_;
        break;
      }
      stack.pop_back();
      finished = nullptr;
    }
  }
}

void GameObject::deactivateTree(GameObject* go) {
  Engine& e = Engine::current();
  auto deactivateComponents = [&](GameObject* g) {
    for (size_t i = 0; i < g->components().size(); ++i) {
      Component* c = g->components()[i].get();
      if (c->isTransform_) continue;
      c->stopAllCoroutines();
      if (c->registered_) {
        e.unregisterComponent(c);
        guarded("onDisable", [&] { c->onDisable(); });
      }
    }
  };
  struct Level {
    GameObject* go;
    int next;
  };
  deactivateComponents(go);
  std::vector<Level> stack{{go, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    Transform* t = level.go->transform();
    if (level.next >= t->childCount()) {
      stack.pop_back();
      continue;
    }
    GameObject* child = t->child(level.next++)->gameObject();
    if (!child->activeSelf()) continue;
    deactivateComponents(child);
    stack.push_back({child, 0});
  }
}

GameObject* GameObject::create(const std::string& name, Transform* parent) {
  return createWith(name, parent, std::make_unique<Transform>());
}

GameObject* GameObject::createWith(const std::string& name, Transform* parent,
                                   std::unique_ptr<Transform> transform) {
  std::unique_ptr<GameObject> go(new GameObject());
  go->name_ = name;
  go->transform_ = transform.get();
  transform->gameObject_ = go.get();
  transform->awoken_ = true;
  go->components_.push_back(std::move(transform));
  GameObject* raw = go.get();
  if (parent && parent->gameObject() && !parent->gameObject()->destroyed_) {
    go->transform_->parent_ = parent;
    parent->children_.push_back(std::move(go));
  } else {
    Engine::current().scenes().adoptRoot(std::move(go));
  }
  return raw;
}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
  for (const GameObject* g = this; g;
       g = g->transform_->parent_ ? g->transform_->parent_->gameObject() : nullptr)
    if (!g->activeSelf_ || g->destroyed_) return false;
  return true;
}

bool GameObject::persistent() const {
  const Transform* t = transform_;
  while (t->parent_) t = t->parent_;
  return t->gameObject()->persistentRoot_;
}

void GameObject::setActive(bool active) {
  if (activeSelf_ == active || destroyed_) return;
  bool was = activeInHierarchy();
  activeSelf_ = active;
  ++hierarchyChanges_;
  bool now = activeInHierarchy();
  if (!was && now) activateTree(this);
  if (was && !now) deactivateTree(this);
}

void GameObject::attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->gameObject_ = this;
  components_.push_back(std::move(c));
  if (destroyed_ || !activeInHierarchy()) return;
  Ref<Component> self(raw);
  raw->awoken_ = true;
  guarded("awake", [&] { raw->awake(); });
  if (!self || raw->destroyed_ || !raw->enabled_ || raw->registered_ || !activeInHierarchy())
    return;
  Engine::current().registerComponent(raw);
  guarded("onEnable", [&] { raw->onEnable(); });
}

GameObject* GameObject::find(std::string_view name) {
  auto roots = Engine::current().scenes().rootObjects();
  size_t slash = name.find('/');
  if (slash != std::string_view::npos) {
    std::string_view first = name.substr(0, slash);
    for (GameObject* r : roots) {
      if (r->name_ != first || !r->activeInHierarchy()) continue;
      if (Transform* t = r->transform_->find(name.substr(slash + 1)))
        if (t->gameObject()->activeInHierarchy()) return t->gameObject();
    }
    return nullptr;
  }
  // Depth first, children in order; only an active object's children are looked at, so a child
  // is active in the hierarchy when it is active itself.
  std::vector<GameObject*> pending;
  for (auto r = roots.rbegin(); r != roots.rend(); ++r)
    if ((*r)->activeInHierarchy()) pending.push_back(*r);
  while (!pending.empty()) {
    GameObject* g = pending.back();
    pending.pop_back();
    if (g->name_ == name) return g;
    auto& children = g->transform_->children_;
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      if ((*c)->activeSelf_ && !(*c)->destroyed_) pending.push_back(c->get());
  }
  return nullptr;
}

// --- destruction ------------------------------------------------------------

namespace {

// The object and everything below it, depth first, parents before their children, each with
// whether it is active in the hierarchy (worked out from its parent's, not by climbing to the
// root for every object of a deep tree).
void collectTree(GameObject* go, std::vector<GameObject*>& out, std::vector<bool>& active) {
  Transform* parent = go->transform()->parent();
  std::vector<std::pair<GameObject*, bool>> pending{
      {go, !parent || parent->gameObject()->activeInHierarchy()}};
  while (!pending.empty()) {
    auto [g, parentActive] = pending.back();
    pending.pop_back();
    const bool isActive = parentActive && g->activeSelf() && g->alive();
    out.push_back(g);
    active.push_back(isActive);
    for (int i = g->transform()->childCount() - 1; i >= 0; --i)
      pending.emplace_back(g->transform()->child(i)->gameObject(), isActive);
  }
}

}  // namespace

void destroy(Object* object) {
  if (!object || !object->alive()) return;
  object->destroyPending_ = true;
  Engine::current().destroyQueue_.emplace_back(object);
}

bool awaitsDestruction(const Object* object) {
  if (!object || !object->alive()) return false;
  if (object->destroyPending()) return true;
  const GameObject* go = dynamic_cast<const GameObject*>(object);
  if (!go)
    if (auto* c = dynamic_cast<const Component*>(object)) go = c->gameObject();
  for (const Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
    if (t->gameObject()->destroyPending()) return true;
  return false;
}

void destroyImmediate(Object* object) {
  if (!object || !object->alive()) return;
  Engine& e = Engine::current();

  if (auto* c = dynamic_cast<Component*>(object)) {
    if (c->destroyed_) return;
    if (c->isTransform_) {
      Log::error("A transform cannot be destroyed; destroy its object instead");
      return;
    }
    c->destroyed_ = true;
    c->stopAllCoroutines();
    if (c->registered_) {
      e.unregisterComponent(c);
      guarded("onDisable", [&] { c->onDisable(); });
    }
    c->markDead();
    if (c->awoken_) guarded("onDestroy", [&] { c->onDestroy(); });
    GameObject* go = c->gameObject_;
    auto& list = go->components_;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == c) {
        e.bury(std::move(*it));
        list.erase(it);
        break;
      }
    return;
  }

  auto* go = dynamic_cast<GameObject*>(object);
  if (!go || go->destroyed_) return;
  std::vector<GameObject*> tree;
  std::vector<bool> wasActive;
  collectTree(go, tree, wasActive);
  for (GameObject* g : tree) g->destroyed_ = true;
  ++GameObject::hierarchyChanges_;
  for (size_t i = 0; i < tree.size(); ++i) {
    for (auto& c : tree[i]->components_) {
      if (c->isTransform_ || c->destroyed_) continue;
      c->stopAllCoroutines();
      if (c->registered_) {
        e.unregisterComponent(c.get());
        if (wasActive[i]) guarded("onDisable", [&] { c->onDisable(); });
      }
    }
  }
  for (GameObject* g : tree) {
    for (size_t k = 0; k < g->components_.size(); ++k) {
      Component* c = g->components_[k].get();
      if (c->destroyed_) continue;
      c->destroyed_ = true;
      c->markDead();
      if (c->awoken_ && !c->isTransform_) guarded("onDestroy", [&] { c->onDestroy(); });
    }
    g->markDead();
  }
  // Detach from the parent or the scene; memory goes at the end of the frame.
  Transform* parent = go->transform_->parent_;
  if (parent) {
    auto& list = parent->children_;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == go) {
        e.bury(std::move(*it));
        list.erase(it);
        break;
      }
  } else if (auto owned = e.scenes().releaseRoot(go)) {
    e.bury(std::move(owned));
  }
}

void dontDestroyOnLoad(GameObject* object) {
  if (!object || !object->alive()) return;
  Transform* t = object->transform();
  while (t->parent()) t = t->parent();
  t->gameObject()->persistentRoot_ = true;
}

}  // namespace engine
