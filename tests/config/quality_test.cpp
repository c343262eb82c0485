/*
 * Checks how QualityMgr reads the quality file, sorts the device into a tier and applies the
 * result as resolution, notch offset, frame rate and effect switches. Most tests describe a
 * device, start an engine for it, pass JSON to LoadJson and call one step; others run a full
 * Attempt. The steps are linked through stored preferences: "GameDefaultQuality" holds the
 * detected tier and "GameQuality" the choice in force. The device must be described before
 * StartEngine, which hands it to the engine, and preferences after ResetState, which deletes them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ConnectCode.h"
#include "base/PrefsUtil.h"
#include "config_fixture.h"
#include "engine/core/log.h"
#include "engine/core/render_settings.h"

using namespace configtest;

namespace {

class QualityTest : public ConfigFixture {
 protected:
  // An engine for an Android device with this screen, processor and memory.
  void Device(int width, int height, int mhz = 2400, int mb = 6000,
              const std::string& model = "Kestrel K20") {
    device.screenWidth = width;
    device.screenHeight = height;
    // The safe area covers the whole screen, so there is no inset unless a test narrows it after
    // this call.
    device.safeArea = {0, 0, static_cast<float>(width), static_cast<float>(height)};
    device.processorFrequency = mhz;
    device.systemMemorySize = mb;
    device.deviceModel = model;
  }
};

}  // namespace

TEST_F(QualityTest, NumbersMayBeStrings) {
  StartEngine();
  quality_->LoadJson(R"({
    "Quality": [{"Quality": "Mid", "QualityType": "1", "Anti_Aliasing": "1", "Bloom": "1",
                 "ToneMapping": "0", "Vignette": "1", "IONum": "12"}],
    "HighScreenHeight": "2000", "HighCPUFre": "2700", "HighSystemMemory": 7000,
    "MidScreenHeight": "1700", "MidCPUFre": "2300", "MidSystemMemory": "4000",
    "LowScreenHeight": "1280", "LowCPUFre": "2000", "LowSystemMemory": "2500",
    "low_device_frequency": "1500", "low_device_memory": "2000", "low_device_screen_height": "1200",
    "Notch": [{"DeviceName": "K20", "NotchHeight": "80"}],
    "Device": [{"DeviceName": "Kestrel", "QualityType": "0"}],
    "LowDeviceQuit": [{"DeviceName": "Old Phone"}]})");
  const QualityInfo* mid = quality_->GetQualityInfo(1);
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->mQualityName, "Mid");
  EXPECT_EQ(mid->mAnti_Aliasing, 1);
  EXPECT_EQ(mid->mBloom, 1);
  EXPECT_EQ(mid->mTonemapping, 0);
  EXPECT_EQ(mid->mVignette, 1);
  EXPECT_EQ(mid->mIONum, 12);
  // The file has an entry for type 1 alone; asking for another type gives null, not a nearby
  // entry.
  EXPECT_EQ(quality_->GetQualityInfo(0), nullptr);
  // The order here must match the expected numbers below: height, frequency and memory for high,
  // mid and low in turn.
  const int fields[] = {quality_->mHighScreenHeight, quality_->mHighCPUFre, quality_->mHighMemory,
                        quality_->mMidScreenHeight,  quality_->mMidCPUFre,  quality_->mMidMemory,
                        quality_->mLowScreenHeight,  quality_->mLowCPUFre,  quality_->mLowMemory};
  EXPECT_EQ(std::vector<int>(std::begin(fields), std::end(fields)),
            (std::vector<int>{2000, 2700, 7000, 1700, 2300, 4000, 1280, 2000, 2500}));
  EXPECT_EQ(GlobalUtil::LowDeviceFrequency(), 1500);
  EXPECT_EQ(GlobalUtil::LowDeviceMemory(), 2000);
  EXPECT_EQ(GlobalUtil::LowDeviceScreenHeight(), 1200);
  using Named = std::vector<std::pair<std::string, int32_t>>;
  // The device lists are ordered pairs, not a map. The order matters, since the first fragment
  // that matches a model decides.
  EXPECT_EQ(quality_->DeviceNotchDic(), (Named{{"K20", 80}}));
  EXPECT_EQ(quality_->DeviceDic(), (Named{{"Kestrel", 0}}));
  EXPECT_EQ(quality_->DeviceQuitList(), (std::vector<std::string>{"Old Phone"}));
}

TEST_F(QualityTest, DuplicatesAndIncompleteItemsAreIgnored) {
  StartEngine();
  // Needed before LoadJson, because the "[Error]" lines checked below depend on this flag.
  LogUtil::mLogError = true;
  engine::LogCapture log;
  quality_->LoadJson(R"({
    "Quality": [{"Quality": "First", "QualityType": 2, "IONum": 8},
                {"Quality": "Second", "QualityType": 2, "IONum": 9},
                {"Quality": "Untyped"}],
    "Notch": [{"DeviceName": "A", "NotchHeight": 80}, {"DeviceName": "A", "NotchHeight": 90},
              {"DeviceName": "B"}, {"NotchHeight": 70}],
    "Device": [{"DeviceName": "A", "QualityType": 1}, {"DeviceName": "A", "QualityType": 2},
               {"QualityType": 0}, {"DeviceName": "C", "QualityType": 0}],
    "LowDeviceQuit": [{"DeviceName": "X"}, {"DeviceName": "X"}, {"Other": "Y"}]})");
  // Of two entries with the same type the first one stays whole: name "First" with 8, and not the
  // 9 of the second.
  ASSERT_NE(quality_->GetQualityInfo(2), nullptr);
  EXPECT_EQ(quality_->GetQualityInfo(2)->mQualityName, "First");
  EXPECT_EQ(quality_->GetQualityInfo(2)->mIONum, 8);
  // An entry without a type takes type 0.
  ASSERT_NE(quality_->GetQualityInfo(0), nullptr);
  EXPECT_EQ(quality_->GetQualityInfo(0)->mQualityName, "Untyped");
  using Named = std::vector<std::pair<std::string, int32_t>>;
  // The repeated "A" keeps 80; "B" has no height and the last item has no name, so both are
  // dropped.
  EXPECT_EQ(quality_->DeviceNotchDic(), (Named{{"A", 80}}));
  EXPECT_EQ(quality_->DeviceDic(), (Named{{"A", 1}, {"C", 0}}));
  EXPECT_EQ(quality_->DeviceQuitList(), (std::vector<std::string>{"X"}));
  // Missing fields are reported one line each and keep their defaults.
  EXPECT_TRUE(log.contains("[Error]qualityData->Anti_Aliasing"));
  EXPECT_TRUE(log.contains("[Error]qualityData->QualityType"));
  // The text above contains none of these keys, so each of them has to be reported.
  for (const char* key :
       {"HighScreenHeight", "HighCPUFre", "HighSystemMemory", "MidScreenHeight", "MidCPUFre",
        "MidSystemMemory", "LowScreenHeight", "LowCPUFre", "LowSystemMemory",
        "low_device_frequency", "low_device_memory", "low_device_screen_height"})
    EXPECT_TRUE(log.contains(std::string("[Error]quality->") + key)) << key;
  EXPECT_EQ(quality_->mHighCPUFre, 2600);
  EXPECT_EQ(quality_->mLowScreenHeight, 1440);
}

TEST_F(QualityTest, UnreadableValuesKeepWhatWasReadAndTheRestDefault) {
  StartEngine();
  LogUtil::mLogError = true;
  engine::LogCapture log;
  // Values are taken in order until one cannot be read. 2000 is stored, "fast" ends the reading,
  // and the 9000 after it is never reached, so the memory limit keeps its default of 5500.
  quality_->LoadJson(R"({"HighScreenHeight": "2000", "HighCPUFre": "fast",
                         "HighSystemMemory": 9000})");
  EXPECT_EQ(quality_->mHighScreenHeight, 2000);
  EXPECT_EQ(quality_->mHighCPUFre, 2600);
  EXPECT_EQ(quality_->mHighMemory, 5500);
  EXPECT_TRUE(log.contains("[Error]quality json error:"));

  // Without clearing, the message of the first load would satisfy the second check.
  log.clear();
  quality_->LoadJson("{\"Quality\": [");
  EXPECT_TRUE(log.contains("[Error]quality json error:"));
}

TEST_F(QualityTest, InvalidQualityFileStillCompletesTheLoad) {
  Device(1080, 2340, 2400, 6000);
  StartEngine({Root(0)});
  PutAll(0, kConfigJson, kResJson, "{this is not json");
  engine::LogCapture log;
  EXPECT_EQ(Attempt(), 0);
  EXPECT_TRUE(log.contains("[Error]quality json error:"));
  EXPECT_TRUE(quality_->QualityDic().empty());
  // With no entries there is no IO number to take, so the default of 10 stays.
  EXPECT_EQ(GlobalUtil::GameIONum(), 10);
  // The tier does not need the file: 2400 MHz is below the default high limit of 2600, and the
  // device lands in tier 1, which also becomes the first choice.
  EXPECT_EQ(PrefsUtil::GetInt("GameDefaultQuality", -1), 1);
  EXPECT_EQ(PrefsUtil::GetInt("GameQuality", -1), 1);
}

TEST_F(QualityTest, LoadWithoutAnAddressFailsAtOnce) {
  StartEngine();
  bool failed = false, completed = false;
  // No root was given, so there is no address to load. No frame runs after this call, so the
  // failure callback has to come from inside it.
  quality_->LoadQuality([&] { completed = true; }, [&] { failed = true; });
  EXPECT_TRUE(failed);
  EXPECT_FALSE(completed);
}

TEST_F(QualityTest, TierDetection) {
  struct Case {
    const char* name;
    engine::PlatformKind platform;
    bool simulator;
    int mhz, mb;
    const char* model;
    int tier;  // -1: nothing stored
  };
  // High needs both values, and the limits are inclusive: 2600 MHz with 5500 MB is enough, 2400
  // MHz with 6000 MB is not. One weak value is not made up for by the other, as 2000 MHz with 8000
  // MB gives tier 0. A listed name beats the measured values, and a simulator beats the list.
  const Case cases[] = {
      {"high test fails on frequency", engine::PlatformKind::Android, false, 2400, 6000,
       "Kestrel K20", 1},
      {"high at the thresholds", engine::PlatformKind::Android, false, 2600, 5500, "Kestrel K20",
       2},
      {"mid fails on memory", engine::PlatformKind::Android, false, 3000, 4000, "Kestrel K20", 0},
      {"low", engine::PlatformKind::Android, false, 2000, 8000, "Kestrel K20", 0},
      {"listed device in another letter case", engine::PlatformKind::Android, false, 3000, 8000,
       "ACME BudgetPhone 3", 0},
      {"first listed fragment wins", engine::PlatformKind::Android, false, 1000, 1000,
       "Acme Flagship Pro", 2},
      {"simulator", engine::PlatformKind::Android, true, 1000, 1000, "Acme BudgetPhone", 2},
      {"editor", engine::PlatformKind::Editor, false, 1000, 1000, "PC", 2},
      {"desktop", engine::PlatformKind::Desktop, false, 1000, 1000, "PC", 2},
      {"iPhone", engine::PlatformKind::IPhone, false, 3000, 8000, "iPhone15,2", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    device.platform = c.platform;
    simulator = c.simulator;
    Device(1080, 2340, c.mhz, c.mb, c.model);
    StartEngine();
    // "Acme" is last on purpose. "ACME BudgetPhone 3" contains two of the fragments and takes type
    // 0 from the earlier one, not type 1.
    quality_->LoadJson(R"({"Device": [{"DeviceName": "budgetphone", "QualityType": 0},
                                       {"DeviceName": "flagship", "QualityType": 2},
                                       {"DeviceName": "Acme", "QualityType": 1}]})");
    quality_->TestDeviceQuality();
    // The fallback of -1 tells "nothing stored", expected for the iPhone, from a stored tier 0.
    EXPECT_EQ(PrefsUtil::GetInt("GameDefaultQuality", -1), c.tier);
  }
}

TEST_F(QualityTest, RenderingResolution) {
  struct Case {
    int width, height, tier;
    std::optional<std::pair<int, int>> size;  // nullopt: unchanged
    float rate;
  };
  // The longer side is brought down to the tier's target and the other side follows, with
  // fractions cut off. For the low tier 1080 * 1440 / 2340 = 664.6 gives 664. On the tablet shape
  // the target shrinks as well: 1920 * 0.8 = 1536, and 2000 * 1536 / 2400 = 1280. A size equal to
  // the screen's is not the same as nullopt: 1080x1800 is still set and logged, 1000x1400 is not.
  const Case cases[] = {
      {1080, 2400, 2, {{864, 1920}}, 1.0f},
      {2000, 2400, 2, {{1280, 1536}}, 0.8f},  // tablet shape: factor 0.8
      {1600, 2560, 2, {{1200, 1920}}, 1.0f},  // 0.625 is a phone shape: factor 1
      {1080, 2340, 1, {{840, 1820}}, 1.0f},   // mid target
      {1080, 2340, 0, {{664, 1440}}, 1.0f},   // low target
      {1080, 2340, -1, {{664, 1440}}, 1.0f},  // no tier counts as low
      {1080, 1800, 2, {{1080, 1800}}, 1.0f},  // below the target: kept
      {1000, 1400, 2, std::nullopt, 1.0f},    // larger side 1400: nothing changes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " tier " +
                 std::to_string(c.tier));
    ResetState();
    Device(c.width, c.height);
    StartEngine();
    LogUtil::mLog = true;
    // A tier of -1 leaves the preference absent instead of storing -1.
    if (c.tier >= 0) PrefsUtil::SetInt("GameDefaultQuality", c.tier);
    engine::LogCapture log;
    quality_->SetGameScreenSize();
    const auto& app = engine::app();
    // Where no change is expected, the screen must still have the size of the device.
    const auto size = c.size.value_or(std::pair{c.width, c.height});
    EXPECT_EQ(app.screenWidth(), size.first);
    EXPECT_EQ(app.screenHeight(), size.second);
    EXPECT_FLOAT_EQ(SDEFINE::SCREEN_RATE, c.rate);
    const std::string line =
        "[Log]SetResolution:" + std::to_string(size.first) + "-" + std::to_string(size.second);
    EXPECT_EQ(log.contains(line), c.size.has_value());
  }
}

TEST_F(QualityTest, ResolutionIsSetOncePerRun) {
  Device(1080, 2400);
  StartEngine();
  PrefsUtil::SetInt("GameDefaultQuality", 2);
  quality_->SetGameScreenSize();
  // If the second call took effect, the longer side would drop to the low target of 1440.
  PrefsUtil::SetInt("GameDefaultQuality", 0);
  quality_->SetGameScreenSize();
  EXPECT_EQ(engine::app().screenHeight(), 1920);
}

TEST_F(QualityTest, Notch) {
  struct Case {
    const char* name;
    int longSide, topInset;
    bool listed, simulator;
    float offset;
    bool notch;
    bool landscape = false;  // held sideways: the safe area's top is on the short side
  };
  // A configured height is meant for a 2340 screen and grows with the longer side: 80 * 3200 /
  // 2340 = 109.4, expected as 109. Without a configured height the inset counts only above 5, so 5
  // gives no notch and 6 gives one. A simulator has no notch, whatever the list or the inset says.
  const Case cases[] = {
      {"configured, design height", 2340, 0, true, false, 80, true},
      {"configured, taller screen", 3200, 0, true, false, 109, true},
      {"safe area inset 5", 2340, 5, false, false, 0, false},
      {"safe area inset 6", 2340, 6, false, false, 6, true},
      {"simulator", 2340, 100, true, true, 0, false},
      {"landscape, no inset", 2340, 0, false, false, 0, false, true},
      {"landscape, inset 60", 2340, 60, false, false, 60, true, true},
      {"landscape, configured", 2340, 0, true, false, 80, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    simulator = c.simulator;
    if (c.landscape) {
      Device(c.longSide, 1080, 2400, 6000, "Kestrel K20 Pro");
      // The inset is taken from the shorter side here. With an inset of 60 the safe area ends at
      // 1020, and 1080 - 1020 = 60; measured against the longer side it would come out as 1320.
      // The assignment has to follow Device, which resets the safe area.
      device.safeArea = {0, 0, static_cast<float>(c.longSide), 1080.0f - c.topInset};
    } else {
      Device(1080, c.longSide, 2400, 6000, "Kestrel K20 Pro");
      device.safeArea = {0, 0, 1080, static_cast<float>(c.longSide - c.topInset)};
    }
    StartEngine();
    LogUtil::mLog = true;
    // The lower-case "k20" is found inside "Kestrel K20 Pro", so the match takes fragments and
    // ignores letter case.
    if (c.listed) quality_->LoadJson(R"({"Notch": [{"DeviceName": "k20", "NotchHeight": 80}]})");
    // A notch found before must not linger.
    SDEFINE::InitOffset(33);
    SDEFINE::SetNotch(true);
    engine::LogCapture log;
    quality_->InitDeviceNotch();
    EXPECT_FLOAT_EQ(SDEFINE::OFFSET, c.offset);
    EXPECT_EQ(SDEFINE::GetNotch(), c.notch);
    EXPECT_TRUE(log.contains("[Log]deviceName:Kestrel K20 Pro"));
    // The configured height is reported only where it is used, which excludes the simulator.
    if (c.listed && !c.simulator) {
      EXPECT_TRUE(log.contains("[Log]config notch:" + std::to_string(static_cast<int>(c.offset))));
    }
    if (!c.listed) {
      EXPECT_TRUE(log.contains("[Log]yMaxNotch:" + std::to_string(c.topInset)));
    }
  }
}

TEST_F(QualityTest, LowDeviceRule) {
  struct Case {
    const char* name;
    engine::PlatformKind platform;
    int mhz, mb, longSide;
    const char* model;
    bool simulator;
    bool thresholds;
    bool low;
  };
  // One failed test is enough to make a device low: 1500 MHz against 1800, 2000 MB against 3000,
  // or a longer side of 1200 against 1280. A reading of 0 does not count as a small value, and a
  // simulator is excused from the screen test. The row with thresholds at 0 has values of 100,
  // which would fail any real limit.
  const Case cases[] = {
      {"zero frequency is never low", engine::PlatformKind::Android, 0, 4000, 2340, "Kestrel K20",
       false, true, false},
      {"slow processor", engine::PlatformKind::Android, 1500, 4000, 2340, "Kestrel K20", false,
       true, true},
      {"little memory", engine::PlatformKind::Android, 2400, 2000, 2340, "Kestrel K20", false, true,
       true},
      {"zero memory is never low", engine::PlatformKind::Android, 2400, 0, 2340, "Kestrel K20",
       false, true, false},
      {"small screen", engine::PlatformKind::Android, 2400, 4000, 1200, "Kestrel K20", false, true,
       true},
      {"small screen on a simulator", engine::PlatformKind::Android, 2400, 4000, 1200,
       "Kestrel K20", true, true, false},
      {"listed device", engine::PlatformKind::Android, 2400, 4000, 2340, "ACME OLD PHONE 2", false,
       true, true},
      {"thresholds at 0 disable their tests", engine::PlatformKind::Android, 100, 100, 100,
       "Kestrel K20", false, false, false},
      {"not Android", engine::PlatformKind::IPhone, 100, 100, 100, "Acme Old Phone", false, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    device.platform = c.platform;
    simulator = c.simulator;
    Device(1080, c.longSide, c.mhz, c.mb, c.model);
    StartEngine();
    LogUtil::mLog = true;
    quality_->LoadJson(R"({"LowDeviceQuit": [{"DeviceName": "old phone"}]})");
    // When skipped, the limits stay as ResetState left them, which is what the row with thresholds
    // at 0 needs.
    if (c.thresholds) {
      GlobalUtil::SetLowDeviceFrequency(1800);
      GlobalUtil::SetLowDeviceMemory(3000);
      GlobalUtil::SetLowDeviceScreenHeight(1280);
    }
    engine::LogCapture log;
    EXPECT_EQ(quality_->GetIsLowQuality(), c.low);
    if (c.platform == engine::PlatformKind::Android) {
      EXPECT_TRUE(log.contains(std::string("[Log]deviceModel:") + c.model));
      EXPECT_TRUE(log.contains("[Log]frequency:" + std::to_string(c.mhz)));
      EXPECT_TRUE(log.contains("[Log]memory:" + std::to_string(c.mb)));
    }
  }
}

TEST_F(QualityTest, StoredChoiceAndFrameRate) {
  struct Case {
    const char* name;
    int storedQuality;  // -1: none
    int frameRate60;    // -1: none
    const char* config;
    int quality, ioNum, level, lod, fps;
  };
  // The device reaches tier 2 in all rows, so the IO number is 8 throughout, even with a stored
  // choice of 0 or 1. Quality level and shader detail follow the choice: 0, 1 and 2 give 100, 200
  // and 300. A stored 60-frames switch of 1 gives 60, while 0 leaves the configured 45.
  const Case cases[] = {
      {"first start takes the tier", -1, -1, kConfigJson, 2, 8, 2, 300, 30},
      {"a stored choice is kept", 0, -1, kConfigJson, 0, 8, 0, 100, 30},
      {"mid choice", 1, -1, kConfigJson, 1, 8, 1, 200, 30},
      {"60 frames per second", -1, 1, kConfigJson, 2, 8, 2, 300, 60},
      {"configured frame rate", -1, 0, R"({"game_frame_rate": "45"})", 2, 8, 2, 300, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    Device(1080, 2340, 3000, 8000);
    StartEngine({Root(0)});
    PutAll(0, c.config);
    // The stored values have to be in place before the attempt, since it writes the detected tier
    // as the choice only when there is none.
    if (c.storedQuality >= 0) PrefsUtil::SetInt("GameQuality", c.storedQuality);
    if (c.frameRate60 >= 0) PrefsUtil::SetInt("GameFrameRate60", c.frameRate60);
    ASSERT_EQ(Attempt(), 0);
    EXPECT_EQ(PrefsUtil::GetInt("GameDefaultQuality", -1), 2);
    EXPECT_EQ(PrefsUtil::GetInt("GameQuality", -1), c.quality);
    EXPECT_EQ(GlobalUtil::GameIONum(), c.ioNum);  // follows the tier, not the choice
    EXPECT_EQ(engine::QualitySettings::getQualityLevel(), c.level);
    EXPECT_EQ(engine::Shader::globalMaximumLOD(), c.lod);
    EXPECT_EQ(engine::app().targetFrameRate(), c.fps);
    EXPECT_EQ(GlobalUtil::mGameFrameRate, c.fps);
    ASSERT_NE(quality_->CurrentQualityInfo(), nullptr);
    EXPECT_EQ(quality_->CurrentQualityInfo()->mQualityType, c.quality);
  }
}

TEST_F(QualityTest, IONumWithoutAnEntryForTheTier) {
  Device(1080, 2340, 3000, 8000);
  StartEngine({Root(0)});
  PutAll(0, kConfigJson, kResJson, R"({"Quality": [{"QualityType": 0, "IONum": 4}]})");
  // The stored choice has an entry with IO number 4, but the detected tier 2 has none. The result
  // is the default 10, which shows that the choice is not used as a substitute.
  PrefsUtil::SetInt("GameQuality", 0);
  ASSERT_EQ(Attempt(), 0);
  EXPECT_EQ(GlobalUtil::GameIONum(), 10);
}

TEST_F(QualityTest, EffectSwitchesAndPostProcessing) {
  Device(1080, 2340, 3000, 8000);
  StartEngine({Root(0)});
  PutAll(0);
  // The player turned bloom off earlier: start-up keeps that.
  PrefsUtil::SetInt("Bloom", 0);
  ASSERT_EQ(Attempt(), 0);
  EXPECT_EQ(PrefsUtil::GetInt("Bloom", -1), 0);
  // The other three switches had no stored value, so they are filled from the "High" entry: 2, 1
  // and 1.
  EXPECT_EQ(PrefsUtil::GetInt("Anti_Aliasing", -1), 2);
  EXPECT_EQ(PrefsUtil::GetInt("Tonemapping", -1), 1);
  EXPECT_EQ(PrefsUtil::GetInt("Vignette", -1), 1);

  auto* volume = engine::GameObject::create("GlobalVolume")->addComponent<engine::Volume>();
  auto* bloom = volume->profile()->add("Bloom");
  // The component's name is longer than the preference "Vignette", yet that preference has to
  // switch it.
  auto* vignette = volume->profile()->add("VignetteSoft");
  auto* tonemapping = volume->profile()->add("Tonemapping");
  // Starts switched off although the stored value is 1, so a change by SetPostProcess would be
  // visible.
  tonemapping->active = false;
  quality_->SetPostProcess();
  EXPECT_FALSE(bloom->active);
  EXPECT_TRUE(vignette->active);
  EXPECT_FALSE(tonemapping->active);  // stored, not applied here
  EXPECT_TRUE(FXAAFeature::EnableFXAA);

  // The game's logic chose mid: the entry's switches overwrite the stored ones.
  PrefsUtil::SetInt("GameQuality", 1);
  // Unlike start-up, this call replaces the player's choices: the "Mid" entry turns bloom back on
  // and the vignette off, and the volume follows at once.
  quality_->UpdateQualitySetting();
  EXPECT_EQ(PrefsUtil::GetInt("Bloom", -1), 1);
  EXPECT_EQ(PrefsUtil::GetInt("Vignette", -1), 0);
  EXPECT_EQ(engine::QualitySettings::getQualityLevel(), 1);
  EXPECT_EQ(engine::Shader::globalMaximumLOD(), 200);
  EXPECT_TRUE(bloom->active);
  EXPECT_FALSE(vignette->active);
  EXPECT_TRUE(FXAAFeature::EnableFXAA);

  // Without a volume the anti-aliasing switch is still applied.
  engine::destroyImmediate(volume->gameObject());
  engine_->runFrame();
  PrefsUtil::SetInt("GameQuality", 0);
  quality_->UpdateQualitySetting();
  EXPECT_FALSE(FXAAFeature::EnableFXAA);
  EXPECT_EQ(engine::Shader::globalMaximumLOD(), 100);

  // A choice without an entry keeps the entry applied before; only the shader level of
  // detail follows the number.
  PrefsUtil::SetInt("GameQuality", 7);
  // Switched on by hand so that the final check proves something: it can be off again only if the
  // kept "Low" entry, with anti-aliasing 0, was applied once more.
  FXAAFeature::EnableFXAA = true;
  quality_->UpdateQualitySetting();
  EXPECT_EQ(quality_->CurrentQualityInfo()->mQualityType, 0);
  EXPECT_EQ(engine::QualitySettings::getQualityLevel(), 0);
  // A choice of 7 gets the highest level used for the tiers, 300, and not a value scaled up with
  // the number.
  EXPECT_EQ(engine::Shader::globalMaximumLOD(), 300);
  EXPECT_FALSE(FXAAFeature::EnableFXAA);
}
