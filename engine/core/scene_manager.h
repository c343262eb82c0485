#pragma once
// Scenes: named builders that fill the scene with objects.
//
// loadScene(name) is carried out in the scene phase at the end of the current
// frame: every object that is not persistent is destroyed (onDisable and
// onDestroy run), then the scene's builder runs and creates the new objects
// (their awake and onEnable run during it), then the returned operation is
// done. Their start and update calls begin in the next frame. A second load
// requested in the same frame replaces the first. An unknown name is an error
// line and an operation that is done with failed() true.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/async_operation.h"

namespace engine {

class GameObject;

class SceneLoad : public AsyncOperation {
 public:
  explicit SceneLoad(std::string name) : name_(std::move(name)) {}
  const std::string& sceneName() const { return name_; }
  bool failed() const { return failed_; }
  void setFailed() { failed_ = true; }

 private:
  std::string name_;
  bool failed_ = false;
};

class SceneManager {
 public:
  using Builder = std::function<void()>;

  void registerScene(const std::string& name, Builder builder);
  bool hasScene(const std::string& name) const { return builders_.count(name) > 0; }
  std::shared_ptr<SceneLoad> loadScene(const std::string& name);
  // Loads at once, as the engine loads the first scene before the first frame. False if unknown.
  bool loadSceneImmediately(const std::string& name);
  const std::string& activeSceneName() const { return active_; }
  // Number of scene loads completed so far.
  int loadCount() const { return loads_; }

  // Root objects of the current scene and persistent roots, in creation order.
  std::vector<GameObject*> rootObjects() const;

 private:
  friend class Engine;
  friend class GameObject;
  friend class Transform;
  friend void destroyImmediate(class Object*);
  friend void dontDestroyOnLoad(GameObject*);

  void completePendingLoad();
  void adoptRoot(std::unique_ptr<GameObject> object);
  std::unique_ptr<GameObject> releaseRoot(GameObject* object);
  void destroyAll();

  std::map<std::string, Builder> builders_;
  std::shared_ptr<SceneLoad> pending_;
  std::string active_;
  int loads_ = 0;
  std::vector<std::unique_ptr<GameObject>> roots_;  // scene and persistent roots
};

}  // namespace engine
