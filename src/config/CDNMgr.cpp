#include "config/CDNMgr.h"

#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/ConfigJson.h"
#include "config/PlatformSections.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/io/web_request.h"
#include "quality/QualityMgr.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"
#include "sdk/PluginMgr.h"
#include "base/PrefsUtil.h"
#include "base/TextUtil.h"
#include "base/ConnectCode.h"

using nlohmann::json;

namespace {

// A missing plugin manager looks the same to callers as an empty root list.
std::vector<std::string> CDNRoots() {
  PluginMgr* plugin = PluginMgr::Instance();
  if (!plugin) return {};
  return plugin->GetCDNRes();
}

}  // namespace

CDNMgr::CDNMgr() {
  s_Instance = this;
}

// The callbacks are stored before the coroutine starts, because Fail reads them from the members
// and an empty root list fails at once. Only one pair is kept, so a new call replaces the earlier
// pair.
void CDNMgr::LoadAllWebConfig(Callback cb, ErrorCallback cbError) {
  mLoadAllCDNConfigComplete = std::move(cb);
  mLoadAllCDNConfigError = std::move(cbError);
  startCoroutine(ILoadAllWebConfig());
}

// `cb` hears only of success. A failed fetch moves the root index and goes to the error callback
// stored by LoadAllWebConfig, if there is one.
void CDNMgr::LoadCDNConfig(const std::string& path, TextCallback cb) {
  startCoroutine(IWebLoader(path, std::move(cb)));
}

std::string CDNMgr::GetResConfigPath() const {
  return mIsWhiteList ? mResWhiteListConfigPath : mResConfigPath;
}

void CDNMgr::ResetLoadCDNConfig() {
  ++mLoadConfigIndex;
  // With three roots the index runs 0, 1, 2, 0. With no roots it stays at 0.
  if (mLoadConfigIndex >= static_cast<int>(CDNRoots().size())) mLoadConfigIndex = 0;
}

// Calls a copy of the stored callback, since a new LoadAllWebConfig from inside it assigns the
// member, which would replace the function while it is still running.
void CDNMgr::Fail(int code) {
  // The callback may start the next attempt at once; nothing here runs after it.
  auto onError = mLoadAllCDNConfigError;
  if (onError) onError(code);
}

// `path` is taken by value because the coroutine can outlive the caller's string.
engine::Task CDNMgr::IWebLoader(std::string path, TextCallback cb) {
  auto request = engine::WebRequest::get(GlobalUtil::GetUri(path), mTimeOut);
  co_await request;
  // An empty body counts as a failure even with status 200, so the parsers are not handed an empty
  // download.
  const bool ok = request->result() == engine::WebResult::Success &&
                  request->responseCode() == 200 && !request->data().empty();
  // The text is copied out before dispose, so the callback does not depend on the request.
  std::string text = ok ? request->text() : std::string();
  request->dispose();
  if (ok) {
    cb(text);
    co_return;
  }
  engine::Log::error("cdn config load error:" + LogUtil::Excerpt(path));
  // The index moves before Fail, so an attempt started inside the error callback already uses the
  // next root.
  ResetLoadCDNConfig();
  Fail(ConnectCode::CONFIG_PATH_NET_ERROR);
}

