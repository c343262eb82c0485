#pragma once
// The demo's embedded CDN: serves a CDN tree on a free loopback port.
//
// The tree and the packaged folder stand for a CDN whose address is not known
// when they are built: "@CDN@" in their text files (".json", ".dis") stands
// for it. Both are copied into a run folder with the address filled in; the
// player then uses the copied packaged folder.
#include <memory>
#include <string>

#include "engine/io/cdn_server.h"

namespace player {

class DemoCdn {
 public:
  // Copies `cdnTree` and `packaged` under `runFolder` and starts serving.
  bool start(const std::string& cdnTree, const std::string& packaged, const std::string& runFolder,
             std::string& error);
  const std::string& packagedFolder() const { return packaged_; }
  std::string address() const { return server_ ? server_->baseUrl() + "/" : ""; }
  engine::CdnServer* server() const { return server_.get(); }

 private:
  std::unique_ptr<engine::CdnServer> server_;
  std::string packaged_;
};

}  // namespace player
