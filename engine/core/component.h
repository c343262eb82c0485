#pragma once
// Components: behaviours attached to a scene object and driven by the frame loop.
//
// Lifecycle, in the order the calls arrive:
//   awake()       once, when the component is added to an object that is active
//                 in the hierarchy, or else when its object first becomes so
//   onEnable()    after awake() and each time the component becomes enabled on an
//                 active object
//   start()       once, in the update phase of the frame after it was first
//                 enabled, before its first update()
//   update()      each frame while enabled and active (update phase)
//   lateUpdate()  each frame while enabled and active (late phase, after tasks)
//   onDisable()   when it stops being enabled-and-active, and before onDestroy()
//   onDestroy()   once, when it or its object is destroyed, if awake() ran
// onApplicationPause(bool) and onApplicationQuit() reach every enabled component
// of an active object.
//
// Callbacks may add, enable, disable and destroy components and objects,
// including their own; memory is released only at the end of the frame.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/task.h"

namespace engine {

class GameObject;
class Transform;
void destroyImmediate(Object* object);

class Component : public Object {
 public:
  ~Component() override;

  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  // Enabled, on an object active in the hierarchy, and not destroyed.
  bool isActiveAndEnabled() const;

  template <class T>
  T* getComponent() const;

  // Starts a frame task owned by this component (see engine/core/task.h). On an
  // object that is not active in the hierarchy the task is not started: it is
  // dropped with an error line and the handle reads as not running. A disabled
  // component on an active object may start tasks.
  TaskHandle startCoroutine(Task task);
  void stopCoroutine(const TaskHandle& handle);
  void stopAllCoroutines();

  // Methods reachable by the send-message facility (engine/core/messaging.h).
  using MessageHandler = std::function<void(const std::string&)>;
  void registerMessage(const std::string& method, MessageHandler handler);
  const MessageHandler* messageHandler(const std::string& method) const;

 protected:
  Component() = default;

  virtual void awake() {}
  virtual void onEnable() {}
  virtual void start() {}
  virtual void update() {}
  virtual void lateUpdate() {}
  virtual void onDisable() {}
  virtual void onDestroy() {}
  virtual void onApplicationPause(bool /*paused*/) {}
  virtual void onApplicationQuit() {}

 private:
  friend class GameObject;
  friend class Transform;
  friend class Engine;
  friend void destroyImmediate(Object*);
  friend detail::TaskStatePtr detail::startTask(Component*, Task);

  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;   // destruction has begun
  bool registered_ = false;  // in the frame loop's per-frame list
  bool isTransform_ = false;
  size_t slot_ = 0;  // index in the per-frame list
  std::vector<detail::TaskStatePtr> tasks_;
  std::map<std::string, MessageHandler> messages_;
};

}  // namespace engine
