#pragma once
// Lays text out in a rectangle: lines broken at spaces and around CJK
// characters to fit its width (a word wider than the line breaks where it
// must), explicit "\n" breaks, each line and the block placed by the anchor,
// and lines that do not fit the height left out whole, so nothing is drawn
// outside the rectangle but what a glyph's own shape reaches past its line.
//
// Glyphs are rasterised at the size they take on screen (font size times
// pixels per unit) and placed in the rectangle's units.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/text/glyph_atlas.h"

namespace engine::text {

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

struct TextSettings {
  Rect rect;                // where the text goes, in local units
  float fontSize = 14;      // in local units
  float pixelsPerUnit = 1;  // screen pixels per local unit
  TextAnchor anchor = TextAnchor::UpperLeft;
  bool wrap = true;
  float lineSpacing = 1;
};

struct PlacedGlyph {
  Rect quad;         // in local units
  AtlasGlyph glyph;  // where its pixels are in the atlas
};

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  int lines = 0;         // lines shown
  int droppedLines = 0;  // lines that did not fit the height
  int pixelSize = 0;
};

// Lays `text` out with `face`, packing its glyphs into `cache`.
TextLayout layoutText(const std::string& text, FontFace& face, GlyphCache& cache,
                      const TextSettings& settings);

}  // namespace engine::text
