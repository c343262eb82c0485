#pragma once
// Font faces read with FreeType, and the system font the UI draws with.
//
// Faces are opened once per process and file, and live until it ends. The
// UI's default font is the first file of a fixed list of CJK-capable fonts
// that Debian installs (kDefaultFontFiles), so Chinese and Latin text both
// show; without one of them text draws nothing and the error names the
// package to install. All of this runs on the main thread.
#include <cstdint>
#include <string>
#include <vector>

namespace engine::text {

// Looked at in this order by defaultFontFile().
extern const std::vector<std::string> kDefaultFontFiles;

// The first of kDefaultFontFiles that exists; "" with `error` saying what to install when none.
std::string defaultFontFile(std::string& error);

// One rasterised glyph: coverage rows from the top, and its metrics in pixels.
struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0;                   // pen position to the bitmap's left edge
  int top = 0;                    // baseline to the bitmap's top edge (up is positive)
  int advance = 0;                // pen movement to the next glyph
  std::vector<uint8_t> coverage;  // width * height bytes, row 0 at the top
};

// Line metrics of a face at one pixel size, in pixels.
struct LineMetrics {
  int ascender = 0;   // baseline to the top of the line
  int descender = 0;  // baseline to the bottom of the line (negative)
  int height() const { return ascender - descender; }
};

class FontFace {
 public:
  // The face in `path` (face 0 of a collection), opened on first use; null with `error` when
  // the file cannot be read as a font.
  static FontFace* open(const std::string& path, std::string& error);

  const std::string& path() const { return path_; }
  // An id for the process, unique per face.
  int id() const { return id_; }
  bool hasGlyph(char32_t codepoint) const;
  // The glyph at `pixelSize` (1..1024); a code point the face lacks draws as its missing-glyph box.
  GlyphBitmap render(char32_t codepoint, int pixelSize);
  LineMetrics lineMetrics(int pixelSize);

  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

 private:
  FontFace(void* face, std::string path, int id);
  void setSize(int pixelSize);
  void* face_;  // FT_Face
  std::string path_;
  int id_;
  int size_ = 0;
};

// UTF-8 to code points; a malformed sequence becomes U+FFFD and decoding goes on.
std::u32string decodeUtf8(const std::string& text);

}  // namespace engine::text
