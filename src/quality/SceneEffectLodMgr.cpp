/*
 * Forwards a quality change to the registered scene objects, which add and remove themselves as
 * they are created and destroyed.
 */
#include "quality/SceneEffectLodMgr.h"

#include <algorithm>

#include "quality/SceneObjectLod.h"

SceneEffectLodMgr* SceneEffectLodMgr::Instance() {
  // Created without locking, so the first call must not race with another thread.
  if (!_Instance) _Instance = new SceneEffectLodMgr();  // lives for the process
  return _Instance;
}

void SceneEffectLodMgr::Add(SceneObjectLod* se) {
  if (!se) return;
  // Duplicates would make one pass apply the choice twice.
  for (auto& r : mSceneEffectList)
    if (r.get() == se) return;
  mSceneEffectList.emplace_back(se);
}

void SceneEffectLodMgr::Remove(SceneObjectLod* se) {
  // A component being destroyed already reads as null through its handle.
  std::erase_if(mSceneEffectList,
                [se](const engine::Ref<SceneObjectLod>& r) { return !r || r.get() == se; });
}

void SceneEffectLodMgr::CheckScenceObjectLod() {
  const auto snapshot = mSceneEffectList;
  for (auto& r : snapshot)
    if (SceneObjectLod* se = r.get()) se->CheckScenceObjectLod();
  // Cleans the live list, not the snapshot, so components added during the pass stay.
  std::erase_if(mSceneEffectList, [](const engine::Ref<SceneObjectLod>& r) { return !r; });
}
