/*
 * Plays a scripted scene that exercises the region, animator sound and effect sound callbacks and
 * the decoration's detail levels, printing what happens. The scene function registers the
 * callbacks, builds the objects and hands them to a driver component. The driver's coroutine then
 * walks the hero through the regions, blinks the spark, steps through the quality settings and
 * quits. On destruction the driver clears the callback slots and puts the stored quality back.
 */
#include "player/demos/callbacks_demo.h"

#include <string>

#include "audio/AnimatorSound.h"
#include "audio/AnimatorSoundCallback.h"
#include "audio/EffectPlaySound.h"
#include "audio/EffectSoundCallback.h"
#include "audio/RegionCollider.h"
#include "audio/RegionColliderCallback.h"
#include "engine/core/animation.h"
#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/physics.h"
#include "engine/io/prefs.h"
#include "engine/core/scene_manager.h"
#include "engine/core/task.h"
#include "player/layers.h"
#include "quality/SceneEffectLodMgr.h"
#include "quality/SceneObjectLod.h"
#include "base/PrefsUtil.h"

namespace player {

namespace {

void print(const std::string& line) {
  engine::Log::writeLine(line);
}

class CallbacksDemoDriver : public engine::Component {
 public:
  // Filled by the scene function and needed before start() runs: with a null hero, Run would skip
  // the walk. Run tests them again before use, since an object can be gone after a wait.
  engine::Ref<engine::GameObject> hero, spark;
  engine::Ref<engine::GameObject> high, mid, low;

 protected:
  void start() override { startCoroutine(Run()); }
  void onDestroy() override {
    // The slots outlive scenes; the demo's callbacks end with it.
    RegionColliderCallback::RegCallback(nullptr, nullptr);
    AnimatorSoundCallback::RegCallback(nullptr);
    EffectSoundCallback::RegCallback(nullptr);
    restoreQuality();
  }

 private:
  engine::Task Run() {
    // Through "12", "7" and "lake" at 9 m/s, five steps a second.
    const float speed = 9, end = 22;
    // From x = -5 to 22 is 27 units, about 3 seconds at 9 a second. Moving by delta time keeps
    // that length at any frame rate.
    while (hero && hero->transform()->position().x < end) {
      engine::Vector3 p = hero->transform()->position();
      p.x += speed * static_cast<float>(engine::time().deltaTime);
      hero->transform()->setPosition(p);
      co_await engine::WaitForNextFrame{};
    }
    if (hero) hero->getComponent<engine::Animator>()->setEnabled(false);

    // Two activations, each held for 0.2 seconds, with 0.1 seconds off after each.
    for (int i = 0; i < 2; ++i) {
      if (spark) spark->setActive(true);
      co_await engine::WaitForSeconds{0.2};
      if (spark) spark->setActive(false);
      co_await engine::WaitForSeconds{0.1};
    }

    for (int quality : {2, 0, 1}) {
      // Stored before the check, which takes no quality argument.
      PrefsUtil::SetInt("GameQuality", quality);
      SceneEffectLodMgr::Instance()->CheckScenceObjectLod();
      std::string shown;
      // Reads each layer's own active flag, not its parents' state, and joins the names with
      // commas.
      for (auto* layer : {high.get(), mid.get(), low.get()})
        if (layer && layer->activeSelf()) shown += (shown.empty() ? "" : ", ") + layer->name();
      print("quality " + std::to_string(quality) +
            ": decoration shown: " + (shown.empty() ? "none" : shown));
      co_await engine::WaitForNextFrame{};
    }
    // Restores before quitting; the later call from onDestroy then does nothing. If the scene is
    // destroyed midway, the onDestroy call does the work instead.
    restoreQuality();
    print("callbacks demo finished");
    engine::app().quit();
  }

  // The demo plays with the stored choice; the player's own stays as it was.
  void restoreQuality() {
    if (restored_) return;
    restored_ = true;
    // A negative value stands for no stored choice, so the key is removed instead of leaving -1
    // behind.
    if (storedQuality_ < 0)
      engine::Prefs::deleteKey("GameQuality");
    else
      PrefsUtil::SetInt("GameQuality", storedQuality_);
  }

  // Read when the component is constructed, before Run overwrites the key.
  int storedQuality_ = PrefsUtil::GetInt("GameQuality", -1);
  bool restored_ = false;
};

engine::GameObject* region(const std::string& name, float x) {
  auto* go = engine::GameObject::create(name);
  go->setLayer(kRegionLayer);
  go->transform()->setPosition({x, 0, 0});
  go->addComponent<RegionCollider>();
  return go;
}

}  // namespace

void registerCallbacksDemoScene(engine::SceneManager& scenes) {
  scenes.registerScene("CallbacksDemo", [] {
    // Registered before any object is created, so that events raised while the scene is being
    // built already have a receiver.
    RegionColliderCallback::RegCallback(
        [](uint32_t index) { print("region enter " + std::to_string(index)); },
        [] { print("region exit"); });
    auto sound = [](const char* kind) {
      // Captures only the pointer, which is enough because the kinds passed below are string
      // literals and live as long as the program. A null object is printed as "nothing".
      return [kind](const std::string& name, engine::GameObject* go) {
        print(std::string(kind) + " sound " + name + " from " + (go ? go->name() : "nothing"));
      };
    };
    AnimatorSoundCallback::RegCallback(sound("animator"));
    EffectSoundCallback::RegCallback(sound("effect"));

    auto* driverGo = engine::GameObject::create("CallbacksDemo");
    auto* driver = driverGo->addComponent<CallbacksDemoDriver>();

    region("12", 0);
    region("7", 8);
    region("lake", 16);

    auto* hero = engine::GameObject::create("Hero");
    hero->setLayer(kCharacterLayer);
    hero->transform()->setPosition({-5, 1, 0});
    hero->addComponent<engine::CapsuleCollider>();
    hero->addComponent<AnimatorSound>();
    auto* animator = hero->addComponent<engine::Animator>();
    // Two footstep events 0.2 seconds apart in a clip of 0.4 seconds make the five steps a second.
    animator->clips.push_back(
        {"walk", 0.4f, true, {{0, "OnAnimator", "footstep"}, {0.2f, "OnAnimator", "footstep"}}});
    animator->play("walk");
    driver->hero = hero;

    auto* spark = engine::GameObject::create("Spark");
    // Switched off before the sound component is added, so the first activation is the one in Run,
    // with eventName already set.
    spark->setActive(false);
    spark->addComponent<EffectPlaySound>()->eventName = "spark";
    driver->spark = spark;

    // The decoration's layers, set before its detail-level component wakes, as a scene's are.
    auto* decoration = engine::GameObject::create("Decoration");
    decoration->setActive(false);
    auto layer = [decoration](const char* name) {
      auto* go = engine::GameObject::create(name, decoration->transform());
      go->setLayer(kDecorationLayer);
      return go;
    };
    driver->high = layer("high");
    driver->mid = layer("mid");
    driver->low = layer("low");
    auto* lod = decoration->addComponent<SceneObjectLod>();
    lod->HighObject = {driver->high};
    lod->MidObject = {driver->mid};
    lod->LowObject = {driver->low};
    decoration->setActive(true);
  });
}

}  // namespace player
