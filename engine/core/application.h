#pragma once
// Application and device facts.
//
// The facts come from a device profile (JSON; the README documents every key)
// and from the app manifest "app_manifest.json" in the packaged folder
// ({"version": "...", "bundleIdentifier": "..."}). Missing keys keep the
// defaults below, which describe a typical Android phone. The platform kind is
// fixed when the engine is created and does not change while it lives.
//
// Requests to the platform (vibrate, open an address, screenshot, quit) are
// recorded in order; the player prints them, and quit ends the frame loop
// after the current frame.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace engine {

enum class PlatformKind { Android, IPhone, Desktop, Editor };
enum class NetworkReachability { NotReachable = 0, CarrierData = 1, LocalAreaNetwork = 2 };
enum class ScreenOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4
};

struct DeviceProfile {
  PlatformKind platform = PlatformKind::Android;
  std::string systemLanguage =
      "ChineseSimplified";  // engine language names: English, ChineseSimplified, ...
  NetworkReachability reachability = NetworkReachability::LocalAreaNetwork;
  int screenWidth = 1080;
  int screenHeight = 2340;
  Rect safeArea{0, 0, 1080, 2260};
  ScreenOrientation orientation = ScreenOrientation::Portrait;
  std::string deviceModel = "Kestrel K20";
  std::string deviceUniqueIdentifier = "a1b2c3d4e5f60718";
  std::string deviceName = "K20";
  std::string processorType = "ARM64 FP ASIMD AES";
  int processorCount = 8;
  int processorFrequency = 2400;  // MHz
  int systemMemorySize = 8000;    // MB
  std::string graphicsDeviceVendor = "ARM";
  std::string graphicsDeviceName = "Mali-G76";
  int graphicsMemorySize = 2048;  // MB
  float batteryLevel = 0.8f;
  int batteryStatus = 3;  // 1 charging, 2 discharging, 3 not charging, 4 full
  Quaternion gyroAttitude{};
  bool gyroscopeSupported = true;
  std::string operatingSystem = "Android OS 13 / API-33";
  bool isSimulator = false;
  float dpi = 440;

  // Reads a profile; unknown keys are ignored. Returns false with `error` set
  // when the file cannot be read or is not a JSON object.
  static bool load(const std::string& path, DeviceProfile& out, std::string& error);
  static bool parse(const std::string& json, DeviceProfile& out, std::string& error);
};

struct PlatformRequest {
  std::string kind;  // "vibrate", "openURL", "screenshot", "quit"
  std::string argument;
};

class Application {
 public:
  Application() = default;
  explicit Application(DeviceProfile profile) : device_(std::move(profile)) {}

  PlatformKind platform() const { return device_.platform; }
  const DeviceProfile& device() const { return device_; }
  DeviceProfile& mutableDevice() {
    return device_;
  }  // tests and the player change facts at run time

  // App manifest and folders.
  const std::string& version() const { return version_; }
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }
  const std::string& persistentDataPath() const { return persistentDataPath_; }
  const std::string& streamingAssetsPath() const { return streamingAssetsPath_; }
  const std::string& dataPath() const { return dataPath_; }
  void setVersion(std::string v) { version_ = std::move(v); }
  void setBundleIdentifier(std::string id) { bundleIdentifier_ = std::move(id); }
  void setPersistentDataPath(std::string p) { persistentDataPath_ = std::move(p); }
  void setStreamingAssetsPath(std::string p) { streamingAssetsPath_ = std::move(p); }
  void setDataPath(std::string p) { dataPath_ = std::move(p); }
  // Reads "app_manifest.json" in the packaged folder; false with `error` if absent or invalid.
  bool loadManifest(std::string& error);

  NetworkReachability internetReachability() const { return device_.reachability; }
  void setInternetReachability(NetworkReachability r) { device_.reachability = r; }

  // Screen.
  int screenWidth() const { return device_.screenWidth; }
  int screenHeight() const { return device_.screenHeight; }
  Rect safeArea() const { return device_.safeArea; }
  ScreenOrientation orientation() const { return device_.orientation; }
  // Rendering resolution; the screen facts follow it, as on a phone.
  void setResolution(int width, int height, bool fullScreen);
  bool fullScreen() const { return fullScreen_; }
  int targetFrameRate() const { return targetFrameRate_; }
  void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }

  // Platform requests.
  void vibrate() { record("vibrate", ""); }
  void openURL(const std::string& url) { record("openURL", url); }
  // Writes a placeholder PNG under the persistent folder (a path relative to it) and records it.
  void captureScreenshot(const std::string& fileName);
  void quit();
  bool quitRequested() const { return quitRequested_; }
  const std::vector<PlatformRequest>& requests() const { return requests_; }
  // Called for every request as it is made (the player prints them).
  std::function<void(const PlatformRequest&)> onRequest;

 private:
  void record(std::string kind, std::string argument);
  DeviceProfile device_;
  std::string version_ = "1.0.0";
  std::string bundleIdentifier_ = "com.bramley.varnel";
  std::string persistentDataPath_ = ".";
  std::string streamingAssetsPath_ = ".";
  std::string dataPath_ = ".";
  bool fullScreen_ = true;
  int targetFrameRate_ = -1;
  bool quitRequested_ = false;
  std::vector<PlatformRequest> requests_;
};

// The current engine's application (see engine/core/engine.h).
Application& app();

}  // namespace engine
