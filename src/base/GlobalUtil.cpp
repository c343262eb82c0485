/*
 * Implements the start-up settings that need more than a plain getter, and answers questions about
 * the device by asking the engine's app at each call. Settings live in static fields, so callers
 * share them. The platform tests go through platformKind, which copes without an engine; the
 * device getters go straight to the app. GetZipServer reads the list stored by SetZipServer and
 * returns an empty one while none is stored.
 */
#include "base/GlobalUtil.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <system_error>

#include "engine/core/application.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/io/files.h"

namespace {

const engine::DeviceProfile& device() {
  return engine::app().device();
}

engine::PlatformKind platformKind() {
  // Without an engine (plain unit code) the app is the Android build.
  return engine::Engine::exists() ? engine::app().platform() : engine::PlatformKind::Android;
}

}  // namespace

void GlobalUtil::SetFps(bool v) {
  // Stored before the listener runs, so a listener that reads Fps() sees the new value.
  mFps = v;
  if (FpsListener) FpsListener(v);
}

void GlobalUtil::AddInitString(const std::string& key, const std::string& val) {
  // emplace leaves an existing entry untouched, which is what makes the first definition win.
  InitStringDic.emplace(key, val);
}

std::string GlobalUtil::GetInitString(const std::string& key) {
  auto it = InitStringDic.find(key);
  return it == InitStringDic.end() ? key : it->second;
}

void GlobalUtil::ClearInitString() {
  InitStringDic.clear();
}

// Makes one pass over each host's map, tracking the nearest version at or below the local one and
// the smallest version as a fallback. With versions 10, 20 and 30, local 25 gives differences 15,
// 5 and -5 and picks 20; local 5 finds none and falls back to 10.
std::vector<std::string> GlobalUtil::GetZipServer(int localZipVersion) {
  std::vector<std::string> result;
  result.reserve(s_ZipServer.size());
  for (const auto& host : s_ZipServer) {
    const std::string* best = nullptr;
    long long bestDiff = INT_MAX;
    const std::string* min = nullptr;
    int minKey = INT_MAX;
    for (const auto& [key, value] : host) {
      // Widened before subtracting, because the difference of two ints can overflow an int.
      long long diff = static_cast<long long>(localZipVersion) - key;
      if (diff >= 0 && diff < bestDiff) {
        bestDiff = diff;
        best = &value;
      }
      // The null test lets the first entry in even if its version is INT_MAX, which is not below
      // the starting minKey.
      if (!min || key < minKey) {
        minKey = key;
        min = &value;
      }
    }
    // Pushed for an empty map as well, so result[i] belongs to host i of the list.
    result.push_back(best ? *best : (min ? *min : std::string()));
  }
  return result;
}

std::string GlobalUtil::GetABNameByPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GlobalUtil::GetPrefsKey(const std::string& key) {
  // The version is part of the key, so a value saved under one app version is not found under the
  // next.
  return engine::app().bundleIdentifier() + engine::app().version() + key;
}

float GlobalUtil::DeviceBatteryLevel() {
  return device().batteryLevel;
}
int GlobalUtil::DeviceBatteryStatus() {
  return device().batteryStatus;
}
std::string GlobalUtil::DeviceModel() {
  return device().deviceModel;
}
std::string GlobalUtil::OperatingSystem() {
  return device().operatingSystem;
}
std::string GlobalUtil::DeviceOperatingSystem() {
  return device().operatingSystem;
}
std::string GlobalUtil::DeviceID() {
  return device().deviceUniqueIdentifier;
}
std::string GlobalUtil::DeviceProcessorType() {
  return device().processorType;
}
int GlobalUtil::DeviceProcessorCount() {
  return device().processorCount;
}
float GlobalUtil::DeviceProcessorFrequency() {
  return static_cast<float>(device().processorFrequency) / 1000.0f;
}
float GlobalUtil::DeviceMemory() {
  return static_cast<float>(device().systemMemorySize) / 1000.0f;
}
std::string GlobalUtil::DeviceVendorName() {
  return device().graphicsDeviceVendor;
}
int GlobalUtil::DeviceScreenWidth() {
  return std::min(engine::app().screenWidth(), engine::app().screenHeight());
}
int GlobalUtil::DeviceScreenHeight() {
  return std::max(engine::app().screenWidth(), engine::app().screenHeight());
}
bool GlobalUtil::IsWifiConnect() {
  return engine::app().internetReachability() == engine::NetworkReachability::LocalAreaNetwork;
}

