#pragma once
// Reads the CDN release pointer shipped in the app package, and fronts the
// native system plugin (emulator test, clipboard, opening addresses).
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/task.h"

class PluginMgr : public engine::Component {
 public:
  // The component once created; null before, and after it has been destroyed.
  static PluginMgr* Instance() { return s_Instance.get(); }

  std::string mCDN = "/cdn_release.dis";
  std::string mCDNResRootPath;  // address of the release pointer in the packaged folder
  std::vector<std::string> mCDNResArr;
  std::function<void()> mCDNResCallback;

  // Reads the release pointer (again and again until it succeeds), then calls `callback`.
  void Init(std::function<void()> callback);
  const std::vector<std::string>& GetCDNRes() const { return mCDNResArr; }
  // The plugin's calls hold no state of the component, so they are static: the game's logic
  // calls them long after the launch scene (and this component with it) has gone.
  // "en" for English, "tw" for Traditional Chinese, "zh" for every other system language.
  static std::string GetDeviceLanguage();
  static bool GetIsSimulator();
  static void OpenUrl(const std::string& uri, bool hiddentab);
  static std::string GetClipboard();
  static void SetClipboard(const std::string& str);

  // The release pointer's text split at every "|", nothing trimmed.
  static std::vector<std::string> SplitRoots(const std::string& text);

 protected:
  void awake() override;

 private:
  engine::Task ICDNRes();
  static inline engine::Ref<PluginMgr> s_Instance;
};
