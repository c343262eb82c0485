/*
 * Finds a packaged file under the streaming assets folder and reads it whole; both loaders depend
 * on locate(), whose empty answer becomes an empty optional.
 */
#include "engine/io/resources.h"

#include "engine/core/application.h"
#include "engine/io/files.h"

namespace engine {

namespace {

// Backslashes are refused outright, and .. only as a whole part: a/../b fails, a..b passes.
bool safeRelative(const std::string& path) {
  if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string Resources::locate(const std::string& path) {
  if (!safeRelative(path)) return {};
  std::string full = app().streamingAssetsPath() + "/" + path;
  if (Files::fileExists(full)) return full;
  size_t slash = full.rfind('/');
  std::string folder = full.substr(0, slash);
  std::string stem = full.substr(slash + 1);
  std::vector<std::string> entries;
  if (!Files::list(folder, entries, Files::ListKind::Files)) return {};
  for (const auto& e : entries) {
    // The listed entries carry the folder in front; cut it and the slash off.
    std::string name = e.substr(folder.size() + 1);
    size_t dot = name.rfind('.');
    // Only the last extension is dropped: lan_config.txt has its dot at 10, the length of the
    // stem, and matches, while lan_config.txt.bak has it at 14 and does not.
    if (dot != std::string::npos && dot > 0 && name.compare(0, dot, stem) == 0 &&
        dot == stem.size())
      return e;
  }
  return {};
}

std::optional<std::vector<uint8_t>> Resources::loadBytes(const std::string& path) {
  std::string file = locate(path);
  if (file.empty()) return std::nullopt;
  std::vector<uint8_t> bytes;
  if (!Files::readAll(file, bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> Resources::loadText(const std::string& path) {
  auto bytes = loadBytes(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace engine
