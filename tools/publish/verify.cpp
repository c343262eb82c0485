// publish verify: checks a CDN tree (and the packaged folder) the way the
// launcher will read it, through the launcher's own readers and checks.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/TextUtil.h"
#include "commands.h"
#include "config/PlatformSections.h"
#include "content.h"
#include "engine/script/signature.h"
#include "hotfix/HotfixMgr.h"
#include "launcher_view.h"
#include "packs.h"
#include "packs/VersionRecord.h"
#include "release.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace publish {

namespace {

// Checks a folder tree in one pass and gathers findings instead of stopping at the first. The
// public key and the manifest are loaded first, then come the app version folders, the pack roots
// and, if given, the packaged folder. Data flows forward through shared members: checkRes hands
// pack addresses to notePackRoot, which fills packRoots_ and installedAt_ for checkPackRoot, and
// that in turn fills baseVersions_ for checkPackaged. The order of the calls in run() therefore
// matters. Findings land in problems_ or warnings_, are printed at the end, and problems alone
// turn the result into a failure.
const char* kConfigFiles[] = {"Config.json", "Res.json", "ResWhiteList.json", "Quality.json"};

// A string shorter than the prefix compares unequal, so it yields false rather than an
// out-of-range error.
bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Holds the state of a single run. The counters, sets and message lists are never cleared, so a
// second run() on the same object would add to the results of the first.
class Verifier {
 public:
  explicit Verifier(const VerifyOptions& options) : options_(options) {}

  // Returns 0 when no problem was recorded, 1 when at least one was, and 2 when the check could
  // not start because the tree is not a folder or the key file cannot be read. Warnings are
  // printed but leave the result at 0.
  int run() {
    cdn_ = fs::absolute(options_.cdn).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(cdn_, ec)) {
      std::cerr << "publish: " << options_.cdn << " is not a folder\n";
      return 2;
    }
    // The key and the manifest come before any pack is opened: checkCodePackage needs publicPem_,
    // and checkPackRoot decides by manifest_ whether to hash the records.
    if (!loadKey()) return 2;
    loadManifest();

    int appFolders = 0;
    for (auto& entry : fs::directory_iterator(cdn_, ec)) {
      if (!entry.is_directory()) continue;
      bool any = false;
      // One of the four files is enough to treat the folder as an app version, so that a folder
      // lacking the other three is checked and each of those reported. Folders with none of them,
      // such as the one holding the packs, are passed over.
      for (const char* f : kConfigFiles) any |= fs::exists(entry.path() / f);
      if (!any) continue;
      ++appFolders;
      checkAppVersion(entry.path());
    }
    if (appFolders == 0)
      problem(cdn_.string(),
              "no app version folder with Config.json, Res.json, "
              "ResWhiteList.json and Quality.json");
    // Runs after the app version folders, whose resource files have by now registered their roots
    // along with the installed versions they serve; this adds the roots no resource file names.
    findPackRoots();
    for (const auto& [root, base] : packRoots_) checkPackRoot(root, base);
    // Comes last because checkPackaged compares with baseVersions_, which the pack roots have just
    // filled. Before that the set is empty and the comparison would find nothing.
    if (!options_.packaged.empty()) checkPackaged();

    for (const auto& w : warnings_) std::cout << "warning: " << w << "\n";
    for (const auto& p : problems_) std::cout << p << "\n";
    if (!problems_.empty()) {
      std::cout << problems_.size() << (problems_.size() == 1 ? " problem" : " problems")
                << " found\n";
      return 1;
    }
    std::cout << "ok: " << appFolders << " app version" << (appFolders == 1 ? "" : "s") << ", "
              << packs_ << " packs with " << records_ << " records, " << codePackages_
              << " code packages" << (publicPem_.empty() ? " (signatures not checked)" : "")
              << "\n";
    return 0;
  }

 private:
  void problem(const std::string& file, const std::string& why) {
    problems_.push_back(file + ": " + why);
  }
  void warning(const std::string& file, const std::string& why) {
    warnings_.push_back(file + ": " + why);
  }
  // Paths inside the tree are shown relative to it. Where no relative path exists, or it would
  // climb out with "..", the path is shown as it stands.
  std::string shown(const fs::path& p) const {
    std::string rel = p.lexically_relative(cdn_).generic_string();
    return rel.empty() || startsWith(rel, "..") ? p.string() : rel;
  }

