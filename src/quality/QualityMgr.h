#pragma once
// Sorts the device into a quality tier and applies the player's quality
// choice: rendering resolution, notch, quality level, shader level of detail,
// post-processing and frame rate. Its configuration is "Quality.json".
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "quality/QualityInfo.h"

using LoadQualityConfigComplete = std::function<void()>;
using LoadQualityConfigError = std::function<void()>;

class QualityMgr : public engine::Component {
 public:
  QualityMgr();

  static QualityMgr* Instance() { return _Instance.get(); }

  void SetQualityConfigPath(const std::string& path) { mQualityConfigPath = path; }
  const std::string& QualityConfigPath() const { return mQualityConfigPath; }
  // Fetches and reads the configuration; exactly one of the callbacks follows.
  void LoadQuality(LoadQualityConfigComplete cb, LoadQualityConfigError errCb);
  // Reads the configuration text. Never fails: what cannot be read keeps its default.
  void LoadJson(const std::string& text);

  bool GetIsLowQuality();

  // Start-up steps, in this order.
  void TestDeviceQuality();
  void SetGameScreenSize();
  void InitDeviceNotch();
  void SetDefaultDeviceQuality();

  // Re-applies a quality choice the game's logic has stored under "GameQuality".
  void UpdateQualitySetting();
  void SetCameraLevel();
  void SetPostProcess();

  const QualityInfo* GetQualityInfo(int32_t qualityType) const;

  // The configuration as read, for the game's logic and for tests.
  const std::map<int32_t, QualityInfo>& QualityDic() const { return mQualityDic; }
  const std::vector<std::pair<std::string, int32_t>>& DeviceDic() const { return mDeviceDic; }
  const std::vector<std::string>& DeviceQuitList() const { return mDeviceQuitList; }
  const std::vector<std::pair<std::string, int32_t>>& DeviceNotchDic() const {
    return mDeviceNotchDic;
  }
  const QualityInfo* CurrentQualityInfo() const { return mQualityInfo; }

  // Field order and defaults are those of the configuration.
  std::map<int32_t, QualityInfo> mQualityDic;
  // Device-name fragment → tier / notch height, in file order; the first match wins.
  std::vector<std::pair<std::string, int32_t>> mDeviceDic;
  std::vector<std::string> mDeviceQuitList;
  std::vector<std::pair<std::string, int32_t>> mDeviceNotchDic;
  int32_t mHighScreenHeight = 1920;
  int32_t mHighCPUFre = 2600;
  int32_t mHighMemory = 5500;
  int32_t mMidScreenHeight = 1820;
  int32_t mMidCPUFre = 2350;
  int32_t mMidMemory = 4100;
  int32_t mLowScreenHeight = 1440;
  int32_t mLowCPUFre = 2100;
  int32_t mLowMemory = 2600;
  float mPadScreenRatio = 0.8f;
  int32_t mTimeOut = 30;

 private:
  engine::Task IWebStreamLoader();
  void SetQualityInfo(bool force);
  void SetQualityLevel();
  void ReadJson(const std::string& text);

  const QualityInfo* mQualityInfo = nullptr;  // points into mQualityDic
  bool mGameSceneSetScreenSize = false;
  LoadQualityConfigComplete mLoadQualityConfigComplete;
  LoadQualityConfigError mLoadQualityConfigError;
  std::string mQualityConfigPath;

  static inline engine::Ref<QualityMgr> _Instance;
};
