// publish init: a commented release description and the layout it describes.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "commands.h"
#include "content.h"
#include "hotfix/AOTGenericReferences.h"
#include "release.h"

namespace fs = std::filesystem;

namespace publish {

// The text contains comments, so it can only be read by a JSON parser told to skip them.
// `appVersion` is inserted without escaping and must not contain quotes or backslashes.
std::string exampleDescription(const std::string& appVersion) {
  // The raw string is closed and reopened around the version, so "1.0.0" gives "app_versions":
  // ["1.0.0"]. A closing parenthesis directly followed by a double quote would end the literal, so
  // avoid that pair when editing the text.
  return R"(// Release description for `publish build`. Comments are allowed; paths are
// relative to this file. `publish verify` checks the tree a build writes.
{
  // App versions whose configuration the CDN serves (CDN/<version>/Config.json ...).
  "app_versions": [")" +
         appVersion + R"("],

  // CDN host prefixes, tried in this order ("CDN" of Res.json). Each ends in "/";
  // the packs lie below it at pack/base and pack/zip/base<N>.
  "cdn": ["https://cdn1.example.com/game/", "https://cdn2.example.com/game/"],
  // Hosts for white-listed test devices (ResWhiteList.json); left out: the same as "cdn".
  // "white_list_cdn": ["https://staging.example.com/game/"],

  // Roots of the release pointer the app ships ("cdn_release.dis"); the app fetches
  // <root><app version>/Config.json from them.
  "release_roots": ["https://cdn1.example.com/game/", "https://cdn2.example.com/game/"],

  // Content versions, oldest first. The first is the base pack every fresh install
  // downloads; each later one adds or changes files. A folder holds "res/" (files as
  // they are installed) and "code/" (the five modules' Lua sources and metadata.json).
  "versions": [
    {"version": 1, "folder": "versions/1"}
  ],
  // Installed versions that get an incremental pack to the newest one; left out: every
  // earlier version. A phone at a version not listed takes the pack of the nearest
  // listed version below it, which holds everything it needs too.
  // "bases": [1],
  // The version whose code packages ship inside the app; left out: the first.
  // "shipped_version": 1,
  // Files copied into the packaged folder as they are (manifest, string tables).
  "packaged_files": "packaged",
  // Files that a later version no longer has. A pack cannot delete a file, so the
  // build refuses such a version unless the file is listed here (installs keep it).
  "keep_deleted": [],

  // Config.json. Switches are written as the strings "true"/"false" the launcher reads.
  "config": {
    "log": true,
    "log_error": true,
    "low_device_quit": false,
    "fps": false,
    "sdk": true,
    "gm": false,
    "game_frame_rate": 30,
    "web_server": "https://web.example.com/",
    "siyu": "https://siyu.example.com/",
    "notice_server": "https://notice.example.com/",
    // Test devices (their identifiers) that read ResWhiteList.json.
    "white_list": [],
    "force_update_url_android": "",
    "force_update_url_ios": "",
    "force_update_url_win": ""
  },

  // Quality.json, as the quality manager reads it.
  "quality": {
    "Quality": [
      {"Quality": "Low", "QualityType": 0, "Anti_Aliasing": 0, "Bloom": 0, "ToneMapping": 0, "Vignette": 0, "IONum": 6},
      {"Quality": "Mid", "QualityType": 1, "Anti_Aliasing": 1, "Bloom": 1, "ToneMapping": 1, "Vignette": 0, "IONum": 10},
      {"Quality": "High", "QualityType": 2, "Anti_Aliasing": 1, "Bloom": 1, "ToneMapping": 1, "Vignette": 1, "IONum": 16}
    ],
    "HighScreenHeight": 1920, "HighCPUFre": 2600, "HighSystemMemory": 5500,
    "MidScreenHeight": 1820, "MidCPUFre": 2350, "MidSystemMemory": 4100,
    "LowScreenHeight": 1440, "LowCPUFre": 2100, "LowSystemMemory": 2600,
    "low_device_frequency": 1600, "low_device_memory": 2000, "low_device_screen_height": 1280,
    "Notch": [],
    "Device": [],
    "LowDeviceQuit": []
  }
}
)";
}

