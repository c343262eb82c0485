#pragma once
// Packaged resources: text and bytes shipped in the app's packaged folder.
//
//   auto text = engine::Resources::loadText("config/lan_config");
//   if (!text) ...;   // no such resource
//
// A resource path is relative to the packaged folder (app().streamingAssetsPath()),
// uses "/" and names the file with or without its extension: "config/lan_config"
// finds "config/lan_config" itself, else the first file in "config" (by name)
// whose name without its last extension is "lan_config" ("lan_config.txt",
// "lan_config.xml"...). A missing resource, an unreadable file, or a path that
// is empty, absolute or has a ".." part answers an empty optional; nothing is logged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Resources {
 public:
  static std::optional<std::string> loadText(const std::string& path);
  static std::optional<std::vector<uint8_t>> loadBytes(const std::string& path);
  // The file a resource path names, or empty when there is none.
  static std::string locate(const std::string& path);
};

}  // namespace engine
