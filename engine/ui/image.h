#pragma once
// Text, images and raw images.
#include <string>

#include "engine/ui/assets.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

class Text : public Graphic {
 public:
  const std::string& text() const { return text_; }
  void setText(std::string t);
  FontPtr font() const { return font_; }
  void setFont(FontPtr f) { font_ = std::move(f); }
  int fontSize = 14;

 protected:
  // Text draws nothing on this platform but a quad while it has text to show.
  void onPopulateMesh(VertexHelper& vh) override;

 private:
  std::string text_;
  FontPtr font_;
};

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
};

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
