/*
 * Fills the device facts and the app's version from JSON files and carries out requests to the
 * platform. Both loaders read the whole file, parse it without exceptions and report failure
 * through a bool and an error text. Requests all end in record(), which keeps them in order and
 * tells the listener; quitting only raises a flag for the frame loop to see.
 */
#include "engine/core/application.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace engine {

namespace {

using nlohmann::json;

// An absent or null key leaves out as it was, which is how the defaults survive. A value of the
// wrong kind, such as text for a number, throws a json::exception, so callers need a handler.
template <class T>
void take(const json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->get<T>();
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  // Only a failed open returns false, with out untouched. An empty file gives true and empty text,
  // which the JSON parsers then reject.
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

// Fields are written straight into p as they are read, so after a failure p may hold a mix of new
// and earlier values.
bool DeviceProfile::parse(const std::string& text, DeviceProfile& p, std::string& error) {
  // With exceptions off, malformed text comes back as a discarded value, tested next.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "device profile is not a JSON object";
    return false;
  }
  try {
    // The names are matched exactly, case included. An absent key or an empty string matches no
    // branch and keeps the current platform; other text is an error. Reachability and orientation
    // work the same way.
    std::string platform;
    take(j, "platform", platform);
    if (platform == "android")
      p.platform = PlatformKind::Android;
    else if (platform == "iphone")
      p.platform = PlatformKind::IPhone;
    else if (platform == "desktop")
      p.platform = PlatformKind::Desktop;
    else if (platform == "editor")
      p.platform = PlatformKind::Editor;
    else if (!platform.empty()) {
      error = "unknown platform '" + platform + "'";
      return false;
    }
    std::string reach;
    take(j, "reachability", reach);
    if (reach == "none")
      p.reachability = NetworkReachability::NotReachable;
    else if (reach == "carrier")
      p.reachability = NetworkReachability::CarrierData;
    else if (reach == "lan")
      p.reachability = NetworkReachability::LocalAreaNetwork;
    else if (!reach.empty()) {
      error = "unknown reachability '" + reach + "'";
      return false;
    }
    std::string orientation;
    take(j, "orientation", orientation);
    if (orientation == "portrait")
      p.orientation = ScreenOrientation::Portrait;
    else if (orientation == "portraitUpsideDown")
      p.orientation = ScreenOrientation::PortraitUpsideDown;
    else if (orientation == "landscapeLeft")
      p.orientation = ScreenOrientation::LandscapeLeft;
    else if (orientation == "landscapeRight")
      p.orientation = ScreenOrientation::LandscapeRight;
    else if (!orientation.empty()) {
      error = "unknown orientation '" + orientation + "'";
      return false;
    }
    take(j, "systemLanguage", p.systemLanguage);
    take(j, "screenWidth", p.screenWidth);
    take(j, "screenHeight", p.screenHeight);
    // Must come after the screen size, which the fallback uses. Without a four-element array the
    // safe area becomes the whole screen, not the struct's default: a profile giving only 1440 by
    // 3200 gets {0, 0, 1440, 3200}.
    if (auto it = j.find("safeArea"); it != j.end() && it->is_array() && it->size() == 4)
      p.safeArea = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                    (*it)[3].get<float>()};
    else
      p.safeArea = {0, 0, static_cast<float>(p.screenWidth), static_cast<float>(p.screenHeight)};
    take(j, "deviceModel", p.deviceModel);
    take(j, "deviceUniqueIdentifier", p.deviceUniqueIdentifier);
    take(j, "deviceName", p.deviceName);
    take(j, "processorType", p.processorType);
    take(j, "processorCount", p.processorCount);
    take(j, "processorFrequency", p.processorFrequency);
    take(j, "systemMemorySize", p.systemMemorySize);
    take(j, "graphicsDeviceVendor", p.graphicsDeviceVendor);
    take(j, "graphicsDeviceName", p.graphicsDeviceName);
    take(j, "graphicsMemorySize", p.graphicsMemorySize);
    take(j, "batteryLevel", p.batteryLevel);
    take(j, "batteryStatus", p.batteryStatus);
    // Unlike the safe area, a missing or wrongly sized array here keeps the current attitude.
    if (auto it = j.find("gyroAttitude"); it != j.end() && it->is_array() && it->size() == 4)
      p.gyroAttitude = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                        (*it)[3].get<float>()};
    take(j, "gyroscopeSupported", p.gyroscopeSupported);
    take(j, "operatingSystem", p.operatingSystem);
    take(j, "isSimulator", p.isSimulator);
    take(j, "dpi", p.dpi);
  } catch (const json::exception& e) {
    error = std::string("device profile: ") + e.what();
    return false;
  }
  return true;
}

bool DeviceProfile::load(const std::string& path, DeviceProfile& out, std::string& error) {
  std::string text;
  if (!readFile(path, text)) {
    error = "cannot read device profile " + path;
    return false;
  }
  return parse(text, out, error);
}

// The packaged folder's path must be set before this call. The version is required and checked
// before anything is stored, so a failure changes no member; a bundle identifier that is absent or
// not a string is passed over and the current one stays.
bool Application::loadManifest(std::string& error) {
  std::string text;
  std::string path = streamingAssetsPath_ + "/app_manifest.json";
  if (!readFile(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("version") || !j["version"].is_string()) {
    error = path + " is not a manifest with a version string";
    return false;
  }
  version_ = j["version"].get<std::string>();
  if (j.contains("bundleIdentifier") && j["bundleIdentifier"].is_string())
    bundleIdentifier_ = j["bundleIdentifier"].get<std::string>();
  return true;
}

// Writes into the device profile itself, so screenWidth() and screenHeight() give the new size at
// once. The request's text holds just the size, such as "1280x720".
void Application::setResolution(int width, int height, bool fullScreen) {
  device_.screenWidth = width;
  device_.screenHeight = height;
  fullScreen_ = fullScreen;
  record("setResolution", std::to_string(width) + "x" + std::to_string(height));
}

void Application::captureScreenshot(const std::string& fileName) {
  std::string path = fileName;
  // A name starting with a slash is used as it stands; "shot.png" goes under the persistent
  // folder. The request records the name as given, not the joined path.
  if (path.empty() || path[0] != '/') path = persistentDataPath_ + "/" + fileName;
  // A minimal valid 1x1 PNG stands in for the frame.
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(kPng), sizeof(kPng));
  record("screenshot", fileName);
}

void Application::quit() {
  // Set before recording, so a listener called from record() already sees quitRequested() as true.
  quitRequested_ = true;
  record("quit", "");
}

void Application::record(std::string kind, std::string argument) {
  requests_.push_back({std::move(kind), std::move(argument)});
  // The listener gets a reference into the vector, good only until another request is appended,
  // which may move the elements. The request is already in requests() by then.
  if (onRequest) onRequest(requests_.back());
}

}  // namespace engine
