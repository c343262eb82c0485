#pragma once
// Shared set-up of the configuration tests: a CDN on the loopback interface,
// an engine with a chosen device, and the update scene's object carrying the
// plugin manager (with the CDN roots), the configuration loader and the
// quality manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cdn_server.h"
#include "config/CDNMgr.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/platform/java_bridge.h"
#include "engine/io/prefs.h"
#include "quality/QualityMgr.h"
#include "quality/SDEFINE.h"
#include "render/FXAAFeature.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"
#include "sdk/PluginMgr.h"

namespace configtest {

inline constexpr const char* kSystemTool = "com.bramley.kestrelplugin.systemtool.SystemTool";

inline const char* kConfigJson = R"({"log": "true", "log_error": "true"})";
inline const char* kResJson =
    R"({"androidres": {"CDN": "http://h0/", "BaseResUrl": "first",
        "ResUpdateUrl": [{"BaseVersion": 1, "Res": "zip"}]},
        "winres": {"CDN": "http://w0/", "BaseResUrl": "first",
        "ResUpdateUrl": [{"BaseVersion": 1, "Res": "zip"}]}})";
inline const char* kQualityJson = R"({"Quality": [
    {"Quality": "Low", "QualityType": 0, "Anti_Aliasing": 0, "Bloom": 0, "ToneMapping": 0,
     "Vignette": 0, "IONum": 4},
    {"Quality": "Mid", "QualityType": 1, "Anti_Aliasing": 1, "Bloom": 1, "ToneMapping": 0,
     "Vignette": 0, "IONum": 6},
    {"Quality": "High", "QualityType": 2, "Anti_Aliasing": 2, "Bloom": 1, "ToneMapping": 1,
     "Vignette": 1, "IONum": 8}]})";

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetState(); }
  void TearDown() override {
    host_ = nullptr;
    engine_.reset();  // its connections close before the server stops
    engine::JavaBridge::unregisterClass(kSystemTool);
    engine::Prefs::deleteAll();
  }

  static void ResetState() {
    GlobalUtil::ResetForTests();
    LogUtil::ResetForTests();
    engine::Prefs::deleteAll();
    SDEFINE::ResetForTests();
    FXAAFeature::EnableFXAA = true;
  }

  // A new engine for `device`, with the launch-time screen facts taken from it.
  void StartEngine(std::vector<std::string> roots = {}) {
    host_ = nullptr;
    engine_.reset();
    engine::JavaBridge::unregisterClass(kSystemTool);
    if (simulator) {
      engine::JavaBridge::registerStatic(
          kSystemTool, "getIsSimulator",
          [](const engine::JavaArgs&) { return engine::JavaValue(true); });
    }
    engine::EngineOptions options;
    options.device = device;
    engine_ = std::make_unique<engine::Engine>(options);
    const int shortSide = std::min(device.screenWidth, device.screenHeight);
    const int longSide = std::max(device.screenWidth, device.screenHeight);
    GlobalUtil::SetDeviceDefaultScreenWidth(shortSide);
    GlobalUtil::SetDeviceDefaultScreenHeight(longSide);
    GlobalUtil::SetDeviceDefaultXMax(static_cast<int>(device.safeArea.x + device.safeArea.width));
    GlobalUtil::SetDeviceDefaultYMax(static_cast<int>(device.safeArea.y + device.safeArea.height));
    host_ = engine::GameObject::create("Updater");
    plugin_ = host_->addComponent<PluginMgr>();
    plugin_->mCDNResArr = std::move(roots);
    cdn_ = host_->addComponent<CDNMgr>();
    quality_ = host_->addComponent<QualityMgr>();
  }

  std::string Root(int i) const { return server_.url("/r" + std::to_string(i) + "/"); }
  // The address path of `file` under root i for the app version "1.0.0".
  static std::string PathOf(int i, const std::string& file) {
    return "/r" + std::to_string(i) + "/1.0.0/" + file;
  }
  void PutAll(int root, const std::string& config = kConfigJson, const std::string& res = kResJson,
              const std::string& quality = kQualityJson) {
    server_.put(PathOf(root, "Config.json"), config);
    server_.put(PathOf(root, "Res.json"), res);
    server_.put(PathOf(root, "ResWhiteList.json"), res);
    server_.put(PathOf(root, "Quality.json"), quality);
  }

  // One configuration attempt: 0 when it completed, the error code otherwise,
  // -1 when no callback came.
  int Attempt(int maxFrames = 20000) {
    int result = -1;
    bool done = false;
    cdn_->LoadAllWebConfig(
        [&] {
          result = 0;
          done = true;
        },
        [&](int code) {
          result = code;
          done = true;
        });
    for (int i = 0; i < maxFrames && !done; ++i) {
      engine_->runFrame();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
  }

  engine::DeviceProfile device;
  bool simulator = false;
  CdnServer server_;  // declared before the engine, so it outlives it
  std::unique_ptr<engine::Engine> engine_;
  engine::GameObject* host_ = nullptr;
  PluginMgr* plugin_ = nullptr;
  CDNMgr* cdn_ = nullptr;
  QualityMgr* quality_ = nullptr;
};

}  // namespace configtest
