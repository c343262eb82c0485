#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "engine/core/log.h"
#include "engine/core/render_settings.h"
#include "base/PrefsUtil.h"

using namespace configtest;

namespace {
class WholeAttemptTest : public ConfigFixture {};
}  // namespace

// One start of an Android phone against a CDN serving the fixture files.
TEST_F(WholeAttemptTest, FillsGlobalStateLogSwitchesAndQuality) {
  device.screenWidth = 1080;
  device.screenHeight = 2400;
  device.safeArea = {0, 0, 1080, 2320};
  device.deviceModel = "Kestrel K20";
  device.deviceUniqueIdentifier = "a1b2c3d4e5f60718";
  device.processorFrequency = 2800;
  device.systemMemorySize = 8000;
  server_.putTree(KL_SOURCE_DIR "/tests/config/fixtures/cdn", "/r1/");
  // Root 0 is down: the first attempt fails and the second goes to root 1.
  StartEngine({Root(0), Root(1)});
  engine::LogCapture log;
  // ASSERT, because everything below reads state that the second attempt fills; after a failure
  // here those checks would say nothing useful.
  ASSERT_EQ(Attempt(), 1001);
  ASSERT_EQ(Attempt(), 0);

  // Config.json
  EXPECT_TRUE(LogUtil::mLog);
  EXPECT_TRUE(LogUtil::mLogError);
  EXPECT_TRUE(GlobalUtil::LowDeviceQuit());
  EXPECT_FALSE(GlobalUtil::Fps());
  EXPECT_TRUE(GlobalUtil::mSDK);
  EXPECT_FALSE(GlobalUtil::GM());
  EXPECT_EQ(GlobalUtil::WebServerPath, "https://web.varnel.example/");
  EXPECT_EQ(GlobalUtil::SiyuPath, "https://siyu.varnel.example/");
  EXPECT_EQ(GlobalUtil::NoticePath, "https://notice.varnel.example/notice");
  EXPECT_EQ(GlobalUtil::WhiteList(), "qa-device-01,qa-device-02");
  EXPECT_EQ(GlobalUtil::ForceUpdateUrl(), "");
  EXPECT_FALSE(cdn_->IsWhiteList());

  // Res.json
  EXPECT_EQ(GlobalUtil::BaseZipServer(),
            (std::vector<std::string>{"https://cdn-a.varnel.example/android/first",
                                      "https://cdn-b.varnel.example/android/first"}));
  // 150 gets the base100 servers while 200 gets base200, so a value between two bases takes the
  // lower one.
  EXPECT_EQ(GlobalUtil::GetZipServer(150),
            (std::vector<std::string>{"https://cdn-a.varnel.example/android/base100",
                                      "https://cdn-b.varnel.example/android/base100"}));
  EXPECT_EQ(GlobalUtil::GetZipServer(200).at(1), "https://cdn-b.varnel.example/android/base200");

  // Quality.json and the quality step
  EXPECT_EQ(quality_->QualityDic().size(), 3u);
  EXPECT_EQ(GlobalUtil::LowDeviceFrequency(), 1600);
  EXPECT_EQ(GlobalUtil::LowDeviceMemory(), 2000);
  EXPECT_EQ(GlobalUtil::LowDeviceScreenHeight(), 1280);
  // The fallback of -1 stands for a missing key, so these checks also show that each preference
  // was stored.
  EXPECT_EQ(PrefsUtil::GetInt("GameDefaultQuality", -1), 2);
  EXPECT_EQ(PrefsUtil::GetInt("GameQuality", -1), 2);
  EXPECT_EQ(PrefsUtil::GetInt("Anti_Aliasing", -1), 1);
  EXPECT_EQ(PrefsUtil::GetInt("Bloom", -1), 1);
  EXPECT_EQ(PrefsUtil::GetInt("Tonemapping", -1), 1);
  EXPECT_EQ(PrefsUtil::GetInt("Vignette", -1), 1);
  EXPECT_EQ(GlobalUtil::GameIONum(), 16);
  EXPECT_EQ(engine::QualitySettings::getQualityLevel(), 2);
  EXPECT_EQ(engine::Shader::globalMaximumLOD(), 300);
  // Both sides shrink by the same factor: 1080 × 0.8 = 864 and 2400 × 0.8 = 1920, which keeps the
  // 9:20 shape.
  EXPECT_EQ(engine::app().screenWidth(), 864);
  EXPECT_EQ(engine::app().screenHeight(), 1920);
  EXPECT_FLOAT_EQ(SDEFINE::SCREEN_RATE, 1.0f);
  EXPECT_TRUE(SDEFINE::GetNotch());
  // The 80 is the part of the height outside the safe area, 2400 - 2320, and the product is about
  // 82.05 before rounding down.
  EXPECT_FLOAT_EQ(SDEFINE::OFFSET, 82);  // floor(80 × 2400 / 2340)
  EXPECT_EQ(engine::app().targetFrameRate(), 30);
  EXPECT_FALSE(quality_->GetIsLowQuality());

  // The system's own lines, in the line format switched on by Config.json.
  for (const char* line : {"[Log]SetResolution:864-1920", "[Log]deviceName:Kestrel K20",
                           "[Log]config notch:82", "[Log]GameQuality:2"})
    EXPECT_TRUE(log.contains(line)) << line;
  // The capture spans both attempts, so the failed first one must not log these texts either.
  EXPECT_FALSE(log.contains("config eror:"));
  EXPECT_FALSE(log.contains("quality->"));
}
