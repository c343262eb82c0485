#include "engine/core/game_object.h"

#include <functional>

#include "engine/core/engine.h"
#include "engine/core/guarded.h"
#include "engine/core/log.h"

namespace engine {

namespace {

using detail::guarded;

}  // namespace

void GameObject::activateTree(GameObject* go) {
  Engine& e = Engine::current();
  Ref<GameObject> self(go);
  for (size_t i = 0; i < go->components().size(); ++i) {
    Component* c = go->components()[i].get();
    if (c->destroyed_ || c->isTransform_) continue;
    if (!c->awoken_) {
      c->awoken_ = true;
      guarded("awake", [&] { c->awake(); });
      if (!self || !go->activeInHierarchy()) return;
    }
    if (c->enabled_ && !c->registered_ && !c->destroyed_) {
      e.registerComponent(c);
      guarded("onEnable", [&] { c->onEnable(); });
      if (!self || !go->activeInHierarchy()) return;
    }
  }
  Transform* t = go->transform();
  for (int i = 0; i < t->childCount(); ++i) {
    GameObject* child = t->child(i)->gameObject();
    if (child->activeSelf()) activateTree(child);
    if (!self || !go->activeInHierarchy()) return;
  }
}

void GameObject::deactivateTree(GameObject* go) {
  Engine& e = Engine::current();
  for (size_t i = 0; i < go->components().size(); ++i) {
    Component* c = go->components()[i].get();
    if (c->isTransform_) continue;
    c->stopAllCoroutines();
    if (c->registered_) {
      e.unregisterComponent(c);
      guarded("onDisable", [&] { c->onDisable(); });
    }
  }
  Transform* t = go->transform();
  for (int i = 0; i < t->childCount(); ++i) {
    GameObject* child = t->child(i)->gameObject();
    if (child->activeSelf()) deactivateTree(child);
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
  std::function<GameObject*(GameObject*)> search = [&](GameObject* g) -> GameObject* {
    if (!g->activeInHierarchy()) return nullptr;
    if (g->name_ == name) return g;
    for (auto& child : g->transform_->children_)
      if (GameObject* f = search(child.get())) return f;
    return nullptr;
  };
  for (GameObject* r : roots)
    if (GameObject* f = search(r)) return f;
  return nullptr;
}

// --- destruction ------------------------------------------------------------

namespace {

void collectTree(GameObject* go, std::vector<GameObject*>& out) {
  out.push_back(go);
  for (int i = 0; i < go->transform()->childCount(); ++i)
    collectTree(go->transform()->child(i)->gameObject(), out);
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
  collectTree(go, tree);
  std::vector<bool> wasActive;
  for (GameObject* g : tree) wasActive.push_back(g->activeInHierarchy());
  for (GameObject* g : tree) g->destroyed_ = true;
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
