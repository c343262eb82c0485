#pragma once
// The configuration files read by the launcher's own code, on an engine of a
// chosen platform, with every line it logs while reading them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/application.h"

namespace engine {
class Engine;
}

namespace publish {

struct LauncherReading {
  bool parsed = false;             // the launcher accepted the file
  std::vector<std::string> lines;  // what it logged (errors and information)
};

class LauncherView {
 public:
  explicit LauncherView(engine::PlatformKind platform);
  ~LauncherView();
  LauncherView(const LauncherView&) = delete;
  LauncherView& operator=(const LauncherView&) = delete;

  LauncherReading readConfig(const std::string& text);
  // The pack servers the resource file gives this platform (unset lists stay empty).
  LauncherReading readRes(const std::string& text, std::vector<std::string>& baseServers,
                          std::vector<std::map<int, std::string>>& zipServers);
  LauncherReading readQuality(const std::string& text);
  // The incremental-pack root on each host for an install at `localVersion`.
  std::vector<std::string> zipServerFor(int localVersion);

 private:
  std::unique_ptr<engine::Engine> engine_;
};

// The section of the resource files a platform reads.
const char* resSectionOf(engine::PlatformKind platform);

}  // namespace publish
