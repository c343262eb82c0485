#pragma once
// Base of singleton components: the one T lives on a persistent scene object
// named "__MosselSDK(Singleton)", created on first use of Instance().
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"

template <class T>
class MosselSDKSingleton : public engine::Component {
 public:
  static constexpr const char* kObjectName = "__MosselSDK(Singleton)";

  static T* Instance() {
    if (T* existing = _instance.get()) return existing;
    if (!_sceneObject) {
      engine::GameObject* go = engine::GameObject::create(kObjectName);
      engine::dontDestroyOnLoad(go);
      _sceneObject = go;
    }
    _instance = _sceneObject->template getComponent<T>();
    if (!_instance) {
      T* created = _sceneObject->template addComponent<T>();
      _instance = created;
      created->Initialise();
    }
    return _instance.get();
  }

  // Called once right after the component is added.
  virtual void Initialise() {}

 protected:
  // Handles read as null once the engine destroyed the object (for example when an engine ends).
  static inline engine::Ref<T> _instance;
  static inline engine::Ref<engine::GameObject> _sceneObject;
};