  // One engine at a time: the launcher asks the current one for the platform.
  LauncherView& view(engine::PlatformKind platform) {
    if (!view_ || viewPlatform_ != platform) {
      // The old view is destroyed before the new one is built. Assigning the result of make_unique
      // directly would construct the second while the first still exists, and two engines would
      // overlap.
      view_.reset();
      view_ = std::make_unique<LauncherView>(platform);
      viewPlatform_ = platform;
    }
    return *view_;
  }

  // An explicit public key wins over the one in the packaged folder. False means a key file is
  // there but cannot be read, which ends the run. Having no key at all returns true with
  // publicPem_ empty: the other checks still run, and checkCodePackage then counts packages
  // without opening them.
  bool loadKey() {
    std::string keyPath = options_.publicKey;
    if (keyPath.empty() && !options_.packaged.empty()) {
      keyPath = (fs::path(options_.packaged) / HotfixMgr::CodeSignPublicKeyFile).string();
      if (!fs::exists(keyPath)) {
        problem(keyPath, "missing: the launcher cannot check any code package");
        return true;
      }
    }
    if (keyPath.empty()) {
      warning(options_.cdn, "code package signatures not checked (give --packaged or --public)");
      return true;
    }
    if (!readTextFile(keyPath, publicPem_)) {
      std::cerr << "publish: cannot read " << keyPath << "\n";
      return false;
    }
    return true;
  }

  // Fills manifest_ from "packs" and packagedCode_ from the optional "packaged" section. Null in
  // either one means there is nothing to compare with, and the later checks test for that.
  void loadManifest() {
    std::string text;
    if (!readTextFile((cdn_ / kManifestFile).string(), text)) {
      // Every build writes one: a tree without it is one whose contents nobody can vouch for,
      // unless it was built before there were manifests.
      if (options_.predatesManifests)
        warning(kManifestFile, "missing: record contents are checked only for their form");
      else
        problem(kManifestFile,
                "missing: every build writes one, so record contents cannot be checked (give "
                "--predates-manifests for a tree built before there were manifests)");
      return;
    }
    try {
      json doc = json::parse(text);
      // at() throws when "packs" is absent, so that case ends in the handler below just like
      // malformed JSON.
      manifest_ = doc.at("packs");
      if (doc.contains("packaged")) packagedCode_ = doc["packaged"].at("code");
      if (!packagedCode_.is_null() && !packagedCode_.is_object())
        throw std::runtime_error("\"packaged\" \"code\" is not an object");
    } catch (const std::exception& e) {
      problem(kManifestFile, std::string("cannot be read: ") + e.what());
      // Both are reset together, because the exception may come after manifest_ was already
      // assigned. Later checks then see no manifest rather than half of one.
      manifest_ = json();
      packagedCode_ = json();
    }
  }

  // The four files are checked independently, so a missing one does not hide what is wrong with
  // the others. An empty file counts as missing.
  void checkAppVersion(const fs::path& dir) {
    std::string text;
    const fs::path config = dir / "Config.json";
    if (!readTextFile(config.string(), text) || text.empty())
      problem(shown(config), "missing or empty");
    else
      checkConfig(shown(config), text);
    for (const char* name : {"Res.json", "ResWhiteList.json"}) {
      const fs::path res = dir / name;
      if (!readTextFile(res.string(), text) || text.empty())
        problem(shown(res), "missing or empty");
      else
        checkRes(shown(res), text);
    }
    const fs::path quality = dir / "Quality.json";
    if (!readTextFile(quality.string(), text) || text.empty())
      problem(shown(quality), "missing or empty");
    else
      checkQuality(shown(quality), text);
  }

