#include "engine/text/text_layout.h"

#include <algorithm>
#include <cmath>

namespace engine::text {

namespace {

// Scripts written without spaces: a line may break before and after each of their characters.
bool breaksAnywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

struct Item {
  char32_t c;
  int advance;
};

using Line = std::vector<Item>;

int widthOf(const Line& line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1].c == ' ') --end;  // trailing spaces take no room
  int w = 0;
  for (size_t i = 0; i < end; ++i) w += line[i].advance;
  return w;
}

// Breaks the text into lines no wider than `maxWidth` pixels (none when negative).
std::vector<Line> breakLines(const std::u32string& text, FontFace& face, GlyphCache& cache, int px,
                             int maxWidth) {
  std::vector<Line> lines(1);
  int width = 0;
  size_t breakAt = 0;  // items of the current line before the last break opportunity; 0: none
  for (char32_t c : text) {
    Line& line = lines.back();
    if (c == '\n') {
      lines.emplace_back();
      width = 0;
      breakAt = 0;
      continue;
    }
    if (c == '\r') continue;
    int advance = cache.glyph(face, c, px).advance;
    if (maxWidth >= 0 && c != ' ' && !line.empty() && width + advance > maxWidth) {
      if (breaksAnywhere(c) || breakAt == 0) breakAt = line.size();
      Line rest(line.begin() + static_cast<long>(breakAt), line.end());
      line.resize(breakAt);
      while (!rest.empty() && rest.front().c == ' ') rest.erase(rest.begin());
      lines.push_back(std::move(rest));
      width = 0;
      for (auto& i : lines.back()) width += i.advance;
      breakAt = 0;
      if (!lines.back().empty() && width + advance > maxWidth) {
        // The part moved down leaves no room for this character: it starts a line of its own.
        lines.emplace_back();
        width = 0;
      }
    }
    Line& current = lines.back();
    if (breaksAnywhere(c) && !current.empty()) breakAt = current.size();
    current.push_back({c, advance});
    width += advance;
    if (c == ' ' || breaksAnywhere(c)) breakAt = current.size();
  }
  return lines;
}

}  // namespace

TextLayout layoutText(const std::string& utf8, FontFace& face, GlyphCache& cache,
                      const TextSettings& s) {
  TextLayout out;
  if (utf8.empty() || s.fontSize <= 0 || s.pixelsPerUnit <= 0) return out;
  const std::u32string text = decodeUtf8(utf8);
  const float ppu = s.pixelsPerUnit;
  const int px = std::clamp(static_cast<int>(std::lround(s.fontSize * ppu)), 1, 1024);
  out.pixelSize = px;
  const int maxWidth = s.wrap ? static_cast<int>(std::floor(s.rect.width * ppu + 0.01f)) : -1;

  // A clear of the atlas part-way makes the glyphs placed before it stale: lay out again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const long clears = cache.clears();
    out.glyphs.clear();
    std::vector<Line> lines = breakLines(text, face, cache, px, maxWidth);
    LineMetrics m = face.lineMetrics(px);
    const float lineHeight = m.height() * s.lineSpacing / ppu;
    int shown = static_cast<int>(lines.size());
    if (lineHeight > 0)
      shown = std::min(shown, static_cast<int>(std::floor(s.rect.height / lineHeight + 0.001f)));
    shown = std::max(shown, 0);
    out.lines = shown;
    out.droppedLines = static_cast<int>(lines.size()) - shown;

    const int column = static_cast<int>(s.anchor) % 3;  // left, centre, right
    const int row = static_cast<int>(s.anchor) / 3;     // upper, middle, lower
    const float block = lineHeight * shown;
    float top = row == 0   ? s.rect.yMax()
                : row == 1 ? s.rect.y + (s.rect.height + block) / 2
                           : s.rect.y + block;
    for (int i = 0; i < shown; ++i) {
      const Line& line = lines[i];
      const float w = widthOf(line) / ppu;
      float pen = column == 0   ? s.rect.x
                  : column == 1 ? s.rect.x + (s.rect.width - w) / 2
                                : s.rect.xMax() - w;
      const float baseline = top - lineHeight * i - m.ascender / ppu;
      for (const Item& item : line) {
        const AtlasGlyph& g = cache.glyph(face, item.c, px);
        if (g.width > 0) {
          Rect quad{pen + g.left / ppu, baseline + (g.top - g.height) / ppu, g.width / ppu,
                    g.height / ppu};
          out.glyphs.push_back({quad, g});
        }
        pen += item.advance / ppu;
      }
    }
    if (cache.clears() == clears) break;
  }
  return out;
}

}  // namespace engine::text
