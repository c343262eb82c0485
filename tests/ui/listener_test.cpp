/*
 * Checks small components that sit beside a UI element: a click listener, a sound player, a press
 * scaler, a table of sprites and a guard against repeated clicks. The listener tests send pointer
 * events to one button and collect what comes out: clicks through onClick, sounds through the
 * callback registered with UISoundCallback. That callback and the LogUtil settings are shared by
 * the whole process, so the tests that set them also put them back. Timing is driven by running
 * frames, not by waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/UISoundCallback.h"
#include "engine/core/log.h"
#include "engine/ui/tween.h"
#include "base/LogUtil.h"
#include "ui/ButtonContinuousClick.h"
#include "ui/UIButtonScale.h"
#include "ui/UIEvtListener.h"
#include "ui/UIPlaySound.h"
#include "ui/UISpriteIndex.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

// Frames of 0.05 s, so clicks can be placed between the 0.1 s debounce steps.
class ListenerTest : public UiFixture {
 protected:
  ListenerTest() {
    UISoundCallback::RegCallback([this](const std::string& n) { sounds.push_back(n); });
    button = graphicAt<Image>("Btn", root(), 0, 0, 200, 100);
    listener = UIEvtListener::Get(button->gameObject());
    listener->onClick = [this](GameObject* go) { clicked.push_back(go); };
  }
  // The registered callback captures this fixture, so it must be gone before the fixture is.
  ~ListenerTest() override { UISoundCallback::RegCallback(nullptr); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) e.runFrame();
  }
  // The button is centred on the root, so this point falls in its middle.
  void tap() { events().click(at(0, 0)); }

  std::vector<std::string> sounds;
  std::vector<GameObject*> clicked;
  Image* button;
  UIEvtListener* listener;
};

// Get is called a second time here, after the constructor: it must find the existing listener and
// not add another.
TEST_F(ListenerTest, GetReturnsTheOneListener) {
  EXPECT_EQ(UIEvtListener::Get(button->gameObject()), listener);
  EXPECT_EQ(button->gameObject()->getComponents<UIEvtListener>().size(), 1u);
}

TEST_F(ListenerTest, ClicksAreDebouncedByATenthOfASecond) {
  // Game time per frame is 1/30 s: frame 2 is at 0.067 s, inside the first 0.1 s.
  frames(2);
  tap();
  EXPECT_TRUE(clicked.empty());
  frames(2);  // 0.133 s: accepted
  tap();
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], button->gameObject());
  frames(2);  // 0.067 s after the accepted click: ignored
  tap();
  EXPECT_EQ(clicked.size(), 1u);
  frames(2);  // 0.133 s after it
  tap();
  EXPECT_EQ(clicked.size(), 2u);
}

// The sound component is added after the listener and still ends up in its sound field. With
// PointUpClick set, a tap reaches the sound and leaves onClick uncalled; with it cleared, onClick
// runs again.
TEST_F(ListenerTest, PointUpClickPlaysTheSoundButNeverCallsBack) {
  auto* sound = button->gameObject()->addComponent<UIPlaySound>();
  sound->audioName = "click";
  EXPECT_EQ(listener->sound.get(), sound);
  listener->PointUpClick = true;
  // Lets the debounce time pass, since an ignored tap would play no sound either.
  frames(4);
  tap();
  EXPECT_EQ(sounds, (std::vector<std::string>{"click"}));
  EXPECT_TRUE(clicked.empty());

  // With the click flag off the sound stays quiet too.
  listener->PointUpClick = false;
  sound->IsClickPlay = false;
  frames(4);
  tap();
  EXPECT_EQ(sounds.size(), 1u);
  EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(ListenerTest, PressScalesTheImageAndReleaseRestoresIt) {
  auto* scale = button->gameObject()->addComponent<UIButtonScale>();
  EXPECT_EQ(listener->bs.get(), scale);
  frames(1);
  events().pointerDown(at(0, 0));
  // The scale changes over several frames, so the tween needs time to finish before the exact
  // comparison.
  frames(10);
  EXPECT_EQ(button->transform()->localScale(), scale->pressed);
  events().pointerUp(at(0, 0));
  frames(10);
  EXPECT_EQ(button->transform()->localScale(), Vector3::one());
  scale->setEnabled(false);
  // A disabled scaler must ignore even a direct call, so the size stays at one.
  scale->OnPress();
  frames(10);
  EXPECT_EQ(button->transform()->localScale(), Vector3::one());
}

TEST_F(ListenerTest, DestroyedListenerDropsItsCallbacks) {
  button->gameObject()->addComponent<UIPlaySound>()->audioName = "click";
  destroyImmediate(listener);
  EXPECT_FALSE(listener->onClick);
  EXPECT_FALSE(listener->sound);
}

TEST(UIPlaySoundTest, PlaysOnEnableWhenAskedAndNothingWithoutCallback) {
  Engine e;
  std::vector<std::string> sounds;
  auto* go = GameObject::create("Panel");
  // The object is switched off first so that the name and the flag are in place before the
  // component is enabled for the first time.
  go->setActive(false);
  auto* s = go->addComponent<UIPlaySound>();
  s->audioName = "appear";
  s->IsEnablePlay = true;
  go->setActive(true);  // no callback registered: dropped silently
  UISoundCallback::RegCallback([&](const std::string& n) { sounds.push_back(n); });
  go->setActive(false);
  go->setActive(true);
  // With the name cleared, Play must not reach the callback, so the list keeps its single entry.
  s->audioName.clear();
  s->Play();
  // The callback refers to the local list and must not outlive it.
  UISoundCallback::RegCallback(nullptr);
  EXPECT_EQ(sounds, (std::vector<std::string>{"appear"}));
}

class SpriteIndexTest : public ::testing::Test {
 protected:
  SpriteIndexTest() {
    LogUtil::ResetForTests();
    LogUtil::mLogError = true;
    auto* go = GameObject::createWithTransform<RectTransform>("Icon");
    image = go->addComponent<Image>();
    image->setSprite(makeSprite("base"));
    index = go->addComponent<UISpriteIndex>();
    // Entry 4 is a null sprite and entries 2 and 5 share a name, which gives the name map one
    // empty and one repeated entry to report.
    for (const char* n : {"a", "b", "dup", "c", "", "dup"})
      index->mSprites.push_back(*n ? makeSprite(n) : nullptr);
  }
  ~SpriteIndexTest() override { LogUtil::ResetForTests(); }
  // Shows the override sprite if there is one, else the base sprite. The image must have one of
  // them, so the test that removes the base sprite looks at overrideSprite instead.
  std::string shown() const { return image->activeSprite()->name; }

  Engine e;
  Image* image;
  UISpriteIndex* index;
};

// The first lookup by name builds the map and logs the bad entries. The earlier of two equal names
// wins, so "dup" gives 2 and not 5.
TEST_F(SpriteIndexTest, NamesMapToTheFirstEntryAndBadEntriesAreLoggedOnce) {
  LogCapture log;
  index->mSprites[2]->name = "dup";
  index->SetSpriteName("dup");
  EXPECT_EQ(index->SpriteIndex(), 2);
  EXPECT_EQ(image->overrideSprite(), index->mSprites[2]);
  EXPECT_TRUE(log.contains("[Error]有空项，在4"));
  EXPECT_TRUE(log.contains("[Error]有重复项，在5 精灵图片名字是：dup"));
  EXPECT_EQ(log.lines().size(), 2u);
  index->SetSpriteName("c");
  EXPECT_EQ(shown(), "c");
  EXPECT_EQ(log.lines().size(), 2u);  // the map is built once

  index->SetSpriteName("missing");  // -1: back to the base sprite
  EXPECT_EQ(index->SpriteIndex(), -1);
  EXPECT_EQ(image->overrideSprite(), nullptr);
  EXPECT_EQ(shown(), "base");
}

// SpriteIndex holds the index last asked for and mLastSpriteIndex the one last applied. Asking for
// 6 in a table of six entries changes the first and leaves the second at 1.
TEST_F(SpriteIndexTest, IndexIsAppliedOnlyWhenItChangesAndTheImageHasASprite) {
  index->SetSpriteIndex(1);
  EXPECT_EQ(shown(), "b");
  image->setOverrideSprite(nullptr);  // someone else clears it
  index->SetSpriteIndex(1);           // already applied: nothing happens
  EXPECT_EQ(shown(), "base");
  index->SetSpriteIndex(6);  // beyond the table: stored, not applied
  EXPECT_EQ(index->SpriteIndex(), 6);
  EXPECT_EQ(index->mLastSpriteIndex, 1);

  image->setSprite(nullptr);
  // Entry 3 exists, but without a base sprite on the image it is not applied.
  index->SetSpriteIndex(3);
  EXPECT_EQ(index->mLastSpriteIndex, 1);
  EXPECT_EQ(image->overrideSprite(), nullptr);

  image->setSprite(makeSprite("base"));
  index->SetSpriteIndex(-5);  // no such entry: shows the base sprite
  EXPECT_EQ(shown(), "base");
  index->SetSpriteIndex(0);
  // Destroying the component must also take its override off the image, which entry 0 has just
  // set.
  destroyImmediate(index);
  EXPECT_EQ(image->overrideSprite(), nullptr);
}

// The click at 10.0 disables the button until more than 0.5 s have passed. At 10.5 the difference
// is exactly 0.5, so it is still off; 10.75 brings it back. Steps of 0.25 add up without rounding,
// which keeps that boundary exact.
TEST(ButtonContinuousClickTest, ButtonComesBackAfterTheGuardTime) {
  EngineOptions o;
  o.virtualStep = 0.25;  // exact binary steps of real time
  Engine e(o);
  auto* go = GameObject::createWithTransform<RectTransform>("Btn");
  auto* button = go->addComponent<Button>();
  auto* guard = go->addComponent<ButtonContinuousClick>();
  int clicks = 0;
  button->onClick.addListener([&] { ++clicks; });
  for (int i = 0; i < 40; ++i) e.runFrame();  // real time 10.0
  button->onClick.invoke();
  EXPECT_FALSE(button->interactable());
  e.runFrame();  // 10.25
  e.runFrame();  // 10.5: not yet more than 0.5 s
  EXPECT_FALSE(button->interactable());
  e.runFrame();  // 10.75
  EXPECT_TRUE(button->interactable());

  guard->setEnabled(false);  // unsubscribed: clicks no longer disable it
  button->onClick.invoke();
  EXPECT_TRUE(button->interactable());
  // The test's own listener heard both clicks, so the guard disables the button without holding
  // back the event.
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace uitest