  // Works in two stages: the launcher's reader runs for each store platform and its log lines are
  // turned into problems, then the raw JSON is examined for values which that reader accepts but
  // takes differently from what they seem to say.
  void checkConfig(const std::string& file, const std::string& text) {
    for (auto platform : PlatformSections::StorePlatforms()) {
      LauncherReading r = view(platform).readConfig(text);
      // The prefixes are compared literally with the launcher's log text, spelling included;
      // changing one here alone would make its messages go unnoticed. The reported_ set keeps a
      // key missing on several platforms from being listed once per platform.
      for (const auto& line : r.lines)
        if (startsWith(line, "config json error:"))
          problem(file, "the launcher cannot read it: " + line);
        else if (startsWith(line, "config eror:") && reported_.insert(file + line).second)
          problem(file, "a key is missing: the launcher logs \"" + line + "\"");
      // Text that cannot be parsed is equally unreadable for the remaining platforms, and the
      // parse below would throw on it.
      if (!r.parsed) return;
    }
    json doc = json::parse(text);  // the launcher has just read it
    for (const std::string& key : kConfigFlagKeys) {
      if (!doc.contains(key)) continue;
      const json& v = doc[key];
      // Example: the literal true and the string "True" both leave a switch off, and each gets its
      // own message; the strings "true" and "false" pass.
      if (v.is_boolean())
        problem(file, "\"" + key + "\" is the JSON literal " + v.dump() +
                          "; the launcher reads only the string \"true\" as on, so it is off");
      else if (!v.is_string() || (v != "true" && v != "false"))
        problem(file, "\"" + key + "\" is " + v.dump() +
                          ", neither \"true\" nor \"false\"; the launcher reads it as off");
    }
    // Numbers are let through along with strings; a boolean, null, array or object is reported.
    for (const std::string& key : kConfigTextKeys)
      if (doc.contains(key) && !doc[key].is_string() && !doc[key].is_number())
        problem(file, "\"" + key + "\" is " + doc[key].dump() + ", not text");
  }

  // Checks a resource file once per store platform, since each has its own section. Unreadable
  // text ends the whole check, while a missing section skips that platform alone.
  void checkRes(const std::string& file, const std::string& text) {
    for (auto platform : PlatformSections::StorePlatforms()) {
      const std::string section = resSectionOf(platform);
      std::vector<std::string> base;
      // Has one map per host, from installed version to the address of the pack for phones at that
      // version.
      std::vector<std::map<int, std::string>> zip;
      LauncherReading r = view(platform).readRes(text, base, zip);
      if (!r.parsed) {
        for (const auto& line : r.lines)
          if (startsWith(line, "config json error:"))
            problem(file, "the launcher cannot read it: " + line);
        return;
      }
      bool missing = false;
      for (const auto& line : r.lines) missing |= line == "res eror:" + section;
      if (missing) {
        problem(file, "no \"" + section + "\" section: those phones get no pack servers");
        continue;
      }
      const json s = json::parse(text)[section];
      // A "CDN" value that is not a string is taken as its JSON text, so rootProblem gets to judge
      // it instead of get<std::string>() throwing.
      const std::vector<std::string> hosts =
          TextUtil::SplitBar(s["CDN"].is_string() ? s["CDN"].get<std::string>() : s["CDN"].dump());
      for (const auto& h : hosts)
        if (std::string p = rootProblem(h); !p.empty()) problem(file, section + " CDN host " + p);
      if (base.empty()) problem(file, section + " has no \"BaseResUrl\": no base pack server");
      if (zip.empty() || zip.front().empty())
        problem(file, section + " has no \"ResUpdateUrl\" entry: no incremental pack server");
      // Below, hosts[i] is cut from the front of base[i], which needs one base address per host.
      // With unequal counts the pairing means nothing, so the roots are not registered from here.
      if (hosts.empty() || base.size() != hosts.size()) continue;
      // Every host serves the same tree: the part after the host prefix is a folder here.
      for (size_t i = 0; i < hosts.size(); ++i) {
        notePackRoot(file, section, hosts[i], base[i], true, 0);
        if (i < zip.size())
          for (const auto& [version, address] : zip[i])
            notePackRoot(file, section, hosts[i], address, false, version);
      }
    }
  }

