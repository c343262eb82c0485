// The quality manager outlives the update scene: the game's logic switches quality in "Main".
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/scene_manager.h"
#include "quality/QualityMgr.h"
#include "update/Updater.h"

namespace {

using namespace engine;

TEST(UpdaterQuality, TheQualityManagerStaysWhenTheUpdateSceneGoes) {
  Engine e;
  e.scenes().registerScene("Update", [] {});
  e.scenes().registerScene("Main", [] {});
  ASSERT_TRUE(e.scenes().loadSceneImmediately("Update"));
  GameObject* host = GameObject::create("Updater");
  host->addComponent<Updater>();
  QualityMgr* quality = QualityMgr::Instance();
  ASSERT_NE(quality, nullptr);
  EXPECT_EQ(host->getComponent<QualityMgr>(), nullptr) << "on an object of its own";
  quality->LoadJson(R"({"Quality": [{"Quality": "High", "QualityType": 2}]})");

  ASSERT_TRUE(e.scenes().loadSceneImmediately("Main"));
  e.runFrame();
  ASSERT_EQ(QualityMgr::Instance(), quality);
  EXPECT_NE(quality->GetQualityInfo(2), nullptr) << "with the configuration it read";

  // An update scene run again (after a repair) finds it and makes no second one.
  ASSERT_TRUE(e.scenes().loadSceneImmediately("Update"));
  GameObject::create("Updater")->addComponent<Updater>();
  EXPECT_EQ(QualityMgr::Instance(), quality);
}

}  // namespace
