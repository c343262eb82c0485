#pragma once
// Keeps every live SceneObjectLod, in registration order, so that a changed
// quality choice reaches all of them at once. Created on first use; it lives
// for the process.
#include <vector>

#include "engine/core/object.h"

class SceneObjectLod;

class SceneEffectLodMgr {
 public:
  static SceneEffectLodMgr* Instance();

  // Adds `se` unless it is already listed.
  void Add(SceneObjectLod* se);
  // Removes `se` if listed.
  void Remove(SceneObjectLod* se);
  // Re-applies the stored choice to every listed component that still exists.
  // The pass walks the list as it was when the pass began: components created
  // during it (inside a layer it activates) applied the choice themselves, and
  // components destroyed during it are skipped and dropped.
  void CheckScenceObjectLod();

  std::vector<engine::Ref<SceneObjectLod>> mSceneEffectList;

 private:
  static inline SceneEffectLodMgr* _Instance = nullptr;
};
