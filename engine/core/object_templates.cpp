/*
 * Keeps builders by name and runs them on request to create object trees; the free function does
 * the same on the current engine's registry.
 */
#include "engine/core/object_templates.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

void ObjectTemplates::registerTemplate(const std::string& name, Builder builder) {
  builders_[name] = std::move(builder);
}

GameObject* ObjectTemplates::instantiate(const std::string& name, Transform* parent) {
  auto it = builders_.find(name);
  // A name registered with an empty builder counts as unknown, since calling it would throw.
  if (it == builders_.end() || !it->second) {
    Log::error("no object template named '" + name + "'");
    return nullptr;
  }
  auto build = it->second;  // the builder may register templates itself
  GameObject* root = build(parent);
  // Covers builders that did not attach their root to the given parent.
  if (root && root->transform()->parent() != parent) root->transform()->setParent(parent);
  return root;
}

GameObject* instantiate(const std::string& name, Transform* parent) {
  return Engine::current().service<ObjectTemplates>().instantiate(name, parent);
}

}  // namespace engine
