#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/io/prefs.h"
#include "quality/EffectLOD.h"
#include "quality/SceneEffectLodMgr.h"
#include "quality/SceneObjectLod.h"
#include "quality/VFXEffectLODData.h"
#include "base/PrefsUtil.h"

using namespace engine;

namespace {

using Layer = std::vector<Ref<GameObject>>;

class DetailLevelsTest : public ::testing::Test {
 protected:
  DetailLevelsTest() { reset(); }
  ~DetailLevelsTest() override { reset(); }
  static void reset() {
    Prefs::deleteAll();
    SceneEffectLodMgr::Instance()->mSceneEffectList.clear();
  }
  static GameObject* object(const std::string& name, bool active, Transform* parent = nullptr) {
    auto* go = GameObject::create(name, parent);
    go->setActive(active);
    return go;
  }
  // As a scene loads it: the arrays are set before the component wakes.
  static SceneObjectLod* lod(const std::string& name, Layer high, Layer mid, Layer low,
                             Transform* parent = nullptr) {
    auto* go = GameObject::create(name, parent);
    go->setActive(false);
    auto* c = go->addComponent<SceneObjectLod>();
    c->HighObject = std::move(high);
    c->MidObject = std::move(mid);
    c->LowObject = std::move(low);
    go->setActive(true);
    return c;
  }
  static std::vector<SceneObjectLod*> listed() {
    std::vector<SceneObjectLod*> out;
    for (auto& r : SceneEffectLodMgr::Instance()->mSceneEffectList) out.push_back(r.get());
    return out;
  }
  Engine e;
};

TEST_F(DetailLevelsTest, TheStoredQualityShowsTheLayersCumulatively) {
  struct Row {
    int quality;  // -1: nothing stored
    bool high, mid, low;
  };
  // Saved with the high layer hidden, the mid layer shown and the low layer hidden.
  const Row rows[] = {
      {-1, false, true, false}, {0, false, false, true}, {1, false, true, true},
      {2, true, true, true},    {7, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quality);
    reset();
    if (row.quality >= 0) PrefsUtil::SetInt("GameQuality", row.quality);
    auto* high = object("H", false);
    auto* mid = object("M", true);
    auto* low = object("L", false);
    auto* full = lod("Full", {nullptr, high}, {mid}, {low});
    // No mid array: the other two are still switched.
    auto* high2 = object("H2", false);
    auto* low2 = object("L2", false);
    auto* partial = lod("Partial", {high2}, {}, {low2});
    for (auto* go : {high, high2}) EXPECT_EQ(go->activeSelf(), row.high);
    EXPECT_EQ(mid->activeSelf(), row.mid);
    for (auto* go : {low, low2}) EXPECT_EQ(go->activeSelf(), row.low);
    EXPECT_EQ(listed(), (std::vector<SceneObjectLod*>{full, partial}));
    for (auto* go : {high, mid, low, high2, low2, full->gameObject(), partial->gameObject()})
      destroyImmediate(go);
    EXPECT_TRUE(listed().empty());
  }
}

TEST_F(DetailLevelsTest, TheManagerReappliesAChangeAndSkipsTheDestroyed) {
  PrefsUtil::SetInt("GameQuality", 2);
  std::vector<GameObject*> highs, mids, lows;
  std::vector<SceneObjectLod*> lods;
  for (int i = 0; i < 3; ++i) {
    highs.push_back(object("H" + std::to_string(i), false));
    mids.push_back(object("M" + std::to_string(i), false));
    lows.push_back(object("L" + std::to_string(i), false));
    lods.push_back(lod("Lod" + std::to_string(i), {highs[i]}, {mids[i]}, {lows[i]}));
  }
  destroyImmediate(lods[1]);
  PrefsUtil::SetInt("GameQuality", 0);
  SceneEffectLodMgr::Instance()->CheckScenceObjectLod();
  for (int i : {0, 2}) {
    EXPECT_FALSE(highs[i]->activeSelf());
    EXPECT_FALSE(mids[i]->activeSelf());
    EXPECT_TRUE(lows[i]->activeSelf());
  }
  EXPECT_TRUE(highs[1]->activeSelf());  // its component is gone: left as it was
  EXPECT_TRUE(mids[1]->activeSelf());
  EXPECT_EQ(listed(), (std::vector<SceneObjectLod*>{lods[0], lods[2]}));
}

// Destroys a component when its object is switched on.
struct DestroyOnEnable : Component {
  Ref<Component> victim;
  void onEnable() override {
    if (victim) destroyImmediate(victim.get());
  }
};

TEST_F(DetailLevelsTest, APassSurvivesComponentsCreatedAndDestroyedByTheLayersItSwitches) {
  PrefsUtil::SetInt("GameQuality", 0);
  auto* high = object("High", false);
  auto* outer = lod("Outer", {high}, {}, {});
  auto* victimLayer = object("VictimHigh", false);
  auto* victim = lod("Victim", {victimLayer}, {}, {});
  // Inside the high layer: a detail-level component of its own, and a component that destroys
  // the victim, both woken only when the pass shows the layer.
  auto* nestedLayer = object("NestedHigh", false);
  auto* nestedGo = GameObject::create("Nested", high->transform());
  auto* nested = nestedGo->addComponent<SceneObjectLod>();
  nested->HighObject = {nestedLayer};
  high->addComponent<DestroyOnEnable>()->victim = victim;
  EXPECT_EQ(listed(), (std::vector<SceneObjectLod*>{outer, victim}));

  PrefsUtil::SetInt("GameQuality", 2);
  SceneEffectLodMgr::Instance()->CheckScenceObjectLod();
  EXPECT_TRUE(high->activeSelf());
  EXPECT_TRUE(nestedLayer->activeSelf());   // applied as it was created
  EXPECT_FALSE(victimLayer->activeSelf());  // destroyed before its turn: skipped
  EXPECT_EQ(listed(), (std::vector<SceneObjectLod*>{outer, nested}));

  PrefsUtil::SetInt("GameQuality", 1);
  SceneEffectLodMgr::Instance()->CheckScenceObjectLod();
  EXPECT_FALSE(high->activeSelf());
  EXPECT_FALSE(nestedLayer->activeSelf());  // the nested one is registered like any other
}

TEST_F(DetailLevelsTest, TheManagerListsEachComponentOnce) {
  auto* a = lod("A", {}, {}, {});
  auto* mgr = SceneEffectLodMgr::Instance();
  EXPECT_EQ(mgr, SceneEffectLodMgr::Instance());
  mgr->Add(a);
  mgr->Add(nullptr);
  EXPECT_EQ(listed(), std::vector<SceneObjectLod*>{a});
  mgr->Remove(a);
  mgr->Remove(a);
  EXPECT_TRUE(listed().empty());
  mgr->CheckScenceObjectLod();  // an empty pass
}

TEST_F(DetailLevelsTest, EffectDataHoldersStartEmptyAndLetGo) {
  EXPECT_TRUE(VFXEffectLODData{}.EffectPathList.empty());
  auto* go = GameObject::create("Effect");
  auto* leaves = go->addComponent<EffectLOD>();
  leaves->LowLevelLeaves = {go};
  leaves->HighLevelLeaves = {go, go};
  destroyImmediate(leaves);
  EXPECT_TRUE(leaves->LowLevelLeaves.empty());  // memory is released at the end of the frame
  EXPECT_TRUE(leaves->HighLevelLeaves.empty());
}

}  // namespace