  // `installedVersion`: the installed version whose phones take the root's pack (0 for the
  // base pack's root).
  void notePackRoot(const std::string& file, const std::string& section, const std::string& host,
                    const std::string& address, bool base, int installedVersion) {
    // Cuts the host prefix and then the trailing slashes: an address made of the host plus
    // "pack/base/" leaves "pack/base/", which becomes "pack/base" under cdn_.
    std::string rel = address.substr(host.size());
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    const fs::path dir = (cdn_ / rel).lexically_normal();
    const char* record = base ? "firstzipversion.dis" : "zipversion.dis";
    // An empty remainder means the address is the host root itself. Comparing after normalisation
    // also catches a path whose ".." parts lead out of the tree, such as "pack/../../x".
    if (rel.empty() || startsWith(dir.lexically_relative(cdn_).generic_string(), "..")) {
      problem(file, section + " pack root \"" + address + "\" is not a folder of this tree");
      return;
    }
    if (!fs::exists(dir / record)) {
      // Several hosts, platforms and app versions can name the same folder, so the folder and
      // record name together serve as the key that limits this to one message.
      if (reported_.insert(dir.string() + record).second)
        problem(file, section + " pack root \"" + address + "\" has no " + record + " here (" +
                          rel + "/" + record + ")");
      return;
    }
    packRoots_.emplace(dir, base);
    if (!base) {
      // A new entry starts at 0. When one root serves several installed versions the highest is
      // kept: noted for 3 and then for 5, it stays at 5, the strictest bound for the code version
      // test in checkPackRoot.
      int& known = installedAt_[dir];
      known = std::max(known, installedVersion);
    }
  }

  // The messages are searched for anywhere in the line, not just at its start, and whatever
  // precedes them is cut off. A JSON error is a problem, while a value the launcher replaces by
  // its default is a warning.
  void checkQuality(const std::string& file, const std::string& text) {
    LauncherReading r = view(engine::PlatformKind::Android).readQuality(text);
    for (const auto& line : r.lines) {
      auto at = line.find("quality json error:");
      if (at != std::string::npos)
        problem(file, "the launcher cannot read all of it: " + line.substr(at));
      else if (line.find("quality->") != std::string::npos ||
               line.find("qualityData->") != std::string::npos)
        warning(file, "the launcher logs \"" + line.substr(line.find("quality")) +
                          "\" and keeps its default");
    }
  }

