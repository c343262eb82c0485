#pragma once
// The desktop platform's Java classes, registered on the Java bridge
// (engine/platform/java_bridge.h) by the player at start; tests call it too.
//
// com.bramley.kestrelplugin.systemtool.SystemTool:
//   "getIsSimulator" ()        -> bool: the device profile's isSimulator (the
//                                 current engine's device facts when an engine
//                                 exists, so run-time changes show; otherwise
//                                 the profile given here)
//   "getClipboard"   ()        -> string: the clipboard's text ("" at first)
//   "setClipboard"   (string)  -> nothing; the clipboard holds the text afterwards
// The clipboard is in-process and shared by all threads. setClipboard without
// one string argument throws JavaException, as a mismatched Java call does.
#include <string>

#include "engine/core/application.h"

namespace engine {

inline constexpr const char* kSystemToolClass = "com.bramley.kestrelplugin.systemtool.SystemTool";

void registerDesktopJavaClasses(const DeviceProfile& profile);

// The in-process clipboard behind the Java methods.
std::string desktopClipboard();
void setDesktopClipboard(const std::string& text);

}  // namespace engine
