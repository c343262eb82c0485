#include "engine/core/scene_manager.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

void SceneManager::registerScene(const std::string& name, Builder builder) {
  builders_[name] = std::move(builder);
}

std::shared_ptr<SceneLoad> SceneManager::loadScene(const std::string& name) {
  auto op = std::make_shared<SceneLoad>(name);
  if (!hasScene(name)) {
    Log::error("Scene '" + name + "' couldn't be loaded because it has not been registered");
    op->setFailed();
    op->markDone();
    return op;
  }
  pending_ = op;
  return op;
}

bool SceneManager::loadSceneImmediately(const std::string& name) {
  auto op = loadScene(name);
  if (op->failed()) return false;
  completePendingLoad();
  return true;
}

std::vector<GameObject*> SceneManager::rootObjects() const {
  std::vector<GameObject*> out;
  out.reserve(roots_.size());
  for (auto& r : roots_) out.push_back(r.get());
  return out;
}

void SceneManager::adoptRoot(std::unique_ptr<GameObject> object) {
  object->transform()->parent_ = nullptr;
  roots_.push_back(std::move(object));
}

std::unique_ptr<GameObject> SceneManager::releaseRoot(GameObject* object) {
  for (auto it = roots_.begin(); it != roots_.end(); ++it)
    if (it->get() == object) {
      auto owned = std::move(*it);
      roots_.erase(it);
      return owned;
    }
  return nullptr;
}

void SceneManager::completePendingLoad() {
  if (!pending_) return;
  auto op = std::move(pending_);
  pending_.reset();
  for (GameObject* root : rootObjects())
    if (!root->persistentRoot_) destroyImmediate(root);
  active_ = op->sceneName();
  ++loads_;
  try {
    builders_[active_]();
  } catch (const std::exception& e) {
    Log::error("Exception while building scene '" + active_ + "': " + e.what());
  }
  op->markDone();
}

void SceneManager::destroyAll() {
  pending_.reset();
  for (GameObject* root : rootObjects()) destroyImmediate(root);
}

}  // namespace engine
