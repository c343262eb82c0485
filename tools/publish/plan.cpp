// publish plan: what a phone at a given content version downloads from a CDN
// tree, worked out with the launcher's own reading of the resource file and
// its own choice of pack root.
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "config/PlatformSections.h"
#include "launcher_view.h"
#include "packs/VersionRecord.h"
#include "release.h"
#include "update/Updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace publish {

namespace {

// Returns 2 so that runPlan can print a failure and give its result in one statement.
int fail(const std::string& message) {
  std::cerr << "publish: " << message << "\n";
  return 2;
}

// The lookup needs a variable to fill; Android is just its starting value and means nothing when
// ok comes back false.
engine::PlatformKind platformOf(const std::string& section, bool& ok) {
  engine::PlatformKind platform = engine::PlatformKind::Android;
  ok = PlatformSections::PlatformOfResSection(section, platform);
  return platform;
}

struct Step {
  std::string pack;  // relative to the tree
  PackVersionRecord record;
};

}  // namespace

// Builds at most two steps: the base pack for a fresh install, then one incremental pack chosen by
// the version held at that point. Version records are read from the local tree, under paths made
// by cutting the host off the addresses the launcher view gives. Failures return 2 before any of
// the plan is printed.
int runPlan(const PlanOptions& options) {
  const fs::path cdn = fs::absolute(options.cdn).lexically_normal();
  std::error_code ec;
  if (!fs::is_directory(cdn, ec)) return fail(options.cdn + " is not a folder");
  bool known = false;
  const engine::PlatformKind platform = platformOf(options.platform, known);
  if (!known) return fail("--platform takes androidres, iosres or winres");

  std::string app = options.appVersion;
  if (app.empty()) {
    std::vector<std::string> apps;
    for (auto& e : fs::directory_iterator(cdn, ec))
      if (fs::exists(e.path() / "Res.json")) apps.push_back(e.path().filename().string());
    // Without a given app version the tree must hold exactly one folder with a Res.json; none or
    // several is an error, not a guess.
    if (apps.size() != 1)
      return fail("the tree serves " + std::to_string(apps.size()) +
                  " app versions; choose one with --app-version");
    app = apps.front();
  }
  std::string text;
  if (!readTextFile((cdn / app / "Res.json").string(), text))
    return fail("cannot read " + app + "/Res.json");

  LauncherView view(platform);
  std::vector<std::string> base;
  std::vector<std::map<int, std::string>> zip;
  LauncherReading reading = view.readRes(text, base, zip);
  if (!reading.parsed || base.empty() || zip.empty() || zip.front().empty())
    return fail(app + "/Res.json gives " + options.platform +
                " no pack servers (publish verify tells why)");
  // The first host is the one a phone tries first; every host serves the same tree.
  std::string host;
  try {
    const json section = json::parse(text).at(options.platform);
    host = section.at("CDN").get<std::string>();
    // Without a "|" find gives npos and substr keeps the whole text, so a single host needs no
    // case of its own.
    host = host.substr(0, host.find('|'));
  } catch (const std::exception& e) {
    return fail(app + "/Res.json: " + e.what());
  }
  auto relative = [&](const std::string& address) {
    // Cuts as many characters as the host has, without comparing them, so the address must begin
    // with the first host. That host followed by "pack/base/" becomes "pack/base". The min keeps
    // substr from throwing on a shorter address.
    std::string rel = address.substr(std::min(host.size(), address.size()));
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    return rel;
  };
  auto readRecord = [&](const std::string& root, const char* name, Step& step) {
    std::string t;
    return readTextFile((cdn / root / name).string(), t) &&
           PackVersionRecord::Parse(t, step.record);
  };

  std::vector<Step> steps;
  // The version the phone holds as the plan goes on. After the base pack it is the version in that
  // pack's record, and the incremental root is chosen for it instead of for 0.
  int local = options.from;
  if (options.from == 0) {
    // A fresh install: the base pack first, then the packs for the version it holds.
    Step step;
    const std::string root = relative(base.front());
    if (!readRecord(root, "firstzipversion.dis", step))
      return fail(root + "/firstzipversion.dis is missing or not a version record");
    step.pack = root + "/firstzip" + std::to_string(step.record.version) + ".zab";
    steps.push_back(step);
    local = step.record.version;
  }
  const std::string root = relative(view.zipServerFor(local).front());
  Step step;
  if (!readRecord(root, "zipversion.dis", step))
    return fail(root + "/zipversion.dis is missing or not a version record");
  // A phone at 3 with a record of 5 gets zip5.zab alone, not a pack for each version between; a
  // phone already at 5 gets nothing.
  if (local < step.record.version) {
    step.pack = root + "/zip" + std::to_string(step.record.version) + ".zab";
    steps.push_back(step);
  }

  std::cout << "a phone at content version " << options.from
            << (options.from == 0 ? " (a fresh install)" : "") << ", app " << app << ", "
            << options.platform << ":\n";
  int64_t bytes = 0, records = 0;
  for (const Step& s : steps) {
    std::cout << "  " << s.pack << "  version " << s.record.version << "  " << s.record.size
              << " bytes  " << s.record.count << " records  dialog size \""
              << Updater::FormatDownloadSize(s.record.size) << "\"\n";
    bytes += s.record.size;
    records += s.record.count;
  }
  // step was filled from zipversion.dis even when it was not added to steps, so its version can be
  // printed here.
  if (steps.empty())
    std::cout << "  nothing: it is at the newest version " << step.record.version << "\n";
  std::cout << "total: " << steps.size() << (steps.size() == 1 ? " pack, " : " packs, ") << bytes
            << " bytes, " << records << " records\n";
  return 0;
}

}  // namespace publish
