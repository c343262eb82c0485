/*
 * Turns font files into glyph bitmaps and line metrics through FreeType, and UTF-8 text into the
 * code points to ask for. Faces come from a process-wide table keyed by path, so callers share
 * them and do not own them. A face holds one pixel size at a time, which render and lineMetrics
 * set before they read anything from it.
 */
#include "engine/text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

namespace engine::text {

const std::vector<std::string> kDefaultFontFiles = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",             // fonts-wqy-microhei
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",  // fonts-droid-fallback
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",     // fonts-noto-cjk
};

namespace {

// A failed start is kept as null too, so each later open of a new path reports it without another
// try. The library is never closed, which lets faces destroyed at exit still call FT_Done_Face.
FT_Library library() {
  // Kept for the process, like the faces made from it.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return lib;
}

std::map<std::string, std::unique_ptr<FontFace>>& faces() {
  static std::map<std::string, std::unique_ptr<FontFace>> all;
  return all;
}

}  // namespace

std::string defaultFontFile(std::string& error) {
  std::error_code ec;
  for (const auto& f : kDefaultFontFiles)
    if (std::filesystem::is_regular_file(f, ec)) return f;
  error = "no CJK font found (looked for";
  for (const auto& f : kDefaultFontFiles) error += " " + f;
  error += "); install fonts-wqy-microhei";
  return "";
}

FontFace* FontFace::open(const std::string& path, std::string& error) {
  auto& all = faces();
  if (auto it = all.find(path); it != all.end()) return it->second.get();
  FT_Library lib = library();
  if (!lib) {
    error = "FreeType cannot start";
    return nullptr;
  }
  FT_Face face = nullptr;
  if (FT_Error e = FT_New_Face(lib, path.c_str(), 0, &face)) {
    error = "cannot read the font " + path + " (FreeType error " + std::to_string(e) + ")";
    return nullptr;
  }
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    error = "the font " + path + " has no outlines";
    return nullptr;
  }
  // Entries are never removed, so size plus one is unique: the first face gets 1, the second 2,
  // and a failed open uses up no id.
  int id = static_cast<int>(all.size()) + 1;
  auto* f = new FontFace(face, path, id);
  all.emplace(path, std::unique_ptr<FontFace>(f));
  return f;
}

FontFace::FontFace(void* face, std::string path, int id)
    : face_(face), path_(std::move(path)), id_(id) {}

FontFace::~FontFace() {
  FT_Done_Face(static_cast<FT_Face>(face_));
}

void FontFace::setSize(int pixelSize) {
  if (pixelSize == size_) return;
  FT_Set_Pixel_Sizes(static_cast<FT_Face>(face_), 0, static_cast<FT_UInt>(pixelSize));
  size_ = pixelSize;
}

bool FontFace::hasGlyph(char32_t codepoint) const {
  return FT_Get_Char_Index(static_cast<FT_Face>(face_), codepoint) != 0;
}

GlyphBitmap FontFace::render(char32_t codepoint, int pixelSize) {
  GlyphBitmap out;
  setSize(std::clamp(pixelSize, 1, 1024));
  auto face = static_cast<FT_Face>(face_);
  if (FT_Load_Char(face, codepoint, FT_LOAD_RENDER) != 0) return out;
  FT_GlyphSlot g = face->glyph;
  // FreeType counts advances in 64ths of a pixel: 832 >> 6 gives 13.
  out.advance = static_cast<int>(g->advance.x >> 6);
  out.left = g->bitmap_left;
  out.top = g->bitmap_top;
  const FT_Bitmap& b = g->bitmap;
  // A glyph without pixels, such as a space, returns here with its advance set and an empty
  // bitmap.
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.width == 0 || b.rows == 0) return out;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.rows);
  out.coverage.resize(size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(b.buffer + y * b.pitch, out.width, &out.coverage[size_t(y) * out.width]);
  return out;
}

LineMetrics FontFace::lineMetrics(int pixelSize) {
  setSize(std::clamp(pixelSize, 1, 1024));
  const FT_Size_Metrics& m = static_cast<FT_Face>(face_)->size->metrics;
  // Both values round away from the baseline so the line covers the whole face: an ascender of
  // 900/64 becomes 15, and a descender of -200/64 becomes -4.
  return {static_cast<int>((m.ascender + 63) >> 6), static_cast<int>(m.descender >> 6)};
}

std::u32string decodeUtf8(const std::string& text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    // The lead byte tells how many bytes follow; -1 marks a stray continuation byte or an invalid
    // lead. E4 B8 AD has two more, and its payload bits build up as 4, 0x138, 0x4E2D.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < n;
    char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    for (int k = 1; ok && k <= extra; ++k) {
      ok = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Only one byte is skipped, so a valid character right after a broken sequence survives: E4 B8
    // 41 gives U+FFFD twice, then "A".
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
    } else {
      out.push_back(cp);
      i += 1 + static_cast<size_t>(extra);
    }
  }
  return out;
}

}  // namespace engine::text
