/*
 * Prepares a run folder with copies of a CDN tree and a packaged folder, and serves the CDN copy
 * from an embedded server. The server has to start before the copying, because its address is
 * known only then and is written into the copied text files. Any failing step ends the start with
 * a message in the error string.
 */
#include "player/demo_cdn.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace player {

namespace fs = std::filesystem;

namespace {

// Only these files have the marker replaced; others are copied byte for byte.
bool isTemplate(const fs::path& p) {
  auto ext = p.extension().string();
  return ext == ".json" || ext == ".dis";
}

bool copyTree(const fs::path& from, const fs::path& to, const std::string& address,
              std::string& error) {
  std::error_code ec;
  // An earlier run's copy is removed first, so files no longer in the source don't linger.
  fs::remove_all(to, ec);
  fs::create_directories(to, ec);
  if (ec) {
    error = "cannot create " + to.string() + ": " + ec.message();
    return false;
  }
  for (auto it = fs::recursive_directory_iterator(from, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::path target = to / fs::relative(it->path(), from);
    if (it->is_directory()) {
      fs::create_directories(target, ec);
    } else if (isTemplate(it->path())) {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      // The 5 is the marker's length. The search resumes behind the inserted address, so the
      // inserted text is never scanned again.
      for (size_t at = text.find("@CDN@"); at != std::string::npos;
           at = text.find("@CDN@", at + address.size()))
        text.replace(at, 5, address);
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) {
        error = "cannot write " + target.string();
        return false;
      }
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) break;
  }
  if (ec) {
    error = "cannot copy " + from.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool DemoCdn::start(const std::string& cdnTree, const std::string& packaged,
                    const std::string& runFolder, std::string& error) {
  if (!fs::is_directory(cdnTree)) {
    error = "no CDN tree at " + cdnTree;
    return false;
  }
  fs::path run = fs::absolute(runFolder);
  server_ = std::make_unique<engine::CdnServer>(
      engine::CdnServerOptions{(run / "cdn").string(), 0, true});
  std::error_code ec;
  fs::create_directories(run / "cdn", ec);
  if (!server_->start(error)) return false;
  std::string address = server_->baseUrl() + "/";
  if (!copyTree(cdnTree, run / "cdn", address, error)) return false;
  if (!copyTree(packaged, run / "packaged", address, error)) return false;
  // Set only after both copies succeed.
  packaged_ = (run / "packaged").string();
  return true;
}

}  // namespace player
