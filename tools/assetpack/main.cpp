// assetpack: builds and lists asset packages (format: docs/asset-package.md).
//
//   assetpack create OUT [--offset N] NAME=FILE [NAME=FILE ...]   text assets from files
//   assetpack create OUT --binary NAME=FILE ...                   binary assets
//   assetpack list FILE [--offset N]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/asset_package.h"

namespace {

int usage() {
  std::fputs(
      "usage: assetpack create OUT [--offset N] [--binary] NAME=FILE ...\n"
      "       assetpack list FILE [--offset N]\n",
      stderr);
  return 2;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

bool parseOffset(const char* text, uint64_t& out) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (!end || *end || text[0] == '-') return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1], path = argv[2];
  uint64_t offset = 0;
  bool binary = false;
  std::vector<std::string> items;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--offset" && i + 1 < argc) {
      if (!parseOffset(argv[++i], offset)) return usage();
    } else if (a == "--binary") {
      binary = true;
    } else {
      items.push_back(a);
    }
  }
  if (cmd == "create") {
    if (items.empty()) return usage();
    engine::AssetPackageWriter writer;
    for (auto& item : items) {
      size_t eq = item.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "assetpack: '%s' is not NAME=FILE\n", item.c_str());
        return 2;
      }
      std::vector<uint8_t> bytes;
      if (!readFile(item.substr(eq + 1), bytes)) {
        std::fprintf(stderr, "assetpack: cannot read %s\n", item.substr(eq + 1).c_str());
        return 1;
      }
      writer.add(item.substr(0, eq), bytes,
                 binary ? engine::AssetKind::Binary : engine::AssetKind::Text);
    }
    if (!writer.write(path, offset)) {
      std::fprintf(stderr, "assetpack: cannot write %s\n", path.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "list") {
    auto pkg = engine::AssetPackage::open(path, offset);
    if (!pkg) {
      std::fprintf(stderr, "assetpack: %s is not an asset package\n", path.c_str());
      return 1;
    }
    for (auto& name : pkg->names()) std::printf("%s\n", name.c_str());
    return 0;
  }
  return usage();
}
