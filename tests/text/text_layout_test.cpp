// Text on the CPU: UTF-8, line breaking and placement, and the glyph atlas.
#include "engine/text/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace {

using namespace engine;
using namespace engine::text;

TEST(Utf8, MalformedSequencesBecomeReplacementsAndDecodingGoesOn) {
  struct Case {
    std::string in;
    std::u32string out;
  };
  // A bad byte costs one replacement character and decoding resumes at the next byte. The two
  // bytes of the cut character thus give two replacements, and the bracket after the lone lead
  // byte survives instead of being swallowed.
  const Case cases[] = {
      {"aZ", U"aZ"},
      {"\xE7\xA1\xAE\xE5\xAE\x9A", U"\u786E\u5B9A"},  // 确定
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xE7\xA1", U"\uFFFD\uFFFD"},  // cut short
      {"\x80"
       "a",
       U"\uFFFDa"},           // a lone continuation byte
      {"\xC3(", U"\uFFFD("},  // a lead byte without its continuation
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUtf8(c.in), c.out) << c.in;
}

// Gives each test a running engine and the default font. A missing font fails in SetUp with the
// reason, so no test goes on with a null face.
class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::string file = defaultFontFile(error);
    ASSERT_FALSE(file.empty()) << error;
    face = FontFace::open(file, error);
    ASSERT_NE(face, nullptr) << error;
  }
  // The font size is fixed at 20 units, which the widths and heights in the tests rely on. ppu
  // changes only how many pixels a unit has.
  TextLayout lay(const std::string& text, Rect rect, TextAnchor anchor = TextAnchor::UpperLeft,
                 bool wrap = true, float ppu = 1) {
    TextSettings s;
    s.rect = rect;
    s.fontSize = 20;
    s.pixelsPerUnit = ppu;
    s.anchor = anchor;
    s.wrap = wrap;
    return layoutText(text, *face, GlyphCache::current(), s);
  }
  // The smallest box around all quads, found by shrinking from an inverted box. Without glyphs it
  // stays inverted, with a negative size, so it is meaningful only for a layout that drew
  // something.
  static Rect bounds(const TextLayout& l) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (auto& g : l.glyphs) {
      x0 = std::min(x0, g.quad.x), y0 = std::min(y0, g.quad.y);
      x1 = std::max(x1, g.quad.xMax()), y1 = std::max(y1, g.quad.yMax());
    }
    return {x0, y0, x1 - x0, y1 - y0};
  }
  // The margin of 0.01 absorbs rounding when quads touch the edge.
  static bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x - 0.01f && inner.y >= outer.y - 0.01f &&
           inner.xMax() <= outer.xMax() + 0.01f && inner.yMax() <= outer.yMax() + 0.01f;
  }

  Engine e;
  FontFace* face = nullptr;
};

TEST_F(TextLayoutTest, TheDefaultFontHoldsChineseAndLatin) {
  for (char32_t c : {U'确', U'网', U'载', U'A', U'%', U'0'}) EXPECT_TRUE(face->hasGlyph(c));
}

TEST_F(TextLayoutTest, LinesBreakToStayInsideTheWidth) {
  struct Case {
    const char* what;
    std::string text;
    float width;
    bool wrap;
    int minLines, maxLines;
    bool fits;  // every glyph inside the rectangle
  };
  // The Chinese text has 15 characters, each about 20 units wide, so a width of 100 takes 5 and
  // makes 3 lines. The long word has a range of lines because letter widths depend on the font
  // found.
  const Case cases[] = {
      {"room for all", "hello world", 400, true, 1, 1, true},
      {"at the space", "hello world", 70, true, 2, 2, true},
      {"CJK anywhere", "网络连接失败，请检查网络后重试", 100, true, 3, 3, true},  // 5 a line
      {"a word wider than the line", "abcdefghijklmnopqrstuvwxyz", 60, true, 4, 8, true},
      {"explicit break", "a\nb", 400, true, 2, 2, true},
      {"no wrapping", "hello world hello world", 60, false, 1, 1, false},
  };
  for (const auto& c : cases) {
    // The y axis points up, so this rectangle hangs down from y = 0 and is high enough that no
    // line is dropped.
    Rect rect{0, -300, c.width, 300};
    TextLayout l = lay(c.text, rect, TextAnchor::UpperLeft, c.wrap);
    EXPECT_GE(l.lines, c.minLines) << c.what;
    EXPECT_LE(l.lines, c.maxLines) << c.what;
    EXPECT_EQ(l.droppedLines, 0) << c.what;
    EXPECT_EQ(inside(bounds(l), rect), c.fits) << c.what;
  }
  // The second line of a break at a space starts with the next word at the left edge.
  TextLayout l = lay("hello world", {0, -300, 70, 300});
  // The space makes no glyph: five letters and five letters. Index 5 is therefore the "w" that
  // begins the second line.
  ASSERT_EQ(l.glyphs.size(), 10u);
  EXPECT_LT(l.glyphs[5].quad.x, 5);
  EXPECT_LT(l.glyphs[5].quad.y, l.glyphs[0].quad.y - 10);
}

