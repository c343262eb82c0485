#pragma once
// Text, images and raw images.
#include <string>

#include "engine/text/text_layout.h"
#include "engine/ui/assets.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

using TextAnchor = engine::text::TextAnchor;

// Drawn by the canvas painter (engine/ui/canvas_painter.h) with its font's
// face, laid out in its rectangle by `alignment`, wrapped at its width when
// `wrap` is set; lines that do not fit its height are not drawn.
class Text : public Graphic {
 public:
  const std::string& text() const { return text_; }
  void setText(std::string t);
  FontPtr font() const { return font_; }
  void setFont(FontPtr f) { font_ = std::move(f); }
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wrap = true;
  float lineSpacing = 1;

 protected:
  // The mesh is a quad over the rectangle while there is text to show; the
  // glyphs themselves come from the painter.
  void onPopulateMesh(VertexHelper& vh) override;

 private:
  std::string text_;
  FontPtr font_;
};

// Shows its active sprite's part of the texture over its rectangle, tinted by
// its colour. Filled images show the left `fillAmount` of it. Sliced images
// keep the sprite's border at one unit a texture pixel (shrunk alike when the
// rectangle is smaller than the two borders) and stretch the middle; without
// a border they draw as Simple, and so do Tiled ones on this platform.
class Image : public Graphic {
 public:
  enum class Type { Simple, Sliced, Tiled, Filled };
  Type type = Type::Simple;

  SpritePtr sprite() const { return sprite_; }
  void setSprite(SpritePtr s);
  // The sprite shown in place of the base sprite while set.
  SpritePtr overrideSprite() const { return overrideSprite_; }
  void setOverrideSprite(SpritePtr s);
  // What the image shows: the override sprite when set, else the base sprite.
  SpritePtr activeSprite() const { return overrideSprite_ ? overrideSprite_ : sprite_; }
  TexturePtr mainTexture() const;

  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float f);

 private:
  SpritePtr sprite_;
  SpritePtr overrideSprite_;
  float fillAmount_ = 1;

 protected:
  void onPopulateMesh(VertexHelper& vh) override;
};

// Shows `uvRect` of its texture (a render texture too) over its rectangle.
class RawImage : public Graphic {
 public:
  TexturePtr texture() const { return texture_; }
  void setTexture(TexturePtr t);
  TexturePtr mainTexture() const { return texture_; }
  Rect uvRect{0, 0, 1, 1};

 private:
  TexturePtr texture_;
};

}  // namespace engine::ui
