// assetpack: builds an asset package (docs/asset-package.md) from files.
//
//   assetpack OUT [--offset N] [--text NAME=FILE]... [--binary NAME=FILE]...
//
// With --offset the content starts at byte N of OUT; the bytes before it are zero.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/tool_usage.h"
#include "engine/io/asset_package.h"
#include "engine/io/files.h"

namespace {

const char* kUsage =
    "usage: assetpack OUT [--offset N] [--text NAME=FILE]... [--binary NAME=FILE]...\n"
    "  write the asset package OUT from the named files; with --offset the content\n"
    "  starts at byte N of OUT and the bytes before it are zero\n";

int usage() {
  return toolusage::refuse(kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  if (toolusage::asksForHelp(argc, argv)) return toolusage::help(kUsage);
  if (argc < 2) return usage();
  std::string out = argv[1];
  // An option where the package's name belongs is a mistake, not a file to write.
  if (out.empty() || out[0] == '-') return usage();
  uint64_t offset = 0;
  engine::AssetPackageWriter writer;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--offset") {
      char* end = nullptr;
      offset = std::strtoull(value.c_str(), &end, 10);
      if (!end || *end) return usage();
      continue;
    }
    if (arg != "--text" && arg != "--binary") return usage();
    size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) return usage();
    std::vector<uint8_t> bytes;
    if (auto s = engine::Files::readAll(value.substr(eq + 1), bytes); !s) {
      std::fprintf(stderr, "assetpack: %s\n", s.message.c_str());
      return 1;
    }
    writer.add(value.substr(0, eq), bytes,
               arg == "--text" ? engine::AssetKind::Text : engine::AssetKind::Binary);
  }
  if (auto s = writer.write(out, offset); !s) {
    std::fprintf(stderr, "assetpack: %s\n", s.message.c_str());
    return 1;
  }
  return 0;
}