engine::Task CDNMgr::ILoadAllWebConfig() {
  const std::vector<std::string> roots = CDNRoots();
  if (roots.empty()) {
    engine::Log::error("cdn config error:no cdn root");
    Fail(ConnectCode::CONFIG_PATH_NET_ERROR);
    co_return;
  }
  // The root list may be shorter than when the index was last set.
  if (mLoadConfigIndex >= static_cast<int>(roots.size())) mLoadConfigIndex = 0;
  // Nothing is put between root and version, so a root has to bring its own separator: "r/" and
  // "1.2" give "r/1.2/Config.json".
  const std::string base = roots[mLoadConfigIndex] + engine::app().version();
  mConfigPath = base + "/Config.json";
  mResConfigPath = base + "/Res.json";
  mResWhiteListConfigPath = base + "/ResWhiteList.json";
  QualityMgr* quality = QualityMgr::Instance();
  if (quality) quality->SetQualityConfigPath(base + "/Quality.json");

  bool fetched = false;
  std::string text;
  // Capturing locals by reference works here because they live in this coroutine's frame while it
  // waits. `fetched` is the only sign of success that IWebLoader leaves.
  auto keep = [&](const std::string& t) {
    text = t;
    fetched = true;
  };
  co_await IWebLoader(mConfigPath, keep);
  // IWebLoader has already reported the failure and changed root; doing it again would skip a root
  // and call the error callback twice.
  if (!fetched) co_return;
  // A parse failure has not been reported yet, so this branch does both steps itself.
  if (!ParseConfig(text)) {
    ResetLoadCDNConfig();
    Fail(ConnectCode::CONFIG_PATH_NET_ERROR);
    co_return;
  }

  // Read after ParseConfig, which may just have set the list. The result selects the file that
  // GetResConfigPath returns below.
  const std::string whiteList = GlobalUtil::WhiteList();
  const std::string deviceId = GlobalUtil::DeviceID();
  if (!whiteList.empty() && !deviceId.empty() && ConfigJson::ListsIdentifier(whiteList, deviceId)) {
    LogUtil::Log("触发白名单更新:", deviceId);
    mIsWhiteList = true;
  } else {
    mIsWhiteList = false;
  }
  // Without this reset a failed second fetch would look successful, and the old Config.json text
  // would be parsed as the resource file.
  fetched = false;
  co_await IWebLoader(GetResConfigPath(), keep);
  if (!fetched) co_return;
  if (!ParseResConfig(text)) {
    ResetLoadCDNConfig();
    Fail(ConnectCode::CONFIG_PATH_NET_ERROR);
    co_return;
  }

  // Looked up again because the manager may have changed or gone during the waits above.
  quality = QualityMgr::Instance();
  if (!quality) {
    engine::Log::error("cdn config error:no quality manager");
    Fail(ConnectCode::QUALITY_PATH_NET_ERROR);
    co_return;
  }
  // The callbacks may run after this component is destroyed. The Ref then tests false and they do
  // nothing, where a plain `this` would dangle.
  engine::Ref<CDNMgr> self(this);
  quality->LoadQuality(
      [self] {
        if (self) self->LoadQualityConfigCallback();
      },
      [self] {
        if (self) self->LoadQualityConfigError();
      });
}

bool CDNMgr::ParseConfig(const std::string& text) {
  try {
    const json root = ConfigJson::Parse(text);
    if (!root.is_object()) throw std::invalid_argument("Config.json is not a JSON object");
    auto read = [&](const char* key, const char* missing, auto&& apply) {
      if (root.contains(key))
        apply(root[key]);
      else
        engine::Log::error(missing);
    };
    read("log", "config eror:log", [](const json& v) { LogUtil::mLog = ConfigJson::Flag(v); });
    read("log_error", "config eror:log_error",
         [](const json& v) { LogUtil::mLogError = ConfigJson::Flag(v); });
    read("low_device_quit", "config eror:low_device_quit",
         [](const json& v) { GlobalUtil::SetLowDeviceQuit(ConfigJson::Flag(v)); });
    read("fps", "config eror:fps", [](const json& v) { GlobalUtil::SetFps(ConfigJson::Flag(v)); });
    read("sdk", "config eror:sdk", [](const json& v) { GlobalUtil::mSDK = ConfigJson::Flag(v); });
    read("gm", "config eror:gm", [](const json& v) { GlobalUtil::SetGM(ConfigJson::Flag(v)); });
    read("game_frame_rate", "config eror:frame_rate",
         [](const json& v) { GlobalUtil::mGameFrameRate = ConfigJson::Int32(v); });
    read("web_server", "config eror:web_server",
         [](const json& v) { GlobalUtil::WebServerPath = ConfigJson::Text(v); });
    read("siyu", "config eror:siyu",
         [](const json& v) { GlobalUtil::SiyuPath = ConfigJson::Text(v); });
    read("notice_server", "config eror:notice_server",
         [](const json& v) { GlobalUtil::NoticePath = ConfigJson::Text(v); });
    read("white_list", "config eror:white_list",
         [](const json& v) { GlobalUtil::SetWhiteList(ConfigJson::Text(v)); });
    if (const char* key = PlatformSections::ForceUpdateKeyOf(engine::app().platform())) {
      const std::string missing = std::string("config eror:") + key;
      read(key, missing.c_str(),
           [](const json& v) { GlobalUtil::SetForceUpdateUrl(ConfigJson::Text(v)); });
    }
    return true;
  } catch (const std::exception& e) {
    engine::Log::error("config json error:" + LogUtil::Excerpt(e.what()));
    return false;
  }
}

