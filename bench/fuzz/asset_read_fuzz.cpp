// Reading asset packages (no signature involved), from memory and from a file: the index and
// every asset.
// The first input byte picks the content offset (what precedes it is not read), the
// rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/io/asset_package.h"
#include "engine/core/log.h"

namespace {

// A plain write: the engine's durable one waits for the disk, far too slow to run per input.
void writeFile(const std::string& path, const void* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

void readAll(engine::AssetPackage& package) {
  for (const auto& name : package.names()) {
    auto bytes = package.loadBytes(name);
    auto text = package.loadText(name);
    if (!bytes || !text || bytes->size() != text->size() || !package.kind(name)) std::abort();
  }
  package.loadBytes("no such asset");
  package.unload();
  if (package.loadBytes(package.names().empty() ? "x" : package.names().front())) std::abort();
}

struct ScratchFile {
  ScratchFile() : path("/tmp/asset_package_fuzz." + std::to_string(getpid())) {
    engine::Log::setConsoleEnabled(false);
  }
  ~ScratchFile() { unlink(path.c_str()); }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch;
  const std::string& path = scratch.path;
  if (size == 0) return 0;
  const uint64_t offset = data[0] % 80;
  std::vector<uint8_t> file(data + 1, data + size);

  writeFile(path, file.data(), file.size());
  if (auto package = engine::AssetPackage::open(path, offset)) readAll(*package);
  if (auto package = engine::AssetPackage::openBytes(std::move(file), offset, "fuzz input"))
    readAll(*package);
  return 0;
}
