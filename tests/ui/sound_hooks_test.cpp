/*
 * Checks which sound names the dropdown, slider and toggle components ask for, and when. The
 * fixture registers a callback that collects every name passed to UISoundCallback, and the tests
 * then click controls or change their values and compare the list. The callback is one static
 * slot, so it has to be cleared before whatever it captures goes away.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/UISoundCallback.h"
#include "ui/DropdownSound.h"
#include "ui/SliderSound.h"
#include "ui/ToggleSound.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

using Sounds = std::vector<std::string>;

class SoundHooksTest : public UiFixture {
 protected:
  SoundHooksTest() {
    UISoundCallback::RegCallback([this](const std::string& n) { sounds.push_back(n); });
  }
  // The callback holds this, so it must not stay registered once the fixture is gone.
  ~SoundHooksTest() override { UISoundCallback::RegCallback(nullptr); }
  GameObject* control(const std::string& name) {
    return graphicAt<Image>(name, root(), 0, 0, 300, 80)->gameObject();
  }
  Sounds sounds;
};

TEST_F(SoundHooksTest, DropdownOpenedTwicePlaysTheOpenSoundOnce) {
  auto* go = control("Dropdown");
  auto* dd = go->addComponent<Dropdown>();
  dd->addOptions({"a", "b"});
  auto* ds = go->addComponent<DropdownSound>();
  ds->openAudioName = "open";
  ds->chooseAudioName = "choose";
  ds->closeAudioName = "close";

  events().click(at(0, 0));
  events().click(at(0, 0));
  // The second click finds isOpen still set and stays silent; closing clears the flag, so the
  // click after choose() sounds again.
  EXPECT_EQ(sounds, (Sounds{"open"}));
  dd->choose(1);  // the value changes, then the list closes and the dropdown is selected
  EXPECT_EQ(sounds, (Sounds{"open", "choose", "close"}));
  EXPECT_TRUE(ds->valueChanged);
  EXPECT_FALSE(ds->isOpen);
  events().click(at(0, 0));
  EXPECT_EQ(sounds.back(), "open");

  // Destroying the component must take its listener off the dropdown, which lives on and would
  // otherwise call into a destroyed object.
  destroyImmediate(ds);
  EXPECT_EQ(dd->onValueChanged.listenerCount(), 0u);
}

TEST_F(SoundHooksTest, SliderPlaysDirectionOfChangeAndRelease) {
  auto* go = control("Slider");
  auto* slider = go->addComponent<Slider>();
  auto* ss = go->addComponent<SliderSound>();
  ss->incAudioName = "inc";
  ss->decAudioName = "dec";
  ss->upAudioName = "up";
  // Invoked directly because setValue raises no event for an unchanged value, so this case could
  // not be reached through it.
  slider->onValueChanged.invoke(0);  // the same value as currentValue: nothing
  slider->setValue(0.6f);
  slider->setValue(0.2f);
  EXPECT_EQ(sounds, (Sounds{"inc", "dec"}));
  EXPECT_FLOAT_EQ(ss->currentValue, 0.2f);
  events().click(at(0, 0));
  EXPECT_EQ(sounds.back(), "up");
}

TEST_F(SoundHooksTest, ToggleSilencesExactlyOneChange) {
  auto* go = control("Toggle");
  auto* toggle = go->addComponent<Toggle>();
  auto* ts = go->addComponent<ToggleSound>();
  ts->toggleAudioName = "on";
  ts->untoggleAudioName = "off";
  // Silences the next change only and then lifts itself. The toggle starts on, so three clicks
  // give off, on, off, and the first is not heard.
  ts->SetPlaySound(false);
  events().click(at(0, 0));  // off, silent
  events().click(at(0, 0));  // on
  events().click(at(0, 0));  // off
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(sounds, (Sounds{"on", "off"}));
}

TEST(SoundCallback, NothingHappensWithoutACallback) {
  UISoundCallback::RegCallback(nullptr);
  UISoundCallback::PlaySound("boom");
  std::vector<std::string> got;
  UISoundCallback::RegCallback([&](const std::string& n) { got.push_back("1:" + n); });
  // A second registration replaces the first, so only this one is called.
  UISoundCallback::RegCallback([&](const std::string& n) { got.push_back("2:" + n); });
  UISoundCallback::PlaySound("boom");
  // Cleared before got goes out of scope, since the callback refers to it.
  UISoundCallback::RegCallback(nullptr);
  EXPECT_EQ(got, (std::vector<std::string>{"2:boom"}));
}

}  // namespace
}  // namespace uitest
