#pragma once
// One test's world: a copy of the demo content (packaged folder and CDN tree)
// in its own temporary folder, the CDN tree served on loopback by a server the
// test controls (faults, request log), an empty persistent folder, and runs of
// the real player against it.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "engine/io/cdn_server.h"

namespace e2e {

// One line of the player's UI trace (docs/ui-trace.md).
struct TraceRecord {
  long frame = 0;
  std::string kind;
  std::string path;
  std::string text;
};
std::vector<TraceRecord> parseTrace(const std::string& text);

struct PlayerResult : ProcessResult {
  std::string log;  // the player's log file
  std::vector<TraceRecord> trace;

  size_t logCount(const std::string& part) const;
  bool logHas(const std::string& part) const { return logCount(part) > 0; }
  // How often the dialog `name` (NetError, FixError, ResLoad, LowQuality, ForceUpdate,
  // WriteError) appeared, and the contents it showed, in order.
  int dialogShows(const std::string& name) const;
  std::vector<std::string> dialogContents(const std::string& name) const;
  int clicks() const;
  // Everything the player said, for failure messages.
  std::string describe() const;
};

// Files of a folder by path relative to it, with their bytes.
std::map<std::string, std::string> treeFiles(const std::string& dir);

class Site {
 public:
  // `name` keeps the folders of different tests apart.
  explicit Site(const std::string& name);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  engine::CdnServer& server() { return *server_; }
  const std::string& dir() const { return dir_; }
  const std::string& cdnDir() const { return cdn_; }
  const std::string& packagedDir() const { return packaged_; }
  const std::string& persistentDir() const { return persistent_; }
  std::string appVersion() const { return version_; }
  // The local resource root the flow installs into.
  std::string resRoot() const { return persistent_ + "/Res" + version_; }
  // A file of the configuration the CDN serves for the app version ("Config.json", ...).
  std::string configFile(const std::string& name) const {
    return cdn_ + "/" + version_ + "/" + name;
  }
  void editJson(const std::string& path, const std::function<void(nlohmann::json&)>& edit);
  // Writes a device profile and has every later run use it.
  void setDevice(const nlohmann::json& profile);
  // The base pack and incremental pack files on the CDN.
  std::string basePack() const { return cdn_ + "/pack/base/firstzip1.zab"; }
  // The pack that brings a fresh install from the base version 1 to the newest, 4.
  std::string incrementalPack() const { return cdn_ + "/pack/zip/base1/zip4.zab"; }
  // What a full install must hold: both packs released over each other, by the pack tool.
  std::map<std::string, std::string> expectedInstall();
  // Requests the server saw whose path ends with `suffix`.
  std::vector<engine::CdnRequestRecord> requestsFor(const std::string& suffix) const;

  // Runs the player once; `args` come after the defaults and override them
  // (the defaults: 10 s limit, 0.2 s of game, dialogs confirmed after 0.1 s, and unthrottled
  // frames unless `unthrottled` is false). A player still running after `killAfterSeconds`
  // is killed (exit code -1).
  PlayerResult run(const std::vector<std::string>& args = {},
                   const std::vector<std::pair<std::string, std::string>>& env = {},
                   bool unthrottled = true, int killAfterSeconds = 40);

  // The code package `file` of code version `version`, made of one text asset and signed
  // with the demo's key.
  std::string signedModule(const std::string& file, const std::string& asset,
                           const std::string& luaSource, int version);

  static std::string binary(const std::string& relative);

 private:
  std::string dir_, cdn_, packaged_, persistent_, version_, device_;
  std::unique_ptr<engine::CdnServer> server_;
  int runs_ = 0;
};

}  // namespace e2e
