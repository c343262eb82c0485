#include "sdk/AndroidInterface.h"

#include <exception>

#include "engine/platform/java_bridge.h"
#include "engine/core/log.h"

namespace {

engine::JavaValue call(const char* method, const engine::JavaArgs& args = {}) {
  try {
    return engine::JavaBridge::callStatic(AndroidInterface::aj(), method, args);
  } catch (const std::exception& e) {
    engine::Log::error(std::string("SystemTool.") + method + " failed: " + e.what());
  }
  return {};
}

}  // namespace

const std::string& AndroidInterface::aj() {
  static const std::string kClass = "com.bramley.kestrelplugin.systemtool.SystemTool";
  return kClass;
}

bool AndroidInterface::GetDeviceIsSimulator() {
  engine::JavaValue v = call("getIsSimulator");
  const bool* b = std::get_if<bool>(&v);
  return b && *b;
}

std::string AndroidInterface::GetClipboard() {
  engine::JavaValue v = call("getClipboard");
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

void AndroidInterface::SetClipboard(const std::string& str) {
  call("setClipboard", {str});
}