  // Pack roots are the ones the resource files name, and any other folder with a version
  // record (a root no resource file names is worth a look too).
  void findPackRoots() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cdn_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // emplace leaves a root that notePackRoot already registered untouched. A root first found
      // here has no entry in installedAt_, so its code versions are not compared with an installed
      // version.
      if (name == "firstzipversion.dis") packRoots_.emplace(it->path().parent_path(), true);
      if (name == "zipversion.dis") packRoots_.emplace(it->path().parent_path(), false);
    }
  }

  // Checks one root from the outside in: the record must parse, the pack it names must exist and
  // be walkable, the totals must agree, and then the contents are compared with the manifest and
  // the code packages opened. Each of the first steps supplies what the next one needs, so a
  // failure there returns early.
  void checkPackRoot(const fs::path& dir, bool base) {
    const fs::path recordPath = dir / (base ? "firstzipversion.dis" : "zipversion.dis");
    std::string text;
    PackVersionRecord record;
    if (!readTextFile(recordPath.string(), text) || !PackVersionRecord::Parse(text, record)) {
      problem(shown(recordPath),
              "not a version record (version|size|records): \"" + text.substr(0, 60) + "\"");
      return;
    }
    // The file name follows from the record: version 7 means "firstzip7.zab" in a base root and
    // "zip7.zab" in an incremental one.
    const fs::path pack =
        dir / ((base ? "firstzip" : "zip") + std::to_string(record.version) + ".zab");
    PackWalk walk;
    std::string error;
    // Hashes are needed solely for the comparison with the manifest, so none are requested when
    // there is no manifest.
    const bool hash = !manifest_.is_null();
    // The same test is given to walkPack and used again in the loop below, so the records opened
    // as code packages are those it was told are code.
    auto isCode = [](const std::string& name) {
      for (const auto& k : codePackageKinds())
        if (name == k.file) return true;
      return false;
    };
    if (!fs::exists(pack)) {
      problem(shown(recordPath), "announces version " + std::to_string(record.version) + " but " +
                                     shown(pack) + " is missing");
      return;
    }
    if (!walkPack(pack.string(), hash, isCode, walk, error)) {
      problem(shown(pack), error);
      return;
    }
    ++packs_;
    if (base) baseVersions_.insert(record.version);
    records_ += int64_t(walk.records.size());
    // Damage does not end the check. The file size is still compared, but the record count and the
    // manifest comparison are skipped, as a damaged pack may not have yielded all its records.
    if (!walk.damage.empty()) problem(shown(pack), "damaged: " + walk.damage);
    if (record.size != walk.size)
      problem(shown(recordPath), "says " + std::to_string(record.size) + " bytes, but " +
                                     shown(pack) + " has " + std::to_string(walk.size));
    if (walk.damage.empty() && record.count != int64_t(walk.records.size()))
      problem(shown(recordPath), "says " + std::to_string(record.count) + " records, but " +
                                     shown(pack) + " has " + std::to_string(walk.records.size()));
    checkAgainstManifest(pack, walk);
    const auto installed = installedAt_.find(dir);
    for (const auto& r : walk.records) {
      if (!isCode(r.name)) continue;
      const std::string where = shown(pack) + " record \"" + r.name + "\"";
      // A result of -1 means the version is unknown, and the test below leaves it out. For a root
      // serving installs at version 5, a package signed 6 passes, while 5 or 4 is reported.
      const int code = checkCodePackage(where, r.name, r.bytes);
      // A pack carries a code package only when the code changed after the version its
      // phones have installed, and a changed package is signed with the version it changed
      // in; one at or below that version is older than the code those phones may run.
      if (!base && code >= 0 && installed != installedAt_.end() && installed->second > 0 &&
          code <= installed->second)
        problem(where, "carries code version " + std::to_string(code) + ", not above " +
                           std::to_string(installed->second) + ": a pack for installs at " +
                           std::to_string(installed->second) +
                           " carries only code changed since, so this one would roll their "
                           "code back");
    }
  }

  // Compares in both directions: each record of the pack must be listed with the same hash, and
  // each listed name must occur in the pack. Without the second pass a dropped record would go
  // unnoticed here.
  void checkAgainstManifest(const fs::path& pack, const PackWalk& walk) {
    if (manifest_.is_null() || !walk.damage.empty()) return;
    // Manifest keys are paths relative to the tree with forward slashes, for example
    // "pack/base/firstzip7.zab", hence the generic form on every platform.
    const std::string rel = pack.lexically_relative(cdn_).generic_string();
    if (!manifest_.contains(rel)) {
      problem(shown(pack), std::string("not listed in ") + kManifestFile);
      return;
    }
    const json& listed = manifest_[rel]["records"];
    std::set<std::string> seen;
    for (const auto& r : walk.records) {
      seen.insert(r.name);
      if (!listed.contains(r.name))
        problem(shown(pack), "record \"" + r.name + "\" was not published");
      else if (listed[r.name] != r.sha256)
        problem(shown(pack), "record \"" + r.name +
                                 "\" does not hold the bytes that were published (its "
                                 "SHA-256 differs)");
    }
    for (auto it = listed.begin(); it != listed.end(); ++it)
      if (!seen.count(it.key())) problem(shown(pack), "record \"" + it.key() + "\" is missing");
  }

  // The package's code version, or -1 when it is refused or no key was given.
  int checkCodePackage(const std::string& where, const std::string& fileName,
                       const std::vector<uint8_t>& bytes) {
    // Counted before the key is looked at, so the closing summary includes packages whose
    // signature was not checked.
    ++codePackages_;
    if (publicPem_.empty()) return -1;
    std::string error;
    int version = -1;
    auto package = engine::openCodePackage(publicPem_, fileName, bytes, where, version, error);
    if (!package) {
      problem(where, "the launcher refuses it: " + error);
      return -1;
    }
    // Opening the package proves nothing about its contents, so the module named for its kind is
    // looked up too. A kind with an empty asset name has no such module and is skipped.
    for (const auto& kind : codePackageKinds())
      if (fileName == kind.file && *kind.asset && !package->loadText(kind.asset))
        problem(where, std::string("holds no \"") + kind.asset + "\" module");
    return version;
  }

  // Checks the folder that ships inside the app: file types, the release pointer, the two version
  // records and the code packages. Needs baseVersions_, so the pack roots must have been checked
  // before.
  void checkPackaged() {
    const fs::path dir = fs::absolute(options_.packaged);
    // A build copies plain files only; anything else would ship what it points to, or
    // nothing the app can read.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      // symlink_status looks at the link itself; status would follow it and report a link to a
      // regular file as a regular file.
      const fs::file_status st = it->symlink_status(ec);
      if (!fs::is_regular_file(st) && !fs::is_directory(st))
        problem(it->path().string(), "not a plain file (links are not published)");
    }
    std::string text;
    const fs::path pointer = dir / "cdn_release.dis";
    if (!readTextFile(pointer.string(), text) || text.empty()) {
      problem(pointer.string(), "missing or empty: the app would wait for it forever");
    } else {
      for (const auto& root : TextUtil::SplitBar(text))
        if (std::string p = rootProblem(root); !p.empty()) problem(pointer.string(), "root " + p);
    }
    // A missing record is just a warning because the launcher has a starting value for it; one
    // that does not parse is a problem. With a base pack at version 5, "zipversion.dis" may say 5
    // or less, and 7 is reported.
    for (const char* name : {"firstzipversion.dis", "zipversion.dis"}) {
      const fs::path file = dir / "gameres" / name;
      int version = 0;
      if (!readTextFile(file.string(), text))
        warning(file.string(), "missing: the launcher starts from version 0");
      else if (!PackVersionRecord::ParseVersion(text, version))
        problem(file.string(), "not a version record: \"" + text.substr(0, 60) + "\"");
      else if (std::string(name) == "zipversion.dis")
        // After the base pack a fresh install takes the pack for installs at this version;
        // above the base pack's own version it would miss what changed in between.
        for (int base : baseVersions_)
          if (version > base)
            problem(file.string(), "says " + std::to_string(version) + ", but the base pack is " +
                                       std::to_string(base) +
                                       ": a fresh install would miss the files changed since");
    }
    for (const auto& kind : codePackageKinds()) {
      const fs::path file = dir / "gameres" / kind.file;
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        problem(file.string(), "missing: the app ships without this code package");
        continue;
      }
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      // Two separate tests: the first asks whether the launcher would accept the package, the
      // second whether it is the one this build produced. A package can pass either and fail the
      // other.
      checkCodePackage(file.string(), kind.file, bytes);
      checkPackagedAgainstManifest(file, kind.file, bytes);
    }
  }

  // The build lists the code packages it put into the packaged folder: one swapped for
  // another (another version's, validly signed) is not what the release ships.
  void checkPackagedAgainstManifest(const fs::path& file, const std::string& name,
                                    const std::vector<uint8_t>& bytes) {
    if (manifest_.is_null()) return;  // missing or unreadable: reported already
    if (packagedCode_.is_null()) {
      // This method runs once per code package, but the absent list concerns the manifest as a
      // whole, so a fixed key in reported_ limits the message to one.
      if (reported_.insert("packaged code").second)
        problem(kManifestFile,
                "lists no packaged code packages (written by an older build): build again");
      return;
    }
    if (!packagedCode_.contains(name))
      problem(file.string(), std::string("not listed in ") + kManifestFile);
    else if (packagedCode_[name] != sha256Hex(bytes.data(), bytes.size()))
      problem(file.string(),
              "is not the code package the release ships (its SHA-256 differs from the "
              "manifest's)");
  }

  // A reference, not a copy: the options must outlive the Verifier, as they do in runVerify, where
  // it is a temporary.
  const VerifyOptions& options_;
  fs::path cdn_;
  // Empty means no key was found or given, and signatures are then not checked.
  std::string publicPem_;
  // Null when the manifest is missing or unreadable. Otherwise it maps a pack path to an object
  // whose "records" maps record names to SHA-256 values.
  json manifest_;
  json packagedCode_;  // code package → SHA-256 of what the build put into the packaged folder
  std::unique_ptr<LauncherView> view_;
  engine::PlatformKind viewPlatform_ = engine::PlatformKind::Android;
  std::map<fs::path, bool> packRoots_;   // folder → holds a base pack
  std::map<fs::path, int> installedAt_;  // incremental pack root → installed version it serves
  // Keys of messages already given, built differently by each user: file plus log line, folder
  // plus record name, or a fixed text.
  std::set<std::string> reported_;
  std::set<int> baseVersions_;
  std::vector<std::string> problems_, warnings_;
  int packs_ = 0, codePackages_ = 0;
  int64_t records_ = 0;
};

}  // namespace

int runVerify(const VerifyOptions& options) {
  return Verifier(options).run();
}

}  // namespace publish