bool CDNMgr::ParseResConfig(const std::string& text) {
  try {
    const json root = ConfigJson::Parse(text);
    if (!root.is_object()) throw std::invalid_argument("the resource file is not a JSON object");
    const char* section = PlatformSections::ResSectionOf(engine::app().platform());
    if (!section || !root.contains(section)) {
      engine::Log::info(std::string("res eror:") + (section ? section : ""));
      return true;
    }
    const json& res = root[section];
    if (!res.is_object() || !res.contains("CDN"))
      throw std::invalid_argument(std::string(section) + " has no CDN list");
    const std::vector<std::string> hosts = TextUtil::SplitBar(ConfigJson::Text(res["CDN"]));

    if (res.contains("BaseResUrl")) {
      const std::string baseRes = ConfigJson::Text(res["BaseResUrl"]);
      std::vector<std::string> servers;
      for (const auto& host : hosts) servers.push_back(host + baseRes);
      GlobalUtil::SetBaseZipServer(std::move(servers));
    }
    if (res.contains("ResUpdateUrl")) {
      const json& entries = res["ResUpdateUrl"];
      if (!entries.is_array()) throw std::invalid_argument("ResUpdateUrl is not an array");
      std::vector<std::pair<int, std::string>> bases;
      std::set<int> seen;
      for (const json& entry : entries) {
        if (!entry.is_object() || !entry.contains("BaseVersion")) continue;
        const int version = ConfigJson::Int32(entry["BaseVersion"]);
        if (!entry.contains("Res"))
          throw std::invalid_argument("ResUpdateUrl entry " + std::to_string(version) +
                                      " has no Res");
        if (!seen.insert(version).second)
          throw std::invalid_argument("ResUpdateUrl has base version " + std::to_string(version) +
                                      " twice");
        bases.emplace_back(version, ConfigJson::Text(entry["Res"]));
      }
      std::vector<std::map<int, std::string>> servers(hosts.size());
      for (size_t i = 0; i < hosts.size(); ++i)
        for (const auto& [version, path] : bases) servers[i][version] = hosts[i] + path;
      GlobalUtil::SetZipServer(std::move(servers));
    }
    return true;
  } catch (const std::exception& e) {
    engine::Log::error("config json error:" + LogUtil::Excerpt(e.what()));
    return false;
  }
}

void CDNMgr::LoadQualityConfigCallback() {
  QualityMgr* quality = QualityMgr::Instance();
  if (quality) {
    quality->TestDeviceQuality();
    quality->SetGameScreenSize();
    quality->InitDeviceNotch();
  }
  // -1 stands for a preference that has not been stored.
  int chosen = PrefsUtil::GetInt("GameQuality", -1);
  int tier = PrefsUtil::GetInt("GameDefaultQuality", -1);
  if (chosen < 0) {
    // With no choice stored, the default tier is saved as the choice, or 1 if that is unset too.
    // If a choice exists and the default is unset, `tier` stays -1 and the IO number below falls
    // back to 10.
    if (tier < 0) tier = 1;
    LogUtil::Log("GameQuality:", tier);
    PrefsUtil::SetInt("GameQuality", tier);
  }
  const QualityInfo* info = quality && tier >= 0 ? quality->GetQualityInfo(tier) : nullptr;
  GlobalUtil::SetGameIONum(info ? info->mIONum : 10);
  if (quality) quality->SetDefaultDeviceQuality();

  // The stored 60-frame preference overrides the rate that came from Config.json.
  if (PrefsUtil::GetInt("GameFrameRate60", -1) > 0) {
    GlobalUtil::mGameFrameRate = 60;
    engine::app().setTargetFrameRate(60);
  } else {
    engine::app().setTargetFrameRate(GlobalUtil::mGameFrameRate);
  }
  // Copied for the same reason as in Fail: the callback may start another load.
  auto onComplete = mLoadAllCDNConfigComplete;
  if (onComplete) onComplete();
}

// The root index is left alone, so the next attempt begins at the same root.
void CDNMgr::LoadQualityConfigError() {
  Fail(ConnectCode::QUALITY_PATH_NET_ERROR);
}
