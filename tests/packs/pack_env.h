#pragma once
// A persistent folder, a packaged folder, a CDN folder served on loopback, and
// an engine, for tests of the pack updaters. Packs are built with the project's
// pack tool, which writes records with the launcher's own codec.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/io/cdn_server.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "packs/ZipUpdater.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"
#include "tools/tool_runner.h"

namespace packtest {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

inline std::string le32(int32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(char((uint32_t(v) >> (8 * i)) & 0xff));
  return s;
}

// One pack record, written by hand (for damaged and hostile packs).
inline std::string record(const std::string& name, const std::string& content) {
  return le32(int32_t(8 + name.size() + content.size())) + le32(int32_t(name.size())) + name +
         le32(int32_t(content.size())) + content;
}

inline std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 2654435761u + seed) >> 13);
  return s;
}

inline Files tree(const fs::path& root, const std::vector<std::string>& skip = {}) {
  Files files;
  if (!fs::exists(root)) return files;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), root).generic_string();
    bool skipped = false;
    for (const auto& s : skip) skipped |= rel.rfind(s, 0) == 0;
    if (!skipped) files[rel] = tooltest::readFile(e.path());
  }
  return files;
}

class PackEnv {
 public:
  PackEnv() {
    for (const auto& p : {persistent, packaged, cdn}) fs::create_directories(p);
    GlobalUtil::ResetForTests();
    LogUtil::ResetForTests();
    LogUtil::mLog = true;
    LogUtil::mLogError = true;
    engine.application().setPersistentDataPath(persistent.string());
    engine.application().setStreamingAssetsPath(packaged.string());
  }
  ~PackEnv() {
    GlobalUtil::ResetForTests();
    LogUtil::ResetForTests();
  }

  fs::path localRoot() const { return persistent / ("Res" + engine::app().version()); }
  fs::path tempPack(int version) const {
    return localRoot() / "TempZabFile" / ("Qel_TempZipAB" + std::to_string(version) + ".zab");
  }

  // Puts `files` in a source folder, packs them as version `version` under cdn/<dir>, writes
  // the version list next to it, and returns the pack's bytes.
  std::string publish(int version, const Files& files, const std::string& dir = "res") {
    fs::path src = tmp.path() / ("src" + std::to_string(version));
    fs::remove_all(src);
    fs::create_directories(src);
    for (const auto& [name, content] : files) tooltest::writeFile(src / name, content);
    fs::path out = cdn / dir;
    fs::create_directories(out);
    std::string pack = (out / ("zip" + std::to_string(version) + ".zab")).string();
    auto r = tooltest::run(
        "packtool", {"build", src.string(), pack, "--version", std::to_string(version), "--record",
                     (out / "zipversion.dis").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return tooltest::readFile(pack);
  }

  bool runUntil(const std::function<bool()>& done, double wallSeconds = 60) {
    engine.run({.maxFrames = 0, .maxSeconds = wallSeconds, .until = done});
    return done();
  }

  tooltest::TempDir tmp;
  fs::path persistent = tmp.path() / "persistent";
  fs::path packaged = tmp.path() / "packaged";
  fs::path cdn = tmp.path() / "cdn";
  engine::Engine engine;
};

// A ZipUpdater on its own object with every event recorded as text:
// "check:true", "conn:503", "update:2013", "write:2008", "fix", "end".
class UpdaterProbe {
 public:
  explicit UpdaterProbe(PackEnv& env) : env_(env) {
    auto* go = engine::GameObject::create("Updater");
    updater = go->addComponent<ZipUpdater>();
    updater->mReadTimeOutMs = 20;
    wire();
  }

  void wire() {
    updater->OnConnectResServerErrorEvent = [this](int64_t c) { add("conn:" + std::to_string(c)); };
    updater->CheckUpdateEvent = [this](bool b) { add(b ? "check:true" : "check:false"); };
    updater->EndUpdateEvent = [this] { add("end"); };
    updater->UpdateErrorEvent = [this](int32_t c) { add("update:" + std::to_string(c)); };
    updater->WriteErrorEvent = [this](int32_t c) { add("write:" + std::to_string(c)); };
    updater->FixErrorEvent = [this] { add("fix"); };
    updater->OnUpdatingEvent = [this] { ++progressEvents; };
  }

  void prepare(const std::vector<std::string>& roots) {
    bool prepared = false;
    updater->PrepareResource([&] { prepared = true; });
    EXPECT_TRUE(env_.runUntil([&] { return prepared; }));
    updater->SetResServerUrl(roots);
  }

  // Runs frames until the next event and returns it ("" when none came).
  std::string next() {
    size_t seen = events.size();
    env_.runUntil([&] { return events.size() > seen; });
    return events.size() > seen ? events[seen] : "";
  }

  std::string check() {
    updater->CheckUpdater();
    return next();
  }

  // Version check, then (if asked) download and release; returns the final event.
  std::string update() {
    std::string e = check();
    if (e == "check:true") {
      updater->StartUpdate();
      e = next();
    }
    return e;
  }

  ZipUpdater* updater;
  std::vector<std::string> events;
  int progressEvents = 0;

 private:
  void add(std::string e) { events.push_back(std::move(e)); }
  PackEnv& env_;
};

}  // namespace packtest