TEST_F(TextLayoutTest, LinesThatDoNotFitTheHeightAreLeftOutWhole) {
  Rect rect{0, 0, 400, 30};  // room for one line of 20-unit text
  TextLayout l = lay("one\ntwo\nthree", rect);
  // The three lines are split into one shown and two dropped. Each explicit break counts, even
  // though the text would be narrow enough for the width.
  EXPECT_EQ(l.lines, 1);
  EXPECT_EQ(l.droppedLines, 2);
  EXPECT_EQ(l.glyphs.size(), 3u);
  EXPECT_TRUE(inside(bounds(l), rect));
  EXPECT_TRUE(lay("one", {0, 0, 400, 10}).glyphs.empty());  // lower than one line
}

TEST_F(TextLayoutTest, TheAnchorPlacesTheBlockAndEachLine) {
  // Centred on the origin, so a centred block must have its middle near (0, 0). The vertical
  // tolerance is wider because glyphs do not fill the height of their line.
  Rect rect{-100, -50, 200, 100};
  Rect centred = bounds(lay("确定", rect, TextAnchor::MiddleCenter));
  EXPECT_NEAR(centred.x + centred.width / 2, 0, 2);
  EXPECT_NEAR(centred.y + centred.height / 2, 0, 4);
  Rect lowerRight = bounds(lay("确定", rect, TextAnchor::LowerRight));
  EXPECT_NEAR(lowerRight.xMax(), rect.xMax(), 2);
  EXPECT_LT(lowerRight.y, rect.y + 8);
  EXPECT_GE(lowerRight.y, rect.y - 0.01f);
  Rect upperLeft = bounds(lay("确定", rect, TextAnchor::UpperLeft));
  EXPECT_NEAR(upperLeft.x, rect.x, 2);
  EXPECT_GT(upperLeft.yMax(), rect.yMax() - 8);
}

TEST_F(TextLayoutTest, GlyphsAreRasterisedAtTheirSizeOnScreenAndPlacedInLocalUnits) {
  TextLayout one = lay("确", {0, -100, 100, 100}, TextAnchor::UpperLeft, true, 1);
  // Two pixels per unit turn 20 units into 40 pixels. The bitmap doubles in width while the quad
  // keeps its size, so text gets sharper on screen without getting bigger.
  TextLayout two = lay("确", {0, -100, 100, 100}, TextAnchor::UpperLeft, true, 2);
  EXPECT_EQ(one.pixelSize, 20);
  EXPECT_EQ(two.pixelSize, 40);
  ASSERT_EQ(one.glyphs.size(), 1u);
  ASSERT_EQ(two.glyphs.size(), 1u);
  EXPECT_NEAR(two.glyphs[0].glyph.width, 2 * one.glyphs[0].glyph.width, 2);
  EXPECT_NEAR(two.glyphs[0].quad.width, one.glyphs[0].quad.width, 1.5f);
}

TEST_F(TextLayoutTest, TheAtlasRasterisesOnceGrowsKeepingItsGlyphsAndStartsOverWhenFull) {
  GlyphCache& cache = GlyphCache::current();
  // Kept as a copy, so its atlas position can be compared after the cache has changed.
  const AtlasGlyph first = cache.glyph(*face, U'确', 32);
  ASSERT_GT(first.width, 0);
  const size_t glyphs = cache.glyphCount();
  const AtlasGlyph second = cache.glyph(*face, U'确', 32);
  EXPECT_EQ(cache.glyphCount(), glyphs);  // cached
  EXPECT_EQ(second.x, first.x);
  // Adds up the coverage inside a glyph's rectangle, as a simple fingerprint of its pixels in the
  // atlas.
  auto coverageOf = [&](const AtlasGlyph& g) {
    long sum = 0;
    for (int y = g.y; y < g.y + g.height; ++y)
      for (int x = g.x; x < g.x + g.width; ++x) sum += cache.texture()->coverageAt(x, y);
    return sum;
  };
  const long firstCoverage = coverageOf(first);
  EXPECT_GT(firstCoverage, 0);

  // Big glyphs until the atlas has grown and then started over.
  const std::u32string many =
      decodeUtf8("网络连接失败请检查后重试资源出现异常是否修复写入存储空间设备配置过低");
  int grownAt = -1;
  // The size goes up by one after each pass through the string, so the cache keeps meeting glyphs
  // it does not have. The loop ends at the first clear, and the limit of 4000 keeps it finite if
  // none comes.
  for (int i = 0; cache.clears() == 0 && i < 4000; ++i) {
    int before = cache.texture()->height;
    cache.glyph(*face, many[i % many.size()], 120 + i / static_cast<int>(many.size()));
    if (grownAt < 0 && cache.texture()->height > before) {
      grownAt = i;
      // Read at the old coordinates, so growth must leave both the pixels and the position of
      // earlier glyphs unchanged. Quads already laid out depend on that.
      EXPECT_EQ(coverageOf(first), firstCoverage) << "growing keeps the glyphs";
    }
  }
  EXPECT_GE(grownAt, 0);
  EXPECT_EQ(cache.clears(), 1);
  EXPECT_LE(cache.texture()->height, GlyphCache::kMaxSize);
  // After the new start, a glyph is rasterised again into the emptied atlas.
  const AtlasGlyph again = cache.glyph(*face, U'确', 32);
  EXPECT_GT(coverageOf(again), 0);
  // The count shows that the old entries went away with their pixels. An entry that survived would
  // point at an emptied part of the atlas.
  EXPECT_LT(cache.glyphCount(), 10u);
}

}  // namespace
