#pragma once
// Small components of the start-up scenes.
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/task.h"

// Hosts frame tasks for code that is not a component.
class TaskRunnerMgr : public engine::Component {
 public:
  // The component once one has been created, else null; never creates one.
  static TaskRunnerMgr* Instance() { return s_Instance.get(); }

 protected:
  void awake() override { s_Instance = this; }

 private:
  static inline engine::Ref<TaskRunnerMgr> s_Instance;
};

// Keeps its scene object (its root) alive across scene loads.
class DontDestroyUtil : public engine::Component {
 protected:
  void awake() override;
};

class EmptySceneDrive : public engine::Component {
 protected:
  void start() override {}
};

class ToUpdateDrive : public engine::Component {
 public:
  // Waits one second and ends; nothing starts it.
  engine::Task Delay2Update();

 protected:
  void awake() override {}
};
