// readPng on any file: a picture within the limits or a refusal, never a crash and never an
// allocation the header alone asked for past the limits. A picture read must be what it says
// (its size within the limits, four bytes a pixel) and come back the same through writePng.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/render/bitmap.h"

namespace {

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

struct ScratchFiles {
  ScratchFiles()
      : input("/tmp/png_read_fuzz." + std::to_string(getpid())), copy(input + ".copy.png") {
    engine::Log::setConsoleEnabled(false);
  }
  ~ScratchFiles() {
    unlink(input.c_str());
    unlink(copy.c_str());
  }
  std::string input, copy;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFiles scratch;
  writeFile(scratch.input, data, size);
  engine::Bitmap picture;
  if (!engine::readPng(scratch.input, picture)) {
    if (!picture.pixels.empty()) std::abort();  // a refusal leaves the output alone
    return 0;
  }
  if (picture.width < 1 || picture.height < 1 || picture.width > engine::kMaxPngSide ||
      picture.height > engine::kMaxPngSide ||
      picture.pixels.size() != size_t(picture.width) * size_t(picture.height) * 4 ||
      picture.pixels.size() > engine::kMaxPngBytes)
    std::abort();
  if (!engine::writePng(scratch.copy, picture)) std::abort();
  engine::Bitmap back;
  if (!engine::readPng(scratch.copy, back) || back.width != picture.width ||
      back.height != picture.height || back.pixels != picture.pixels)
    std::abort();
  return 0;
}
