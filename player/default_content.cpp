/*
 * Settles which content folders a run uses when the command line names no packaged folder. Demo
 * and picture runs get the source tree's folder, while a normal start-up gets the demo content
 * found relative to the executable, or an error if it is absent.
 */
#include "player/default_content.h"

#include <filesystem>

#include "engine/core/log.h"

namespace player {

namespace {

namespace fs = std::filesystem;

// The source tree's packaged folder: the demos and picture runs read no content from it, but
// keep what they always read.
constexpr const char* kSourcePackaged = "demo/packaged";

bool runsTheStartUp(const Options& o) {
  return !o.uiDemo && !o.callbacksDemo && !o.widgetDemo && o.renderDemo.empty() &&
         o.widgetPng.empty() && o.batchDemo.empty() && o.terrainDemo.empty();
}

}  // namespace

std::string buildDemoFolder() {
  std::error_code ec;
  // Resolves the running executable through Linux's /proc and goes up two levels:
  // /work/build/player/app gives /work/build/demo. If the link cannot be read, a path relative to
  // the working directory is used.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "build/demo";
  return (self.parent_path().parent_path() / "demo").string();
}

bool chooseDefaultContent(Options& options, std::string& error) {
  // A folder that was given is taken unchecked, and demoCdn is left as it is.
  if (!options.packagedFolder.empty()) return true;
  if (!runsTheStartUp(options)) {
    options.packagedFolder = kSourcePackaged;
    return true;
  }
  const fs::path demo = buildDemoFolder();
  const fs::path packaged = demo / "packaged", cdn = demo / "cdn";
  std::error_code ec;
  // A CDN tree given by the caller is kept, and then only the packaged folder has to exist here.
  const bool cdnWanted = options.demoCdn.empty();
  if (!fs::is_directory(packaged, ec) || (cdnWanted && !fs::is_directory(cdn, ec))) {
    error = "no --packaged folder given and no demo content built in " + demo.string() +
            "; build it with 'cmake --build build --target demo' (or run ./run.sh), or name "
            "a game's packaged folder with --packaged DIR (and its CDN tree with --demo-cdn DIR)";
    return false;
  }
  options.packagedFolder = packaged.string();
  if (cdnWanted) options.demoCdn = cdn.string();
  engine::Log::writeLine("[player] no --packaged given: running the demo game of this build (" +
                         options.packagedFolder + ", its CDN " + options.demoCdn +
                         " served on loopback)");
  return true;
}

}  // namespace player
