#include "hotfix/HotfixDrive.h"

#include "engine/core/game_object.h"
#include "hotfix/HotfixMgr.h"

void HotfixDrive::awake() {
  engine::dontDestroyOnLoad(gameObject());
}

void HotfixDrive::update() {
  HotfixMgr::Instance().OnUpdate();
}

void HotfixDrive::lateUpdate() {
  HotfixMgr::Instance().OnLateUpdate();
}

void HotfixDrive::onApplicationPause(bool paused) {
  HotfixMgr::Instance().OnApplicationPause(paused);
}

void HotfixDrive::onApplicationQuit() {
  HotfixMgr::Instance().OnApplicationQuit();
}
