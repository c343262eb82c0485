/*
 * Encodes an RGBA bitmap as an 8-bit PNG into a byte vector through libpng, whose write callback
 * appends each piece to that vector.
 */
#include <png.h>

#include <csetjmp>

#include "engine/render/bitmap.h"

namespace engine {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void NoFlush(png_structp) {}

}  // namespace

bool encodePng(const Bitmap& image, std::vector<uint8_t>& out, std::string* error) {
  out.clear();
  if (image.empty()) {
    if (error) *error = "empty image";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports a failure by longjmp back to this setjmp, so a write error below lands in this
  // branch, which frees both structs and drops the partial output. A failed struct creation comes
  // here too, as info is null whenever png is.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out.clear();
    if (error) *error = "cannot encode the image";
    return false;
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&image.pixels[size_t(y) * image.width * 4]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace engine
