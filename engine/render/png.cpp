/*
 * Writes bitmaps to PNG files and reads them back through libpng's simplified API, as four bytes
 * per pixel. Failures are logged and reported as false.
 */
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/bitmap.h"

namespace engine {

namespace {

struct FileCloser {
  // unique_ptr skips the deleter for null, so fclose() gets only open files.
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool writePng(const std::string& path, const Bitmap& image) {
  if (image.empty()) {
    Log::error("writePng: empty image for " + path);
    return false;
  }
  std::vector<uint8_t> bytes;
  // Encoding finishes in memory before the file is opened, because "wb" empties an existing file
  // at once.
  if (!encodePng(image, bytes)) {
    Log::error("writePng: cannot write " + path);
    return false;
  }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    Log::error("writePng: cannot open " + path + " for writing");
    return false;
  }
  // Flushing here brings out late write errors, such as a full disk; FileCloser drops the result
  // of fclose().
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() ||
      std::fflush(f.get()) != 0 || std::ferror(f.get())) {
    Log::error("writePng: cannot write " + path);
    return false;
  }
  return true;
}

bool readPng(const std::string& path, Bitmap& out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    Log::error("readPng: cannot read " + path + ": " + img.message);
    return false;
  }
  // The header alone names the size: refuse what is too large before a byte is set aside.
  const uint64_t bytes = uint64_t(img.width) * img.height * 4;
  // The product is formed in 64 bits: 65536 x 65536 x 4 is 17179869184, which would wrap to 0 in
  // 32.
  if (img.width == 0 || img.height == 0 || img.width > uint32_t(kMaxPngSide) ||
      img.height > uint32_t(kMaxPngSide) || bytes > kMaxPngBytes) {
    Log::error("readPng: cannot read " + path + ": " + std::to_string(img.width) + " x " +
               std::to_string(img.height) + " pixels is more than a picture may hold (" +
               std::to_string(kMaxPngSide) + " a side, " + std::to_string(kMaxPngBytes >> 20) +
               " MiB)");
    // A successful begin holds read state that must be freed when the finishing call is not
    // reached.
    png_image_free(&img);
    return false;
  }
  // Set after the begin call, which fills in the file's own format; libpng then converts to the
  // four bytes per pixel the buffer is sized for.
  img.format = PNG_FORMAT_RGBA;
  Bitmap result;
  result.width = static_cast<int>(img.width);
  result.height = static_cast<int>(img.height);
  result.pixels.resize(static_cast<size_t>(bytes));
  // Stride 0 means tightly packed rows. Decoding goes into result, so out is unchanged on failure.
  if (!png_image_finish_read(&img, nullptr, result.pixels.data(), 0, nullptr)) {
    Log::error("readPng: cannot read " + path + ": " + img.message);
    png_image_free(&img);
    return false;
  }
  out = std::move(result);
  return true;
}

}  // namespace engine
