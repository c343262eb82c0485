/*
 * Checks how sound components turn animation events and enables into requests, and how the
 * callback slots and the message pool behave. Most tests install a recorder in one slot, build
 * objects, run a frame or toggle them, and compare the recorded text. The slots and the pool are
 * static, so each test relies on the base fixture having emptied them. The last test goes through
 * every slot with a callback that clears the slot it was called from.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/AnimatorSound.h"
#include "audio/AudioSettings.h"
#include "audio/EffectPlaySound.h"
#include "audio/EmptySound.h"
#include "audio_fixture.h"
#include "engine/core/animation.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace audiotest {
namespace {

using namespace engine;
using Requests = std::vector<std::string>;

class SoundCallbacksTest : public AudioFixture {
 protected:
  // Records "<name> from <object>".
  template <class Slot>
  void record() {
    // Fits the slots that pass a name and an object; the UI slot passes a name alone. The object
    // is dereferenced, so a request with a null object must not reach this recorder.
    Slot::RegCallback([this](const std::string& name, GameObject* go) {
      requests.push_back(name + " from " + go->name());
    });
  }
  static Animator* walker(GameObject* go) {
    auto* animator = go->addComponent<Animator>();
    // Both events come early enough to fire within the first frame. The second carries an empty
    // name, which shows whether a receiver filters names.
    animator->clips.push_back(
        {"walk", 1, false, {{0, "OnAnimator", "footstep"}, {0.01f, "OnAnimator", ""}}});
    return animator;
  }
  static bool warned(const LogCapture& log) {
    for (auto& line : log.lines())
      if (line.level != LogLevel::Info) return true;
    return false;
  }
  Requests requests;
};

TEST_F(SoundCallbacksTest, WithoutACallbackRequestsAreDroppedQuietly) {
  // Capturing starts before the objects exist, so a warning raised while they are being built
  // counts too.
  LogCapture log;
  auto* hero = GameObject::create("Hero");
  hero->addComponent<AnimatorSound>();
  walker(hero);
  auto* spark = GameObject::create("Spark");
  spark->addComponent<EffectPlaySound>()->eventName = "spark";
  e.runFrame();
  e.runFrame();
  EXPECT_FALSE(warned(log));
}

TEST_F(SoundCallbacksTest, AnAnimatorSoundSendsEveryNameWithItsObject) {
  record<AnimatorSoundCallback>();
  auto* hero = GameObject::create("Hero");
  hero->addComponent<AnimatorSound>()->setEnabled(false);  // events reach disabled receivers
  walker(hero);
  e.runFrame();
  // The empty name is passed on as it is. An effect differs: with an empty eventName it sends
  // nothing.
  EXPECT_EQ(requests, (Requests{"footstep from Hero", " from Hero"}));
}

TEST_F(SoundCallbacksTest, AnEmptySoundSilencesTheEventsWithoutAWarning) {
  record<AnimatorSoundCallback>();
  LogCapture log;
  auto* mute = GameObject::create("Mute");
  mute->addComponent<EmptySound>();
  walker(mute);
  auto* bare = GameObject::create("Bare");  // no receiver at all: a warning each
  walker(bare);
  e.runFrame();
  EXPECT_TRUE(requests.empty());
  // Two events in the clip and no receiver give two warnings. The object with EmptySound plays the
  // same clip and has none.
  EXPECT_EQ(log.count("AnimationEvent 'OnAnimator' on object 'Bare' has no receiver"), 2u);
  EXPECT_FALSE(log.contains("'Mute'"));
}

TEST_F(SoundCallbacksTest, AnEffectAsksForItsSoundOnEveryEnable) {
  record<EffectSoundCallback>();
  auto* spark = GameObject::create("Spark");
  // Inactive before the component is added, so adding it is not an enable and eventName is set
  // before the first one. Three rounds then give exactly three requests.
  spark->setActive(false);
  spark->addComponent<EffectPlaySound>()->eventName = "spark";
  auto* quiet = GameObject::create("Quiet");
  // Its eventName stays empty, so neither adding it nor the three toggles may add a request.
  auto* empty = quiet->addComponent<EffectPlaySound>();
  for (int i = 0; i < 3; ++i) {
    spark->setActive(true);
    spark->setActive(false);
    empty->setEnabled(false);
    empty->setEnabled(true);
  }
  EXPECT_EQ(requests, (Requests{"spark from Spark", "spark from Spark", "spark from Spark"}));
}

TEST_F(SoundCallbacksTest, ThePoolHandsBackWhatWasPushedWithItsValues) {
  auto m = OutputBusMessage::Pop();
  ASSERT_TRUE(m);
  m->maxCount = 4;
  m->discardNew = true;
  m->soundOutputBusType = SoundOutputBusType::Local_UltimateSkill;
  m->commonAudioClipName = "hit";
  OutputBusMessage::Push(m);
  OutputBusMessage::Push(m);        // already pooled: ignored
  OutputBusMessage::Push(nullptr);  // ignored
  EXPECT_EQ(OutputBusMessage::mPoolList.size(), 1u);
  // The pool hands the record back without resetting it, so whoever pops one must set each field
  // it depends on.
  auto again = OutputBusMessage::Pop();
  EXPECT_EQ(again, m);
  EXPECT_EQ(again->maxCount, 4);
  EXPECT_TRUE(again->discardNew);
  EXPECT_EQ(again->soundOutputBusType, SoundOutputBusType::Local_UltimateSkill);
  EXPECT_EQ(again->commonAudioClipName, "hit");
  auto fresh = OutputBusMessage::Pop();  // the pool is empty again: a new record, never m twice
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, m);
  EXPECT_EQ(static_cast<int>(SoundOutputBusType::Pet), 7);

  auto* settings = GameObject::create("Audio")->addComponent<AudioSettings>();
  // Stores a copy of the record, independent of the pointer that the pool handles.
  settings->OutputBusMessages.push_back(*again);
  EXPECT_EQ(settings->OutputBusMessages[0].commonAudioClipName, "hit");
}

TEST_F(SoundCallbacksTest, ACallbackMayClearItsOwnSlotWhileItRuns) {
  // Each callback owns text it reads after clearing its slot; without a copy of the slot it
  // would read freed memory.
  auto note = std::make_shared<Requests>();
  // 64 characters are more than the usual standard libraries keep inside a string object, so the
  // text lies on the heap and a read after its release can be caught by a memory checker.
  const std::string owned(64, 'x');
  struct Row {
    const char* slot;
    std::function<void()> install, fire;
  };
  const Row rows[] = {
      {"UI",
       [&] {
         // Both captures are held by value inside the closure. Once the slot is cleared, they live
         // on only in the copy being run, and the next line reads both.
         UISoundCallback::RegCallback([note, owned](const std::string&) {
           UISoundCallback::RegCallback(nullptr);
           note->push_back(owned);
         });
       },
       [] { UISoundCallback::PlaySound("a"); }},
      {"animator",
       [&] {
         AnimatorSoundCallback::RegCallback([note, owned](const std::string&, GameObject*) {
           AnimatorSoundCallback::RegCallback(nullptr);
           note->push_back(owned);
         });
       },
       [] { AnimatorSoundCallback::PlaySound("a", nullptr); }},
      {"effect",
       [&] {
         EffectSoundCallback::RegCallback([note, owned](const std::string&, GameObject*) {
           EffectSoundCallback::RegCallback(nullptr);
           note->push_back(owned);
         });
       },
       [] { EffectSoundCallback::PlaySound("a", nullptr); }},
      {"region enter",
       [&] {
         // One registration sets the enter and the exit callback together, so each region row
         // passes null for the one it does not use.
         RegionColliderCallback::RegCallback(
             [note, owned](uint32_t) {
               RegionColliderCallback::RegCallback(nullptr, nullptr);
               note->push_back(owned);
             },
             nullptr);
       },
       [] { RegionColliderCallback::OnRegionEnter(1); }},
      {"region exit",
       [&] {
         RegionColliderCallback::RegCallback(nullptr, [note, owned] {
           RegionColliderCallback::RegCallback(nullptr, nullptr);
           note->push_back(owned);
         });
       },
       [] { RegionColliderCallback::OnRegionExit(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot);
    // The rows share this list, so it has to be empty before each one.
    note->clear();
    row.install();
    row.fire();
    // A slot that was not really cleared would add a second entry and fail the comparison below.
    row.fire();  // the slot is empty now
    EXPECT_EQ(*note, Requests{owned});
  }
}

}  // namespace
}  // namespace audiotest
