#pragma once
// Fetches the remote configuration of this app version from the CDN:
// "Config.json", then "Res.json" (or "ResWhiteList.json" for white-listed
// test devices), then "Quality.json" through the quality manager. Failures are
// reported, not retried: each one moves to the next CDN root, so the caller's
// next attempt goes to another host.
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

class CDNMgr : public engine::Component {
 public:
  using Callback = std::function<void()>;
  using ErrorCallback = std::function<void(int code)>;
  using TextCallback = std::function<void(const std::string& text)>;

  CDNMgr();

  // The component once created; null after it has been destroyed.
  static CDNMgr* Instance() { return s_Instance.get(); }

  // One attempt at the whole chain; exactly one of the callbacks follows.
  void LoadAllWebConfig(Callback cb, ErrorCallback cbError);
  // Fetches one address with the chain's rules and hands its text to `cb`.
  void LoadCDNConfig(const std::string& path, TextCallback cb);
  std::string GetResConfigPath() const;
  // Moves to the next CDN root, wrapping to the first.
  void ResetLoadCDNConfig();

  // Read the texts of the files into the shared state; false on a parse failure.
  bool ParseConfig(const std::string& text);
  bool ParseResConfig(const std::string& text);

  int mTimeOut = 15;
  int LoadConfigIndex() const { return mLoadConfigIndex; }
  bool IsWhiteList() const { return mIsWhiteList; }
  const std::string& ConfigPath() const { return mConfigPath; }

 private:
  engine::Task IWebLoader(std::string path, TextCallback cb);
  engine::Task ILoadAllWebConfig();
  void Fail(int code);
  void LoadQualityConfigCallback();
  void LoadQualityConfigError();

  Callback mLoadAllCDNConfigComplete;
  ErrorCallback mLoadAllCDNConfigError;
  int mLoadConfigIndex = 0;
  std::string mConfigPath;
  std::string mResConfigPath;
  std::string mResWhiteListConfigPath;
  bool mIsWhiteList = false;

  static inline engine::Ref<CDNMgr> s_Instance;
};
