/*
 * Runs HotfixMgr::Init on awake; repeated calls there do nothing.
 */
#include "hotfix/HotfixInit.h"

#include "hotfix/HotfixMgr.h"

void HotfixInit::awake() {
  HotfixMgr::Instance().Init();
}
