#pragma once
// The app's door to the native system plugin: static calls on the Java class
// "com.bramley.kestrelplugin.systemtool.SystemTool".
#include <string>

class AndroidInterface {
 public:
  // The plugin's Java class, bound on first use.
  static const std::string& aj();

  // A call the plugin cannot answer (class or method missing, the method
  // failing) is an error line in the log and the answer false or "".
  static bool GetDeviceIsSimulator();
  static std::string GetClipboard();
  static void SetClipboard(const std::string& str);
};
