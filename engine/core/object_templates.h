#pragma once
// Object templates: named builders of ready-made object trees (an item view,
// a dialog row), registered once and instantiated as often as needed, the way
// scenes are named builders of whole scenes.
//
//   engine::Engine::current().service<ObjectTemplates>().registerTemplate(
//       "Row", [](Transform* parent) { return GameObject::create("Row", parent); });
//   GameObject* row = engine::instantiate("Row", content);
//
// A builder creates the tree under the parent it is given (null: at the scene
// root) and returns its root; it may return null when it cannot build. An
// unknown name is an error line and null.
#include <functional>
#include <map>
#include <string>

namespace engine {

class Engine;
class GameObject;
class Transform;

class ObjectTemplates {
 public:
  using Builder = std::function<GameObject*(Transform* parent)>;

  explicit ObjectTemplates(Engine&) {}

  // Registers or replaces the template `name`.
  void registerTemplate(const std::string& name, Builder builder);
  bool hasTemplate(const std::string& name) const { return builders_.count(name) > 0; }
  GameObject* instantiate(const std::string& name, Transform* parent = nullptr);

 private:
  std::map<std::string, Builder> builders_;
};

// Instantiates a template of the current engine.
GameObject* instantiate(const std::string& name, Transform* parent = nullptr);

}  // namespace engine
