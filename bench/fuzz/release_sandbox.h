#pragma once
// A place to release one fuzz input into: a persistent folder whose local resource root holds
// a few installed files and a planted link to an outside folder with a sentinel file, and
// an engine on the virtual clock. Any write, delete or new entry outside the root aborts.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/io/background.h"
#include "engine/io/file_sync.h"
#include "engine/io/prefs.h"

namespace fuzzing {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::abort();
}

class ReleaseSandbox {
 public:
  ReleaseSandbox() {
    // In memory where the system has it: every released file is synced, which on a busy
    // disk would cost more than the rest of an input.
    const fs::path tmp =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    base_ = tmp / ("kl_fuzz_" + std::to_string(getpid()));
    outside_ = base_ / "outside";
    engine_.application().setStreamingAssetsPath((base_ / "packaged").string());
    // Nothing here must survive a power loss; a sync of the whole file system per input
    // would cost more than the rest of it.
    engine::SyncBatch::setHook(
        [](const std::vector<std::string>&, const std::vector<std::string>&) {
          return engine::FileStatus{};
        });
  }
  ~ReleaseSandbox() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  engine::Engine& engine() { return engine_; }
  fs::path root() const { return persistent_ / ("Res" + engine::app().version()); }

  // A fresh root with its installed files, the outside folder and the link into it. Every
  // input has a persistent folder of its own: the base release deletes its chunk folder on a
  // thread nobody waits for, which must not meet the next input's chunks.
  void reset() {
    std::error_code ec;
    if (!persistent_.empty()) fs::remove_all(persistent_, ec);
    fs::remove_all(outside_, ec);
    persistent_ = base_ / ("persistent" + std::to_string(++inputs_));
    engine_.application().setPersistentDataPath(persistent_.string());
    engine::Prefs::deleteAll();
    WriteAll(outside_ / "sentinel", "outside");
    WriteAll(root() / "ui/atlas.ab", "installed atlas");
    WriteAll(root() / "config/zh/init_string", "installed strings");
    fs::create_symlink(outside_, root() / "linked");
  }

  // Every file below the root, links left out and not followed, except `skip` prefixes.
  Tree installed(std::initializer_list<const char*> skip = {}) const {
    Tree out;
    for (auto it = fs::recursive_directory_iterator(root()); it != fs::end(it); ++it) {
      if (it->is_symlink() || !it->is_regular_file()) continue;
      std::string rel = fs::relative(it->path(), root()).generic_string();
      bool skipped = false;
      for (const char* s : skip) skipped |= rel.rfind(s, 0) == 0;
      if (!skipped) out[rel] = ReadAll(it->path());
    }
    return out;
  }

  void checkOutside() const {
    if (ReadAll(outside_ / "sentinel") != "outside") Fail("the outside sentinel changed");
    if (std::distance(fs::directory_iterator(outside_), {}) != 1) Fail("a file appeared outside");
    if (std::distance(fs::directory_iterator(persistent_), {}) > 2)  // the root and prefs
      for (const auto& e : fs::directory_iterator(persistent_))
        if (e.path() != root() && e.path().filename() != "prefs.sqlite")
          Fail("a file appeared beside the root: " + e.path().string());
  }

  // Runs frames until `done` or a frame budget is spent.
  // `frames` bounds the frames of the release's own work; frames spent waiting for a thread
  // of its own (the sync of the released files, the deletion of the pack) take real time on
  // the virtual clock and do not count, up to a minute in all.
  void runUntil(const std::function<bool()>& done, long frames = 2000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && frames > 0 && std::chrono::steady_clock::now() < until) {
      const bool waiting = engine::BackgroundThreads::running() > 0;
      engine_.runFrame();
      if (!waiting) --frames;
    }
  }

 private:
  fs::path base_, persistent_, outside_;
  long inputs_ = 0;
  engine::Engine engine_;
};

}  // namespace fuzzing
