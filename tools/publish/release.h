#pragma once
// The release description: the JSON file (comments allowed) that says what a
// release is made of — the content versions and their build folders, the CDN
// hosts, the release pointer's roots, and the values of the configuration
// files the launcher reads. Paths in it are relative to the file's folder.
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace publish {

struct ContentVersion {
  int number = 0;
  std::string folder;  // absolute: holds "res/" and "code/"
};

struct Release {
  std::string file;                       // the description itself
  std::vector<std::string> appVersions;   // configuration is served for each
  std::vector<std::string> cdn;           // host prefixes of Res.json, in order
  std::vector<std::string> whiteListCdn;  // of ResWhiteList.json (default: cdn)
  std::vector<std::string> releaseRoots;  // of the packaged "cdn_release.dis"
  std::vector<ContentVersion> versions;   // oldest first; the first is the base pack
  std::vector<int> bases;                 // installs that get an incremental pack
  int shippedVersion = 0;                 // its code goes into the packaged folder
  std::string packagedFiles;              // copied into the packaged folder first; may be empty
  std::set<std::string> keepDeleted;      // files allowed to vanish between versions
  nlohmann::ordered_json config;          // Config.json as the launcher reads it
  nlohmann::ordered_json quality;         // Quality.json

  int baseVersion() const { return versions.front().number; }
  int newestVersion() const { return versions.back().number; }
};

// Reads and checks a description. Every problem found is added to `errors`
// ("FILE: reason"), and what the launcher would merely log to `warnings`; the
// release is usable only when there is no error.
bool loadRelease(const std::string& path, Release& release, std::vector<std::string>& errors,
                 std::vector<std::string>& warnings);

// The switches and the texts of Config.json, in the order the launcher reads them
// (the frame rate, "game_frame_rate", sits between the two).
extern const std::vector<std::string> kConfigFlagKeys;
extern const std::vector<std::string> kConfigTextKeys;

// A whole file as text; false when it cannot be read.
bool readTextFile(const std::string& path, std::string& text);

// A CDN root as the launcher uses it, a plain prefix: "http://" or "https://", a host,
// and a path ending in "/", with no white space, query or fragment. Empty when fine.
std::string rootProblem(const std::string& root);

// The three configuration files, written from the description. Keys are spelled and
// values formed the way the launcher reads them (switches are the strings "true" and
// "false", never JSON literals).
std::string configJsonText(const Release& release);
std::string resJsonText(const Release& release, const std::vector<std::string>& hosts);
std::string qualityJsonText(const Release& release);

// Where the packs live in the CDN tree.
std::string basePackRoot();                 // "pack/base"
std::string incrementalPackRoot(int base);  // "pack/zip/base" + base

// The commented description `publish init` writes.
std::string exampleDescription(const std::string& appVersion);

}  // namespace publish
