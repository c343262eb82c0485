/*
 * Marks a scene object as persistent and offers a one-second wait.
 */
#include "startup/TaskRunnerMgr.h"

#include "engine/core/game_object.h"

void DontDestroyUtil::awake() {
  engine::dontDestroyOnLoad(gameObject());
}

engine::Task ToUpdateDrive::Delay2Update() {
  co_await engine::WaitForSeconds{1};
}
