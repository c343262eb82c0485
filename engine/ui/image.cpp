#include "engine/ui/image.h"

#include <algorithm>

namespace engine::ui {

void Text::setText(std::string t) {
  if (t == text_) return;
  text_ = std::move(t);
  setVerticesDirty();
}

void Text::onPopulateMesh(VertexHelper& vh) {
  if (text_.empty()) {
    vh.clear();
    return;
  }
  Graphic::onPopulateMesh(vh);
}

void Image::setSprite(SpritePtr s) {
  if (s == sprite_) return;
  sprite_ = std::move(s);
  setAllDirty();
}

void Image::setOverrideSprite(SpritePtr s) {
  if (s == overrideSprite_) return;
  overrideSprite_ = std::move(s);
  setAllDirty();
}

TexturePtr Image::mainTexture() const {
  auto s = activeSprite();
  return s ? s->texture : nullptr;
}

void Image::setFillAmount(float f) {
  f = std::clamp(f, 0.0f, 1.0f);
  if (f == fillAmount_) return;
  fillAmount_ = f;
  setVerticesDirty();
}

void RawImage::setTexture(TexturePtr t) {
  if (t == texture_) return;
  texture_ = std::move(t);
  setAllDirty();
}

}  // namespace engine::ui
