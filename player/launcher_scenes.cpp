#include "player/launcher_scenes.h"

#include "engine/core/game_object.h"
#include "hotfix/HotfixDrive.h"
#include "hotfix/HotfixInit.h"
#include "player/showcase_ground.h"
#include "player/showcase_templates.h"
#include "player/update_scene_ui.h"
#include "startup/FpsMgr.h"
#include "update/Updater.h"

namespace player {

void registerLauncherScenes(engine::SceneManager& scenes) {
  ShowcaseGround::RegisterBinding();
  scenes.registerScene("Update", [] {
    UpdateSceneUI ui = buildUpdateSceneUI();
    ui.fps->addComponent<FpsMgr>();
    // Scene data first, then the controller: its creation step uses them.
    engine::GameObject* host = ui.updater;
    host->setActive(false);
    auto* updater = host->addComponent<Updater>();
    updater->mInitBGImage = ui.background;
    updater->mCanvasMatch = ui.canvasMatch;
    updater->mReleaseBudgetMs = 4;  // release as many records as 4 ms of a frame allow
    host->setActive(true);
  });
  scenes.registerScene("Main", [] {
    registerShowcaseTemplates();
    engine::GameObject::create("HotfixDrive")->addComponent<HotfixDrive>();
    engine::GameObject::create("HotfixInit")->addComponent<HotfixInit>();
  });
}

}  // namespace player