engine::Quaternion GlobalUtil::GetGyroscopeRotation() {
  constexpr float kQuarterTurn = 1.5707964f;
  engine::Quaternion q0;  // identity
  auto orientation = engine::app().orientation();
  if (orientation == engine::ScreenOrientation::LandscapeLeft ||
      orientation == engine::ScreenOrientation::LandscapeRight) {
    float angle =
        orientation == engine::ScreenOrientation::LandscapeLeft ? -kQuarterTurn : kQuarterTurn;
    // A turn about z, stored through half its angle: landscape left gives about (0, 0, -0.7071,
    // 0.7071). Orientations other than the two landscape ones keep the identity.
    q0 = {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
  }
  // The gyroscope reports a right-handed attitude; the engine's frame is left-handed.
  const engine::Quaternion& a = device().gyroAttitude;
  engine::Quaternion b{a.x, a.y, -a.z, -a.w};
  return b * q0;
}

bool GlobalUtil::IsInView(engine::Vector3 posWS) {
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return false;
  engine::Vector3 v = camera->worldToViewportPoint(posWS);
  engine::Vector3 d = posWS - camera->position();
  // A point at the camera has no direction; the zero vector makes the dot product 0, so the point
  // counts as not in view.
  d = d.length() <= 0.00001f ? engine::Vector3{} : d.normalized();
  // The dot product is needed beside the viewport bounds, since a point behind the camera can
  // project inside them too.
  return d.dot(camera->forward()) > 0 && v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1;
}

void GlobalUtil::Vibrate() {
  engine::app().vibrate();
}

void GlobalUtil::CaptureScreen(const std::string& name) {
  std::string fileName = name + ".png";
  std::string inPersistent = engine::app().persistentDataPath() + "/" + fileName;
  // Removed before the capture is requested, so an earlier picture of the same name is not taken
  // for the new one.
  if (engine::Files::fileExists(inPersistent)) engine::Files::remove(inPersistent);
  engine::app().captureScreenshot(fileName);
}

void GlobalUtil::GC() {
  // The desktop engine frees assets and objects as soon as nothing holds them
  // (memory of destroyed objects is released at the end of each frame), so
  // there is nothing left to unload or collect here.
}

bool GlobalUtil::DeviceIsAndroid() {
  return platformKind() == engine::PlatformKind::Android;
}
bool GlobalUtil::DeviceIsIphone() {
  return platformKind() == engine::PlatformKind::IPhone;
}
bool GlobalUtil::DeviceIsEditor() {
  return platformKind() == engine::PlatformKind::Editor;
}
bool GlobalUtil::DeviceIsStandalone() {
  return platformKind() == engine::PlatformKind::Desktop;
}
bool GlobalUtil::DeviceIsMobile() {
  return DeviceIsAndroid() || DeviceIsIphone();
}

DevicePlatformType GlobalUtil::GetDevicePlatform() {
  switch (platformKind()) {
    case engine::PlatformKind::Android:
      return DevicePlatformType::PlatformType_Android;
    case engine::PlatformKind::IPhone:
      return DevicePlatformType::PlatformType_iOS;
    case engine::PlatformKind::Desktop:
    case engine::PlatformKind::Editor:
      break;
  }
  // Reached by the desktop and the editor alike; DeviceIsEditor is what tells them apart.
  return DevicePlatformType::PlatformType_WinStandalone;
}

// Repeats the initial values written at the fields, so a default changed there must be changed
// here as well. mFps is written directly, which leaves FpsListener uncalled.
void GlobalUtil::ResetForTests() {
  InitStringDic.clear();
  LansList.clear();
  sb.clear();
  DebugMode = false;
  mFps = false;
  mSDK = false;
  mGameFrameRate = 30;
  mLanType = LanType::zh;
  Max_Second_Disconnect = 5;
  NetworkTimer = 1;
  HeartTimer = 1;
  Reconnect_Num = 40;
  Connect_Timeout = 6;
  GAME_ID = "5304";
  GAME_NAME = "Varnel";
  SDKInitCode = 0;
  SDKEntity.clear();
  SDKSign.clear();
  SDKOpenID.clear();
  EditorOpenID.clear();
  LoginToken.clear();
  WebServerPath.clear();
  SiyuPath.clear();
  NoticePath.clear();
  s_LowDeviceQuit = false;
  s_LowDeviceFrequency = 0;
  s_LowDeviceMemory = 0;
  s_LowDeviceScreenHeight = 0;
  s_DeviceDefaultScreenWidth = 0;
  s_DeviceDefaultScreenHeight = 0;
  s_DeviceDefaultXMax = 0;
  s_DeviceDefaultYMax = 0;
  s_WhiteList.clear();
  s_ForceUpdateUrl.clear();
  s_GM = false;
  s_BaseZipServer.clear();
  s_ZipServer.clear();
  s_ZipLocalVersion = 0;
  s_ZipServerVersion = 0;
  s_GameIONum = 0;
}
