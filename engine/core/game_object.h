#pragma once
// Scene objects.
//
// Objects live in the current scene unless marked persistent with
// dontDestroyOnLoad (which applies to the object's root); loading a scene
// destroys every object that is not persistent. `destroy` takes effect in the
// destruction phase at the end of the frame, `destroyImmediate` at once.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace engine {

enum HideFlags : unsigned {
  HideNone = 0,
  HideInHierarchy = 1,
  HideInInspector = 2,
  DontSaveInEditor = 4,
  NotEditable = 8,
  DontSaveInBuild = 16,
  DontUnloadUnusedAsset = 32,
  DontSave = 52,
  HideAndDontSave = 61,
};

class GameObject;
void dontDestroyOnLoad(GameObject* object);

class GameObject : public Object {
 public:
  // A new active object at the scene root, or the last child of `parent`.
  static GameObject* create(const std::string& name, Transform* parent = nullptr);
  // The same with a transform of type T (a Transform subclass).
  template <class T>
  static GameObject* createWithTransform(const std::string& name, Transform* parent = nullptr) {
    static_assert(std::is_base_of_v<Transform, T>);
    return createWith(name, parent, std::make_unique<T>());
  }
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  int layer() const { return layer_; }
  void setLayer(int layer) { layer_ = layer & 31; }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  unsigned hideFlags() const { return hideFlags_; }
  void setHideFlags(unsigned flags) { hideFlags_ = flags; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void setActive(bool active);
  bool persistent() const;

  Transform* transform() const { return transform_; }

  template <class T, class... Args>
  T* addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    attach(std::move(c));
    return raw;
  }
  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // Depth first, this object first. Inactive objects are skipped unless asked for.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    walkBelow(includeInactive, [&](const GameObject* g) {
      found = g->getComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    walkBelow(includeInactive, [&](const GameObject* g) {
      for (T* t : g->getComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  // This object first, then its parents up to the root.
  template <class T>
  T* getComponentInParent() const {
    for (Transform* t = transform_; t; t = t->parent())
      if (T* c = t->gameObject()->getComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // The first active object with this name, searching every scene root depth
  // first (persistent objects included). A name with "/" is a path from a root.
  static GameObject* find(std::string_view name);

 private:
  friend class Component;
  friend class Transform;
  friend class Engine;
  friend class SceneManager;
  friend void destroyImmediate(Object*);
  friend void dontDestroyOnLoad(GameObject*);
  GameObject() = default;
  // awake/onEnable for an object that just became active in the hierarchy, then its children.
  static void activateTree(GameObject* go);
  // onDisable and task stop for an object that just became inactive, then its children.
  static void deactivateTree(GameObject* go);
  static GameObject* createWith(const std::string& name, Transform* parent,
                                std::unique_ptr<Transform> transform);
  void attach(std::unique_ptr<Component> c);
  // Visits this object and those below it depth first, parents first, skipping inactive ones
  // (and what is below them) unless asked for, until `visit` returns false. It keeps its own
  // stack, as a hierarchy may be deeper than the thread's stack.
  template <class Visit>
  void walkBelow(bool includeInactive, Visit&& visit) const {
    if (!includeInactive && !activeInHierarchy()) return;
    std::vector<const GameObject*> pending{this};
    while (!pending.empty()) {
      const GameObject* g = pending.back();
      pending.pop_back();
      if (!visit(g)) return;
      for (int i = g->transform_->childCount() - 1; i >= 0; --i) {
        const GameObject* child = g->transform_->child(i)->gameObject();
        // Below an active object, a child is active in the hierarchy when it is itself.
        if (includeInactive || (child->activeSelf_ && !child->destroyed_)) pending.push_back(child);
      }
    }
  }

  // Counts the changes that can alter whether an object is active in the hierarchy (activation,
  // a new parent, destruction), so that a walk knows when what it found still holds.
  static inline std::uint64_t hierarchyChanges_ = 0;

  std::string name_;
  int layer_ = 0;
  std::string tag_ = "Untagged";
  unsigned hideFlags_ = 0;
  bool activeSelf_ = true;
  bool destroyed_ = false;
  bool persistentRoot_ = false;
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::getComponent() const {
  return gameObject_ ? gameObject_->getComponent<T>() : nullptr;
}

// Destroys an object or component in the destruction phase of this frame.
void destroy(Object* object);
// True when `object` (a scene object or a component), its scene object or an
// object above it has a destroy() request that the destruction phase has not
// carried out yet. Code that walks children in the frame of such a request
// uses it to skip what is about to go.
bool awaitsDestruction(const Object* object);
// Destroys at once: callbacks run now; memory is released at the end of the frame.
void destroyImmediate(Object* object);
// Marks the root of `object` as persistent across scene loads.
void dontDestroyOnLoad(GameObject* object);

}  // namespace engine
