/*
 * Tests the frame-rate meter and the JSON text of the launch event. The meter tests step an engine
 * whose frames last a fixed virtual time, so measured rates can be compared as numbers. The FPS
 * switch is static state in GlobalUtil, which is why the fixture resets it on both sides of a
 * test. The event tests need no engine: they call static functions and compare the strings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "startup/FpsMgr.h"
#include "base/GlobalUtil.h"
#include "startup/LaunchDataCollectUtil.h"

namespace {

class FpsMgrTest : public testing::Test {
 protected:
  void SetUp() override { GlobalUtil::ResetForTests(); }
  void TearDown() override { GlobalUtil::ResetForTests(); }

  // A meter on an object whose first child is the label.
  FpsMgr* createMeter() {
    auto* go = engine::GameObject::create("Fps");
    labelObject = engine::GameObject::create("Label", go->transform());
    // A second child makes the label check fail if the meter took the last child instead of the
    // first.
    engine::GameObject::create("Other", go->transform());
    return go->addComponent<FpsMgr>();
  }
  // As a member it is built before SetUp and destroyed after TearDown, so both resets run while
  // the engine exists.
  engine::Engine engine;  // 30 frames per virtual second
  engine::GameObject* labelObject = nullptr;
};

}  // namespace

TEST_F(FpsMgrTest, HiddenLabelStillMeasuresOncePerInterval) {
  FpsMgr* meter = createMeter();
  EXPECT_EQ(FpsMgr::Instance(), nullptr);  // set before its first frame, not at creation
  engine.runFrame();
  EXPECT_EQ(FpsMgr::Instance(), meter);
  EXPECT_EQ(meter->label.get(), labelObject);
  EXPECT_FALSE(labelObject->activeSelf());
  EXPECT_FLOAT_EQ(meter->mFPS, 30);
  EXPECT_EQ(meter->labelText, "");

  // The first measurement comes in the first frame more than a second after the start.
  for (int i = 0; i < 28; ++i) engine.runFrame();
  EXPECT_FLOAT_EQ(meter->mFPS, 30);
  EXPECT_EQ(meter->labelText, "");
  // 29 frames make about 0.97 virtual seconds, too short for a measurement; five more make 34
  // frames, about 1.13 seconds, which crosses the mark.
  for (int i = 0; i < 5; ++i) engine.runFrame();
  EXPECT_NE(meter->labelText, "");
  // Later intervals count exactly their own frames.
  for (int i = 0; i < 40; ++i) engine.runFrame();
  EXPECT_NEAR(meter->mFPS, 30, 0.01);
  // The text is cut to two decimals, not rounded, so a rate a hair under 30 gives "29.99".
  EXPECT_TRUE(meter->labelText == "30" || meter->labelText == "29.99") << meter->labelText;
  EXPECT_FALSE(labelObject->activeSelf());
}

TEST_F(FpsMgrTest, FpsSwitchShowsAndHidesTheLabel) {
  GlobalUtil::SetFps(true);  // configuration read before the meter exists
  createMeter();
  engine.runFrame();
  EXPECT_TRUE(labelObject->activeSelf());
  GlobalUtil::SetFps(false);
  // No frame runs between the switch and this check, so the switch itself must reach the label;
  // waiting for the meter's next frame would fail here.
  EXPECT_FALSE(labelObject->activeSelf());
  GlobalUtil::SetFps(true);
  EXPECT_TRUE(labelObject->activeSelf());
}

TEST(FpsMgrRate, LabelTextIsTheFlooredRate) {
  GlobalUtil::ResetForTests();
  engine::EngineOptions o;
  // At 59.876 frames per second flooring gives 59.87 where rounding would give 59.88, so the step
  // tells the two apart.
  o.virtualStep = 1.0 / 59.876;
  engine::Engine e(o);
  auto* go = engine::GameObject::create("Fps");
  engine::GameObject::create("Label", go->transform());
  FpsMgr* meter = go->addComponent<FpsMgr>();
  // 130 frames last about 2.17 seconds, enough for a second interval to end, near frame 120.
  for (int i = 0; i < 130; ++i) e.runFrame();  // past the first, biased interval
  EXPECT_EQ(meter->labelText, "59.87");
  GlobalUtil::ResetForTests();
}

TEST_F(FpsMgrTest, MeterWithoutChildHasNoLabel) {
  auto* go = engine::GameObject::create("Fps");
  FpsMgr* meter = go->addComponent<FpsMgr>();
  GlobalUtil::SetFps(true);
  engine.runFrame();
  EXPECT_EQ(meter->label.get(), nullptr);
  meter->ShowFps(false);  // nothing to show or hide, and no crash
}

TEST(LaunchEvent, DataIsOneLineOfStringsInOrderWithPlainUtf8) {
  std::string data = LaunchDataCollectUtil::EventData3001();
  EXPECT_EQ(data, std::string("{\"openid\":\"\",\"account\":\"\",\"charid\":\"\",\"zoneid\":\"\","
                              "\"level\":\"0\",\"eventid\":\"3001\",\"eventname\":\"") +
                      LaunchDataCollectUtil::kEventName3001 + "\"}");
  EXPECT_EQ(data.find("\\u"), std::string::npos);
  auto parsed = nlohmann::json::parse(data);
  EXPECT_TRUE(parsed["level"].is_string());
  EXPECT_TRUE(parsed["eventid"].is_string());
  EXPECT_EQ(parsed["eventname"], LaunchDataCollectUtil::kEventName3001);
}

TEST(LaunchEvent, UnescapeKeepsTheJsonWellFormed) {
  struct Case {
    std::string in, out;
    bool json;  // the result must still parse
  };
  const Case cases[] = {
      {R"({"a":"\u6e38\u620f"})", "{\"a\":\"游戏\"}", true},
      {R"({"a":"\ud83d\ude00"})", "{\"a\":\"\xF0\x9F\x98\x80\"}", true},
      {R"({"a":"q\"b\\c\n\u0001"})", R"({"a":"q\"b\\c\n\u0001"})", true},
      {R"({"a":"\\u0041"})", R"({"a":"\\u0041"})", true},
      {R"({"a":"\u00e9x"})", "{\"a\":\"\xC3\xA9x\"}", true},
      {R"({"a":"\ud83d"})", R"({"a":"\ud83d"})", false},  // a lone surrogate stays escaped
  };
  for (const auto& c : cases) {
    std::string got = LaunchDataCollectUtil::UnescapeUnicode(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    if (c.json) {
      EXPECT_TRUE(nlohmann::json::accept(got)) << got;
    }
  }
}
