/*
 * Reads the JSON description of a release, checks it, and produces the texts of Config.json,
 * Res.json and Quality.json from it. Loading parses the document, resolves paths against the
 * description's folder, and passes a Checker through the helpers, which add errors and warnings to
 * the caller's lists and mostly carry on, so one run shows many problems. Config values are
 * rebuilt in a fixed form, while quality values are checked but kept as written. The text
 * functions check nothing themselves, so they belong after a load that returned true.
 */
#include "release.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/ConfigJson.h"
#include "config/PlatformSections.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using nlohmann::ordered_json;

namespace publish {

namespace {

// Config.json keys in the order the launcher reads them.

const char* kFrameRateKey = "game_frame_rate";

// Quality.json: the top-level numbers, the keys of one quality entry, and the lists.
const char* kQualityNumbers[] = {
    "HighScreenHeight", "HighCPUFre",           "HighSystemMemory",  "MidScreenHeight",
    "MidCPUFre",        "MidSystemMemory",      "LowScreenHeight",   "LowCPUFre",
    "LowSystemMemory",  "low_device_frequency", "low_device_memory", "low_device_screen_height"};
// Numbers expected in each entry of the "Quality" list. The entry's own "Quality" name is text, so
// it is handled apart in readQuality.
const char* kQualityEntryNumbers[] = {"QualityType", "Anti_Aliasing", "Bloom",
                                      "ToneMapping", "Vignette",      "IONum"};
// List name → the keys of its items, the first being the device-name text.
const std::map<std::string, std::vector<std::string>> kQualityLists = {
    {"Notch", {"DeviceName", "NotchHeight"}},
    {"Device", {"DeviceName", "QualityType"}},
    {"LowDeviceQuit", {"DeviceName"}},
};

// key is a std::string, so == compares the characters and not the pointers.
bool contains(const char* const* begin, const char* const* end, const std::string& key) {
  return std::find_if(begin, end, [&](const char* k) { return key == k; }) != end;
}

bool listed(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Puts the description's path before each message. It holds references to the caller's two lists,
// so both must outlive it, and reporting an error does not stop the caller: each check decides for
// itself whether to go on.
class Checker {
 public:
  Checker(std::string file, std::vector<std::string>& errors, std::vector<std::string>& warnings)
      : file_(std::move(file)), errors_(errors), warnings_(warnings) {}
  void error(const std::string& what) { errors_.push_back(file_ + ": " + what); }
  void warning(const std::string& what) { warnings_.push_back(file_ + ": " + what); }

  // A list of strings, or one string for a list of one.
  std::vector<std::string> strings(const json& doc, const char* key, bool required) {
    std::vector<std::string> out;
    if (!doc.contains(key)) {
      if (required) error(std::string("\"") + key + "\" is missing");
      return out;
    }
    const json& v = doc[key];
    if (v.is_string()) return {v.get<std::string>()};
    if (!v.is_array()) {
      error(std::string("\"") + key + "\" must be a list of strings");
      return out;
    }
    for (const json& item : v) {
      if (!item.is_string()) {
        error(std::string("\"") + key + "\" must be a list of strings");
        // One bad item discards the whole list: ["a", 1] gives an error and an empty result, not
        // "a".
        return {};
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  }

  // A decimal 32-bit integer written as a number or a string, read as the launcher reads it.
  bool int32(const json& value, const std::string& where, int32_t& out) {
    // The reader reports a bad value by throwing; here that becomes an error line naming the key.
    // Callers must not rely on out when this returns false.
    try {
      out = ConfigJson::Int32(value);
      return true;
    } catch (const std::exception& e) {
      error(where + " is not a whole number the launcher can read (" + e.what() + ")");
      return false;
    }
  }

 private:
  std::string file_;
  std::vector<std::string>& errors_;
  std::vector<std::string>& warnings_;
};

void checkRoots(Checker& c, const std::vector<std::string>& roots, const char* key) {
  if (roots.empty()) c.error(std::string("\"") + key + "\" lists no root");
  for (const auto& r : roots)
    if (std::string p = rootProblem(r); !p.empty()) c.error(std::string("\"") + key + "\": " + p);
}

// Builds the object for Config.json in a fixed order, switches, frame rate, then texts, whatever
// order the description uses, since ordered_json keeps insertion order. A value that is refused is
// mostly left out, and its error makes loadRelease return false.
ordered_json readConfig(Checker& c, const json& doc) {
  ordered_json out;
  if (!doc.contains("config") || !doc["config"].is_object()) {
    c.error("\"config\" (the values of Config.json) is missing");
    return out;
  }
  const json& in = doc["config"];
  // A misspelt switch is reported twice, here under the name that was written and below as missing
  // under the right one. A misspelt text key would otherwise go unnoticed, because its absence is
  // not an error.
  for (auto it = in.begin(); it != in.end(); ++it) {
    const std::string& key = it.key();
    if (!listed(kConfigFlagKeys, key) && !listed(kConfigTextKeys, key) && key != kFrameRateKey)
      c.error("config: unknown key \"" + key + "\" (the launcher would never read it)");
  }
  for (const std::string& key : kConfigFlagKeys) {
    if (!in.contains(key)) {
      c.error("config: switch \"" + key + "\" is missing");
      continue;
    }
    const json& v = in[key];
    // The description may say true or "true"; Config.json always gets the string.
    if (v.is_boolean())
      out[key] = v.get<bool>() ? "true" : "false";
    else if (v.is_string() && (v == "true" || v == "false"))
      out[key] = v;
    else
      c.error("config: switch \"" + key + "\" must be true or false");
  }
  if (!in.contains(kFrameRateKey)) {
    c.error("config: \"game_frame_rate\" is missing");
  } else {
    int32_t rate = 0;
    if (c.int32(in[kFrameRateKey], "config: \"game_frame_rate\"", rate)) {
      // The range is tested after parsing, so 0 and -30 are refused though both are whole numbers.
      // What gets stored is the parsed number, so a rate written as text comes out as a number.
      if (rate <= 0)
        c.error("config: \"game_frame_rate\" must be above 0");
      else
        out[kFrameRateKey] = rate;
    }
  }
  for (const std::string& key : kConfigTextKeys) {
    // Text keys are optional, and a missing one is still written, as an empty string, so
    // Config.json carries the key either way.
    if (!in.contains(key)) {
      out[key] = "";
      continue;
    }
    const json& v = in[key];
    if (key == "white_list" && v.is_array()) {
      // A list of device identifiers becomes the comma-separated text the launcher searches.
      std::string joined;
      for (const json& id : v) {
        if (!id.is_string()) {
          c.error("config: \"white_list\" must list strings");
          break;
        }
        // ["a", "b"] becomes "a,b" and an empty list becomes an empty string. After an item that
        // is not a string, the text joined so far is stored, but the error already fails the load.
        joined += (joined.empty() ? "" : ",") + id.get<std::string>();
      }
      out[key] = joined;
    } else if (v.is_string()) {
      out[key] = v;
    } else {
      c.error("config: \"" + key + "\" must be a string");
    }
  }
  return out;
}

// Tests only that the value can be read; the parsed number is dropped because the quality object
// is passed on as written.
void checkQualityNumber(Checker& c, const json& v, const std::string& where) {
  int32_t ignored = 0;
  c.int32(v, where, ignored);
}

// Returns the quality object unchanged, with its key order and spelling, while the checks just add
// errors and warnings. Unknown keys, wrong types and unreadable numbers are errors; missing keys
// are warnings and do not fail the load.
ordered_json readQuality(Checker& c, const json& doc) {
  if (!doc.contains("quality") || !doc["quality"].is_object()) {
    c.error("\"quality\" (the values of Quality.json) is missing");
    return {};
  }
  const ordered_json& q = doc["quality"];
  for (auto it = q.begin(); it != q.end(); ++it) {
    const std::string& key = it.key();
    if (key == "Quality") {
      if (!it->is_array()) {
        c.error("quality: \"Quality\" must be a list of entries");
        continue;
      }
      // Holds the QualityType values seen so far in this list, to catch a second entry of the same
      // type.
      std::set<int32_t> types;
      for (const json& entry : *it) {
        if (!entry.is_object()) {
          c.error("quality: every \"Quality\" entry must be an object");
          continue;
        }
        for (auto e = entry.begin(); e != entry.end(); ++e) {
          if (e.key() == "Quality") {
            if (!e->is_string()) c.error("quality: an entry's \"Quality\" name must be a string");
          } else if (contains(std::begin(kQualityEntryNumbers), std::end(kQualityEntryNumbers),
                              e.key())) {
            checkQualityNumber(c, *e, "quality: entry key \"" + e.key() + "\"");
          } else {
            c.error("quality: unknown entry key \"" + e.key() + "\"");
          }
        }
        for (const char* k : kQualityEntryNumbers)
          if (!entry.contains(k)) c.warning(std::string("quality: an entry has no \"") + k + "\"");
        // The type joins the set only after it was read successfully, so an unreadable QualityType
        // does not pass for 0 and clash with a real 0. Entries with types 1, 2, 2 give one error,
        // at the third.
        int32_t type = 0;
        if (entry.contains("QualityType") && c.int32(entry["QualityType"], "QualityType", type) &&
            !types.insert(type).second)
          c.error("quality: two entries have QualityType " + std::to_string(type) +
                  " (the launcher keeps only the first)");
      }
    } else if (contains(std::begin(kQualityNumbers), std::end(kQualityNumbers), key)) {
      checkQualityNumber(c, *it, "quality: \"" + key + "\"");
    } else if (auto list = kQualityLists.find(key); list != kQualityLists.end()) {
      if (!it->is_array()) {
        c.error("quality: \"" + key + "\" must be a list");
        continue;
      }
      for (const json& item : *it) {
        if (!item.is_object()) {
          c.error("quality: every \"" + key + "\" item must be an object");
          continue;
        }
        for (auto e = item.begin(); e != item.end(); ++e) {
          const auto& keys = list->second;
          // The order of these tests matters: unknown keys are dealt with first, so the last
          // branch sees known keys other than DeviceName, which all have to be numbers.
          if (std::find(keys.begin(), keys.end(), e.key()) == keys.end())
            c.error("quality: unknown key \"" + e.key() + "\" in a \"" + key + "\" item");
          else if (e.key() == "DeviceName" && !e->is_string())
            c.error("quality: \"DeviceName\" must be a string");
          else if (e.key() != "DeviceName")
            checkQualityNumber(c, *e, "quality: \"" + e.key() + "\" in \"" + key + "\"");
        }
        for (const auto& k : list->second)
          if (!item.contains(k))
            c.warning("quality: a \"" + key + "\" item without \"" + k + "\" is skipped");
      }
    } else {
      c.error("quality: unknown key \"" + key + "\"");
    }
  }
  for (const char* key : kQualityNumbers)
    if (!q.contains(key))
      c.warning(std::string("quality: \"") + key +
                "\" is missing (the launcher keeps its default)");
  if (!q.contains("Quality")) c.warning("quality: no \"Quality\" entries");
  return q;
}

}  // namespace

// readConfig writes the switches in this order, and each one is required in the description. A
// name added here becomes mandatory for each release.
const std::vector<std::string> kConfigFlagKeys = {"log", "log_error", "low_device_quit",
                                                  "fps", "sdk",       "gm"};
// Written after the frame rate, in this order. Unlike the switches they may be absent, and
// white_list is the one that may also be given as a list.
const std::vector<std::string> kConfigTextKeys = {"web_server",
                                                  "siyu",
                                                  "notice_server",
                                                  "white_list",
                                                  "force_update_url_android",
                                                  "force_update_url_ios",
                                                  "force_update_url_win"};

// Binary mode keeps the bytes as they are, line ends included. If the file cannot be opened, text
// is left as it was; an empty file gives true and an empty text.
bool readTextFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Returns an empty string when no problem is found, otherwise the first one, tested in the order
// scheme, characters, host, final slash.
std::string rootProblem(const std::string& root) {
  std::string rest;
  if (root.rfind("http://", 0) == 0)
    rest = root.substr(7);
  else if (root.rfind("https://", 0) == 0)
    rest = root.substr(8);
  else
    return "\"" + root + "\" is not an http:// or https:// address";
  // unsigned char keeps bytes from 0x80 up above the space character; as a signed char they would
  // be negative and each non-ASCII letter would be refused.
  for (unsigned char ch : root)
    if (ch <= ' ' || ch == 0x7f || ch == '?' || ch == '#' || ch == '\\' || ch == '"')
      return "\"" + root +
             "\" holds white space, a control character, \"?\", \"#\", \"\\\" or a quote";
  size_t slash = rest.find('/');
  // rest is what follows the scheme. It is empty when the root is the scheme alone, and its first
  // slash is at 0 when a third slash follows directly; both leave no host.
  if (slash == 0 || rest.empty()) return "\"" + root + "\" has no host";
  // back() is valid here, because a root that got this far begins with a scheme and so is not
  // empty.
  if (root.back() != '/')
    return "\"" + root + "\" does not end in \"/\" (the launcher appends names without one)";
  return "";
}

// Has no slash in front, because the CDN roots it goes behind must already end in one.
std::string basePackRoot() {
  return "pack/base";
}

// Base 3 gives "pack/zip/base3", so each base has a folder of its own and phones that started from
// different bases read different version records.
std::string incrementalPackRoot(int base) {
  return "pack/zip/base" + std::to_string(base);
}

// A file that cannot be read or is not a JSON object ends the load at once and leaves release
// untouched. After that problems are collected and later checks still run, so on false release may
// be partly filled and should not be used.
bool loadRelease(const std::string& path, Release& release, std::vector<std::string>& errors,
                 std::vector<std::string>& warnings) {
  Checker c(path, errors, warnings);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    c.error("cannot be read");
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ordered_json doc;
  try {
    doc = ordered_json::parse(text, nullptr, true, /*ignore_comments=*/true);
  } catch (const std::exception& e) {
    c.error(std::string("is not JSON: ") + e.what());
    return false;
  }
  if (!doc.is_object()) {
    c.error("is not a JSON object");
    return false;
  }
  // The caller's list may already hold errors, so success means that the count did not grow: 2
  // before and 2 after is true, 2 and 3 is false.
  const size_t errorsBefore = errors.size();
  release = Release{};
  release.file = fs::absolute(path).lexically_normal().string();
  const fs::path dir = fs::path(release.file).parent_path();
  // Relative paths count from the description's folder, not the current directory. An absolute
  // path replaces dir, as the path operator / does.
  auto resolve = [&](const std::string& p) { return (dir / p).lexically_normal().string(); };

  release.appVersions = c.strings(doc, "app_versions", true);
  if (doc.contains("app_versions") && release.appVersions.empty())
    c.error("\"app_versions\" lists no version");
  // An app version serves as a single folder name, for example when runPlan looks for its
  // Res.json, so separators, "." and ".." would point somewhere else.
  for (const auto& v : release.appVersions)
    if (v.empty() || v.find_first_of("/\\") != std::string::npos || v == "." || v == "..")
      c.error("app version \"" + v + "\" cannot name a folder");
  release.cdn = c.strings(doc, "cdn", true);
  checkRoots(c, release.cdn, "cdn");
  // Without a list of its own the white list takes the cdn roots. Those were checked just above,
  // so checking them again would only repeat the same errors.
  release.whiteListCdn =
      doc.contains("white_list_cdn") ? c.strings(doc, "white_list_cdn", true) : release.cdn;
  if (doc.contains("white_list_cdn")) checkRoots(c, release.whiteListCdn, "white_list_cdn");
  release.releaseRoots = c.strings(doc, "release_roots", true);
  checkRoots(c, release.releaseRoots, "release_roots");

  if (!doc.contains("versions") || !doc["versions"].is_array() || doc["versions"].empty()) {
    c.error("\"versions\" must list the content versions, oldest first");
  } else {
    for (const json& v : doc["versions"]) {
      ContentVersion cv;
      if (!v.is_object() || !v.contains("version") || !v["version"].is_number_integer() ||
          !v.contains("folder") || !v["folder"].is_string()) {
        c.error("every version needs a whole \"version\" and a \"folder\"");
        continue;
      }
      // Read as 64 bits first, so 3000000000 is reported as out of range instead of being cut down
      // to some other int.
      const int64_t n = v["version"].get<int64_t>();
      if (n <= 0 || n > 2147483647) {
        c.error("version " + std::to_string(n) + " is not between 1 and 2147483647");
        continue;
      }
      cv.number = int(n);
      cv.folder = resolve(v["folder"].get<std::string>());
      // Compares with the last accepted version, so a repeat such as 5 after 5 is refused as well.
      // The version is still added after the error, which lets the checks on bases and
      // shipped_version find it.
      if (!release.versions.empty() && cv.number <= release.versions.back().number)
        c.error("versions must be listed oldest first, each above the one before (" +
                std::to_string(cv.number) + ")");
      release.versions.push_back(cv);
    }
  }
  // The base and newest version exist only once a version was accepted, so everything that asks
  // for them stays inside this block.
  if (!release.versions.empty()) {
    if (doc.contains("bases")) {
      if (!doc["bases"].is_array()) c.error("\"bases\" must list version numbers");
      for (const json& b : doc["bases"]) {
        if (!b.is_number_integer()) {
          c.error("\"bases\" must list version numbers");
          continue;
        }
        int base = b.get<int>();
        bool known = std::any_of(release.versions.begin(), release.versions.end(),
                                 [&](const ContentVersion& v) { return v.number == base; });
        // The newest version is no base when listed here, since there would be nothing newer to
        // fetch from it. The case of a single version is settled further down.
        if (!known || base == release.newestVersion())
          c.error("base " + std::to_string(base) + " is not an earlier listed version");
        else
          release.bases.push_back(base);
      }
      // unique drops only neighbouring repeats, so the sort must come first: [3, 1, 3] becomes [1,
      // 3]. It also puts the smallest base in front for the test below.
      std::sort(release.bases.begin(), release.bases.end());
      release.bases.erase(std::unique(release.bases.begin(), release.bases.end()),
                          release.bases.end());
      if (release.bases.empty() || release.bases.front() != release.baseVersion())
        c.error("\"bases\" must hold the base version " + std::to_string(release.baseVersion()) +
                ": a fresh install starts there");
    } else {
      // Without "bases", each version but the newest becomes one: versions 1, 2 and 5 give bases 1
      // and 2.
      for (size_t i = 0; i + 1 < release.versions.size(); ++i)
        release.bases.push_back(release.versions[i].number);
    }
    // With a single version its own root announces it, so installs find nothing to fetch.
    if (release.versions.size() == 1) release.bases = {release.baseVersion()};
    // The base version is the default, and it stays in place when the given shipped_version is
    // refused.
    release.shippedVersion = release.baseVersion();
    if (doc.contains("shipped_version")) {
      const json& s = doc["shipped_version"];
      // The type is tested first, so get is not called on text, which would throw out of
      // loadRelease.
      bool known = s.is_number_integer() &&
                   std::any_of(release.versions.begin(), release.versions.end(),
                               [&](const ContentVersion& v) { return v.number == s.get<int>(); });
      if (!known)
        c.error("\"shipped_version\" is not a listed version");
      else
        release.shippedVersion = s.get<int>();
    }
  }
  if (doc.contains("packaged_files")) {
    if (!doc["packaged_files"].is_string())
      c.error("\"packaged_files\" must be a folder");
    else
      release.packagedFiles = resolve(doc["packaged_files"].get<std::string>());
  }
  // The list is optional, so its absence adds no error, and a single string counts as a list of
  // one name.
  for (const auto& name : c.strings(doc, "keep_deleted", false)) release.keepDeleted.insert(name);
  release.config = readConfig(c, doc);
  release.quality = readQuality(c, doc);

  static const std::set<std::string> known = {
      "app_versions", "cdn",    "white_list_cdn",  "release_roots",
      "versions",     "bases",  "shipped_version", "packaged_files",
      "keep_deleted", "config", "quality"};
  // Catches misspelt optional keys: "base" written for "bases" would otherwise be ignored and the
  // default bases used without a word.
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (!known.count(it.key())) c.error("unknown key \"" + it.key() + "\"");
  return errors.size() == errorsBefore;
}

std::string configJsonText(const Release& release) {
  return release.config.dump(2) + "\n";
}

// Gives each store platform a section with the same content. Hosts A and B are joined as "A|B",
// and their order matters because runPlan takes the part before the first "|". Keys come out in
// the order they are set here.
std::string resJsonText(const Release& release, const std::vector<std::string>& hosts) {
  std::string joined;
  for (const auto& h : hosts) joined += (joined.empty() ? "" : "|") + h;
  ordered_json doc = ordered_json::object();
  for (engine::PlatformKind platform : PlatformSections::StorePlatforms()) {
    const char* section = PlatformSections::ResSectionOf(platform);
    ordered_json s;
    s["CDN"] = joined;
    s["BaseResUrl"] = basePackRoot();
    // Each braced list of pairs that start with a string becomes a JSON object. Bases 1 and 2 give
    // two entries, with roots ending in base1 and base2, in ascending order as loadRelease left
    // them.
    ordered_json updates = ordered_json::array();
    for (int base : release.bases)
      updates.push_back({{"BaseVersion", base}, {"Res", incrementalPackRoot(base)}});
    s["ResUpdateUrl"] = updates;
    doc[section] = s;
  }
  return doc.dump(2) + "\n";
}

// Writes the values as the description gave them, so a number written as text stays text, and keys
// that were only warned about stay missing.
std::string qualityJsonText(const Release& release) {
  return release.quality.dump(2) + "\n";
}

}  // namespace publish
