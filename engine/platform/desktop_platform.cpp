/*
 * Answers the SystemTool methods from in-process state: a mutex-guarded string serves as the
 * clipboard, reached by Java calls and by the C++ functions alike.
 */
#include "engine/platform/desktop_platform.h"

#include <mutex>

#include "engine/core/engine.h"
#include "engine/platform/java_bridge.h"

namespace engine {

namespace {

std::mutex g_clipboardMutex;
std::string g_clipboard;

}  // namespace

std::string desktopClipboard() {
  std::lock_guard lock(g_clipboardMutex);
  // The returned copy is made while the lock is held, so callers never see a string being
  // replaced.
  return g_clipboard;
}

void setDesktopClipboard(const std::string& text) {
  std::lock_guard lock(g_clipboardMutex);
  g_clipboard = text;
}

void registerDesktopJavaClasses(const DeviceProfile& profile) {
  // Copied out because the registered lambda may be called after the caller's profile is gone.
  const bool simulator = profile.isSimulator;
  JavaBridge::registerStatic(kSystemToolClass, "getIsSimulator", [simulator](const JavaArgs&) {
    return JavaValue(Engine::exists() ? app().device().isSimulator : simulator);
  });
  JavaBridge::registerStatic(kSystemToolClass, "getClipboard",
                             [](const JavaArgs&) { return JavaValue(desktopClipboard()); });
  JavaBridge::registerStatic(kSystemToolClass, "setClipboard", [](const JavaArgs& args) {
    // A wrong argument count or type both end up as null here.
    const std::string* text = args.size() == 1 ? std::get_if<std::string>(&args[0]) : nullptr;
    if (!text)
      throw JavaException("java.lang.NoSuchMethodError: SystemTool.setClipboard takes one string");
    setDesktopClipboard(*text);
    return JavaValue();
  });
}

}  // namespace engine