// Lays out a starter release with one content version. An existing release.json stops it before
// anything is created; other files already there are kept and the missing ones are added around
// them. Returns 0 on success and 2 otherwise.
int runInit(const std::string& dir) {
  const fs::path root(dir);
  const fs::path description = root / "release.json";
  std::error_code ec;
  if (fs::exists(description, ec)) {
    std::cerr << "publish: " << description.string() << " exists; nothing written\n";
    return 2;
  }
  const fs::path code = root / "versions/1/code";
  // Makes the parent folders as well and accepts ones that exist. "res" stays empty, which
  // collectContent takes as a version without resources.
  fs::create_directories(root / "versions/1/res", ec);
  fs::create_directories(code, ec);
  fs::create_directories(root / "packaged", ec);
  if (ec) {
    std::cerr << "publish: cannot create " << dir << ": " << ec.message() << "\n";
    return 2;
  }
  bool ok = true;
  // Failures are collected in `ok`, so one file that cannot be written does not keep the others
  // from being tried. A skipped file does not count as a failure.
  auto write = [&](const fs::path& path, const std::string& text) {
    if (fs::exists(path, ec)) return;  // never replace the team's own files
    std::ofstream out(path, std::ios::binary);
    out << text;
    // The flush pushes the text out and also reports a failed open, because the stream keeps its
    // error state.
    ok &= bool(out.flush());
  };
  write(description, exampleDescription("1.0.0"));
  // The version here is the same "1.0.0" that is passed to the description above; change both
  // together.
  write(root / "packaged/app_manifest.json",
        "{\"version\": \"1.0.0\", \"bundleIdentifier\": \"com.example.game\"}\n");
  // Maps each name of the launcher's list to itself as a placeholder binding set. This gives
  // unsignedPackage what it insists on: a string for every name and no others.
  std::string metadata = "{\n";
  for (size_t i = 0; i < AOTGenericReferences::PatchedAOTAssemblyList.size(); ++i) {
    const std::string name(AOTGenericReferences::PatchedAOTAssemblyList[i]);
    // Only the last entry goes without a comma: names A and B give "A": "A", then "B": "B".
    // Comparing i + 1 with the size avoids subtracting from an unsigned value.
    metadata += "  \"" + name + "\": \"" + name + "\"" +
                (i + 1 < AOTGenericReferences::PatchedAOTAssemblyList.size() ? ",\n" : "\n");
  }
  write(code / "metadata.json", metadata + "}\n");
  for (const CodePackageKind& kind : codePackageKinds()) {
    // The metadata package has no asset name, and its source was written just above. That file
    // name has to match the `source` in codePackageKinds, or a build would not find it.
    if (!*kind.asset) continue;
    const std::string asset = kind.asset;
    // GameLogic gets a GameMain table with an Init function that prints a line. The others get an
    // empty table named after the module, for example GameUtils = {}. `asset` is a std::string, so
    // the comparison is by text and not by pointer.
    write(code / kind.source,
          asset == "GameLogic"
              ? "GameMain = {}\nfunction GameMain.Init()\n  print(\"GameMain.Init\")\nend\n"
              : "-- " + asset + "\n" + asset + " = {}\n");
  }
  if (!ok) {
    std::cerr << "publish: cannot write the files of " << dir << "\n";
    return 2;
  }
  // No signing key is created here; the build command printed below needs a PEM private key from
  // elsewhere.
  std::cout << "wrote " << description.string()
            << " and versions/1 (res/, code/), packaged/; edit them, then:\n"
            << "  publish build " << description.string()
            << " --out CDN_DIR --packaged PKG_DIR --key KEY.pem\n";
  return 0;
}

}  // namespace publish
