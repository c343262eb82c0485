/*
 * Loads the quality configuration through a web request, sorts the device into a tier and applies
 * the matching settings to the engine. Loading fills the quality entries, thresholds and device
 * lists, so it has to finish before the methods that judge a device by them. TestDeviceQuality
 * stores its tier in the preferences, where SetGameScreenSize picks it up, so it runs first.
 * SetQualityInfo selects an entry by a separate preference, "GameQuality", and the quality level
 * and post-processing steps depend on that selection.
 */
#include "quality/QualityMgr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/ConfigJson.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"
#include "base/PrefsUtil.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/render_settings.h"
#include "engine/io/web_request.h"
#include "quality/SDEFINE.h"
#include "render/FXAAFeature.h"
#include "sdk/PluginMgr.h"

namespace {

std::string Lower(std::string s) {
  // The characters pass through unsigned char because tolower is undefined for negative values,
  // which bytes above 127 become where char is signed.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Without a plugin instance the device counts as real hardware.
bool IsSimulator() {
  PluginMgr* plugin = PluginMgr::Instance();
  return plugin && plugin->GetIsSimulator();
}

// Frequency in MHz and memory in MB, as the platform reports them.
int DeviceFrequency() {
  return engine::app().device().processorFrequency;
}
int DeviceMemoryMB() {
  return engine::app().device().systemMemorySize;
}

}  // namespace

QualityMgr::QualityMgr() {
  _Instance = this;
}

// An empty path reports the error before returning and leaves the stored callbacks as they were.
// Otherwise the coroutine reports through the stored pair, so a second call during a load replaces
// the callbacks the first one would have used.
void QualityMgr::LoadQuality(LoadQualityConfigComplete cb, LoadQualityConfigError errCb) {
  if (mQualityConfigPath.empty()) {
    if (errCb) errCb();
    return;
  }
  mLoadQualityConfigComplete = std::move(cb);
  mLoadQualityConfigError = std::move(errCb);
  startCoroutine(IWebStreamLoader());
}

engine::Task QualityMgr::IWebStreamLoader() {
  auto request = engine::WebRequest::get(GlobalUtil::GetUri(mQualityConfigPath), mTimeOut);
  co_await request;
  // Any status but 200 counts as a failure, even another success code such as 204, and so does an
  // empty body. The text is copied out before the request is disposed.
  const bool ok = request->result() == engine::WebResult::Success &&
                  request->responseCode() == 200 && !request->data().empty();
  std::string text = ok ? request->text() : std::string();
  request->dispose();
  if (!ok) {
    LogUtil::LogError("quality config load error:", LogUtil::Excerpt(mQualityConfigPath));
    // The callback may start the next attempt; take it out first.
    auto onError = mLoadQualityConfigError;
    if (onError) onError();
    co_return;
  }
  // A configuration that cannot be read is logged in LoadJson and still leads to the complete
  // callback. The error callback here stands for a failed transfer.
  LoadJson(text);
  // Called through a copy for the same reason as the error callback: a new LoadQuality would
  // overwrite the stored function while it runs.
  auto onComplete = mLoadQualityConfigComplete;
  if (onComplete) onComplete();
}

// ReadJson stores values as it goes, so an exception midway keeps what was read before it and
// leaves the later settings at their previous values.
void QualityMgr::LoadJson(const std::string& text) {
  try {
    ReadJson(text);
  } catch (const std::exception& e) {
    LogUtil::LogError("quality json error:", LogUtil::Excerpt(e.what()));
  }
}

void QualityMgr::ReadJson(const std::string& text) {
  using nlohmann::json;
  const json root = ConfigJson::Parse(text);
  if (!root.is_object()) throw std::invalid_argument("the quality configuration is not an object");
  auto has = [](const json& o, const char* key) { return o.is_object() && o.contains(key); };

  if (has(root, "Quality") && root["Quality"].is_array()) {
    for (const json& item : root["Quality"]) {
      // A missing key is logged and its field keeps the default. An entry without "QualityType" is
      // therefore filed under 0, the low tier.
      QualityInfo info;
      auto text = [&](const char* key, const char* missing, std::string& out) {
        if (has(item, key))
          out = ConfigJson::Text(item[key]);
        else
          LogUtil::LogError(missing);
      };
      auto number = [&](const char* key, const char* missing, int32_t& out) {
        if (has(item, key))
          out = ConfigJson::Int32(item[key]);
        else
          LogUtil::LogError(missing);
      };
      text("Quality", "qualityData->Quality", info.mQualityName);
      number("QualityType", "qualityData->QualityType", info.mQualityType);
      number("Anti_Aliasing", "qualityData->Anti_Aliasing", info.mAnti_Aliasing);
      number("Bloom", "qualityData->Bloom", info.mBloom);
      number("ToneMapping", "qualityData->ToneMapping", info.mTonemapping);
      number("Vignette", "qualityData->Vignette", info.mVignette);
      number("IONum", "qualityData->IONum", info.mIONum);
      // The first entry of a type wins: a later one, in the same file or a second load, is
      // dropped. That also keeps the entry behind mQualityInfo unchanged.
      mQualityDic.try_emplace(info.mQualityType, std::move(info));
    }
  }

  struct Threshold {
    const char* key;
    const char* missing;
    int32_t* field;
  };
  const Threshold thresholds[] = {
      {"HighScreenHeight", "quality->HighScreenHeight", &mHighScreenHeight},
      {"HighCPUFre", "quality->HighCPUFre", &mHighCPUFre},
      {"HighSystemMemory", "quality->HighSystemMemory", &mHighMemory},
      {"MidScreenHeight", "quality->MidScreenHeight", &mMidScreenHeight},
      {"MidCPUFre", "quality->MidCPUFre", &mMidCPUFre},
      {"MidSystemMemory", "quality->MidSystemMemory", &mMidMemory},
      {"LowScreenHeight", "quality->LowScreenHeight", &mLowScreenHeight},
      {"LowCPUFre", "quality->LowCPUFre", &mLowCPUFre},
      {"LowSystemMemory", "quality->LowSystemMemory", &mLowMemory},
  };
  // A threshold absent from the file keeps the value it had, so whatever the field was initialised
  // to is the fallback.
  for (const auto& t : thresholds) {
    if (has(root, t.key))
      *t.field = ConfigJson::Int32(root[t.key]);
    else
      LogUtil::LogError(t.missing);
  }
  struct Shared {
    const char* key;
    const char* missing;
    void (*set)(int);
  };
  const Shared shared[] = {
      {"low_device_frequency", "quality->low_device_frequency",
       [](int v) { GlobalUtil::SetLowDeviceFrequency(v); }},
      {"low_device_memory", "quality->low_device_memory",
       [](int v) { GlobalUtil::SetLowDeviceMemory(v); }},
      {"low_device_screen_height", "quality->low_device_screen_height",
       [](int v) { GlobalUtil::SetLowDeviceScreenHeight(v); }},
  };
  for (const auto& s : shared) {
    if (has(root, s.key))
      s.set(ConfigJson::Int32(root[s.key]));
    else
      LogUtil::LogError(s.missing);
  }

  // Keeps the file's order, since lookups take the first fragment that fits: with "x1" ahead of
  // "x10", a model "x10 pro" gets the value of "x1". Items lacking either key are skipped without
  // a log line, and an exact repeat of a name is ignored.
  auto addNamed = [&](const char* listKey, const char* valueKey,
                      std::vector<std::pair<std::string, int32_t>>& out) {
    if (!has(root, listKey) || !root[listKey].is_array()) return;
    for (const json& item : root[listKey]) {
      if (!has(item, "DeviceName") || !has(item, valueKey)) continue;
      std::string name = ConfigJson::Text(item["DeviceName"]);
      int32_t value = ConfigJson::Int32(item[valueKey]);
      bool known = std::any_of(out.begin(), out.end(), [&](auto& e) { return e.first == name; });
      if (!known) out.emplace_back(std::move(name), value);
    }
  };
  addNamed("Notch", "NotchHeight", mDeviceNotchDic);
  addNamed("Device", "QualityType", mDeviceDic);

  if (has(root, "LowDeviceQuit") && root["LowDeviceQuit"].is_array()) {
    for (const json& item : root["LowDeviceQuit"]) {
      if (!has(item, "DeviceName")) continue;
      std::string name = ConfigJson::Text(item["DeviceName"]);
      if (std::find(mDeviceQuitList.begin(), mDeviceQuitList.end(), name) == mDeviceQuitList.end())
        mDeviceQuitList.push_back(std::move(name));
    }
  }
}

// On an iPhone nothing is written, so a stored "GameDefaultQuality" stays. Simulators on Android
// get the high tier without looking at the device list or the hardware.
void QualityMgr::TestDeviceQuality() {
  int tier = -1;
  switch (engine::app().platform()) {
    case engine::PlatformKind::IPhone:
      return;
    case engine::PlatformKind::Editor:
    case engine::PlatformKind::Desktop:
      tier = GameQualityLevel::High;
      break;
    case engine::PlatformKind::Android: {
      if (IsSimulator()) {
        tier = GameQualityLevel::High;
        break;
      }
      const int frequency = DeviceFrequency();
      const int memory = DeviceMemoryMB();
      const std::string model = Lower(GlobalUtil::DeviceModel());
      for (const auto& [fragment, quality] : mDeviceDic) {
        if (model.find(Lower(fragment)) != std::string::npos) {
          tier = quality;
          break;
        }
      }
      // A listed device skips the measurement. A negative listed tier counts as no decision and
      // falls through to it.
      if (tier >= 0) break;
      // Both figures must reach a tier's thresholds, so a fast processor with too little memory
      // drops to the next tier whose two limits it meets, or to low.
      if (frequency >= mHighCPUFre && memory >= mHighMemory)
        tier = GameQualityLevel::High;
      else if (frequency >= mMidCPUFre && memory >= mMidMemory)
        tier = GameQualityLevel::Mid;
      else
        tier = GameQualityLevel::Low;
      break;
    }
  }
  PrefsUtil::SetInt("GameDefaultQuality", tier);
}

// Changes the resolution at most once per instance. A screen whose longer side is 1400 or less
// returns before the flag is set, so a later call looks again.
void QualityMgr::SetGameScreenSize() {
  if (mGameSceneSetScreenSize) return;
  auto& app = engine::app();
  if (std::max(app.screenWidth(), app.screenHeight()) <= 1400) return;
  mGameSceneSetScreenSize = true;

  const int w = GlobalUtil::DeviceDefaultScreenWidth();
  const int h = GlobalUtil::DeviceDefaultScreenHeight();
  if (w <= 0 || h <= 0) return;
  // Single precision, as the thresholds were tuned with it.
  const float ratio = static_cast<float>(w) / static_cast<float>(h) > 0.8f ? mPadScreenRatio : 1.0f;
  const int tier = PrefsUtil::GetInt("GameDefaultQuality", -1);
  // A missing preference reads as -1 and takes the low target, as does any value below the middle
  // tier.
  const int target = tier >= GameQualityLevel::High  ? mHighScreenHeight
                     : tier == GameQualityLevel::Mid ? mMidScreenHeight
                                                     : mLowScreenHeight;
  int fitW = w, fitH = h;
  if (h > target) {
    // Scales the width with the height to keep the shape: 1000 by 2000 with a target of 1600
    // becomes 800 by 1600. A screen no taller than the target is never enlarged.
    fitW = static_cast<int>(
        std::floor(static_cast<float>(w) / static_cast<float>(h) * static_cast<float>(target)));
    fitH = target;
  }
  const int shortSide = static_cast<int>(std::floor(ratio * static_cast<float>(fitW)));
  const int longSide = static_cast<int>(std::floor(ratio * static_cast<float>(fitH)));
  LogUtil::Log("SetResolution:", shortSide, "-", longSide);
  app.setResolution(shortSide, longSide, true);
  // The rate relates the final height to the fitted one. It is 1 on ordinary screens; above a
  // width-to-height ratio of 0.8, an mPadScreenRatio of 0.75 turns 1600 into 1200 and gives 0.75.
  SDEFINE::SCREEN_RATE = static_cast<float>(longSide) / static_cast<float>(fitH);
}

// Three sources in falling priority: a simulator has no notch, then the first configured fragment
// found in the model name, then the safe area.
void QualityMgr::InitDeviceNotch() {
  const std::string model = GlobalUtil::DeviceModel();
  LogUtil::Log("deviceName:", model);
  if (IsSimulator()) {
    SDEFINE::InitOffset(0);
    SDEFINE::SetNotch(false);
    return;
  }
  const std::string lowerModel = Lower(model);
  for (const auto& [fragment, height] : mDeviceNotchDic) {
    if (lowerModel.find(Lower(fragment)) == std::string::npos) continue;
    // Converts the configured height from the mStandHeight scale to this screen: 80 on a 2400
    // screen with a stand height of 2000 would give 96. The double keeps the fraction until the
    // floor.
    const int offset = static_cast<int>(
        std::floor(static_cast<double>(height) * GlobalUtil::DeviceDefaultScreenHeight() /
                   SDEFINE::mStandHeight));
    SDEFINE::InitOffset(offset);
    SDEFINE::SetNotch(true);
    LogUtil::Log("config notch:", offset);
    return;
  }
  // The safe area's top edge is measured on the screen as it is held: held in landscape, the
  // vertical side is the short one, and the long side would make a notch of their difference.
  const auto& app = engine::app();
  const int vertical = app.screenWidth() > app.screenHeight()
                           ? GlobalUtil::DeviceDefaultScreenWidth()
                           : GlobalUtil::DeviceDefaultScreenHeight();
  const int inset = vertical - GlobalUtil::DeviceDefaultYMax();
  LogUtil::Log("yMaxNotch:", inset);
  // An inset of up to 5 is treated as no notch. With a vertical side of 2400 and a top edge at
  // 2310, the offset is 90.
  if (inset > 5) {
    SDEFINE::InitOffset(inset);
    SDEFINE::SetNotch(true);
  } else {
    SDEFINE::InitOffset(0);
    SDEFINE::SetNotch(false);
  }
}

const QualityInfo* QualityMgr::GetQualityInfo(int32_t qualityType) const {
  auto it = mQualityDic.find(qualityType);
  return it == mQualityDic.end() ? nullptr : &it->second;
}

// With `force` the entry overwrites all four switches; without it, only those still unset (-1) are
// filled, so stored choices survive. An unknown "GameQuality" changes nothing and keeps the
// earlier selection.
void QualityMgr::SetQualityInfo(bool force) {
  const QualityInfo* info = GetQualityInfo(PrefsUtil::GetInt("GameQuality", -1));
  if (!info) return;
  // Points into mQualityDic, so an entry must not be erased while it is selected.
  mQualityInfo = info;
  const std::pair<const char*, int32_t> switches[] = {{"Anti_Aliasing", info->mAnti_Aliasing},
                                                      {"Bloom", info->mBloom},
                                                      {"Tonemapping", info->mTonemapping},
                                                      {"Vignette", info->mVignette}};
  for (const auto& [key, value] : switches)
    if (force || PrefsUtil::GetInt(key, -1) == -1) PrefsUtil::SetInt(key, value);
}

void QualityMgr::SetQualityLevel() {
  if (mQualityInfo) engine::QualitySettings::setQualityLevel(mQualityInfo->mQualityType, true);
}

// Works from the preference rather than mQualityInfo, and a missing one counts as 0 here, giving a
// maximum LOD of 100 even when no entry was selected.
void QualityMgr::SetCameraLevel() {
  const int quality = PrefsUtil::GetInt("GameQuality", 0);
  engine::Shader::setGlobalMaximumLOD(quality == 0 ? 100 : quality == 1 ? 200 : 300);
}

// Reads the switches back from the preferences, so SetQualityInfo has to store them first. Without
// a selected entry nothing changes, FXAA included; without a "GlobalVolume" object, FXAA is still
// set.
void QualityMgr::SetPostProcess() {
  if (!mQualityInfo) return;
  if (engine::GameObject* go = engine::GameObject::find("GlobalVolume")) {
    if (auto* volume = go->getComponent<engine::Volume>(); volume && volume->profile()) {
      const bool bloom = PrefsUtil::GetInt("Bloom", -1) == 1;
      const bool vignette = PrefsUtil::GetInt("Vignette", -1) == 1;
      for (auto& effect : volume->profile()->components) {
        if (effect->name().find("Bloom") != std::string::npos) effect->active = bloom;
        if (effect->name().find("Vignette") != std::string::npos) effect->active = vignette;
      }
    }
  }
  FXAAFeature::EnableFXAA = PrefsUtil::GetInt("Anti_Aliasing", -1) > 0;
}

// For the first setup: switches already stored are kept, and the post-processing volume is not
// touched.
void QualityMgr::SetDefaultDeviceQuality() {
  SetQualityInfo(false);
  SetQualityLevel();
  SetCameraLevel();
}

// For a changed "GameQuality": the new entry replaces individually stored switches before
// SetPostProcess applies them.
void QualityMgr::UpdateQualitySetting() {
  SetQualityInfo(true);
  SetQualityLevel();
  SetCameraLevel();
  SetPostProcess();
}

// One failed criterion is enough to call the device low. Platforms other than Android never are.
bool QualityMgr::GetIsLowQuality() {
  if (engine::app().platform() != engine::PlatformKind::Android) return false;
  const std::string model = GlobalUtil::DeviceModel();
  const std::string lowerModel = Lower(model);
  // A match is only remembered here, so the hardware figures below are logged for listed devices
  // too.
  bool listed = false;
  for (const auto& fragment : mDeviceQuitList) {
    if (lowerModel.find(Lower(fragment)) != std::string::npos) {
      listed = true;
      LogUtil::Log("low deviceName:", model);
      break;
    }
  }
  const int frequency = DeviceFrequency();
  const int memory = DeviceMemoryMB();
  LogUtil::Log("deviceModel:", model);
  LogUtil::Log("frequency:", frequency);
  LogUtil::Log("memory:", memory);
  // A frequency or memory of 0 or less is taken as unknown and does not count against the device.
  // A value equal to the limit passes.
  if (frequency > 0 && frequency < GlobalUtil::LowDeviceFrequency()) return true;
  if (memory > 0 && memory < GlobalUtil::LowDeviceMemory()) return true;
  // Simulators are exempt from the screen height limit alone; the other checks still apply to
  // them.
  if (GlobalUtil::DeviceDefaultScreenHeight() < GlobalUtil::LowDeviceScreenHeight() &&
      !IsSimulator())
    return true;
  return listed;
}
