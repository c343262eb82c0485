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

void Image::onPopulateMesh(VertexHelper& vh) {
  Graphic::onPopulateMesh(vh);
  if (type != Type::Filled || vh.currentVertCount() != 4 || fillAmount_ >= 1) return;
  // The right edge moves in to the fill amount, its texture coordinates with it.
  for (int i : {2, 3}) {
    UIVertex left, v;
    vh.populateUIVertex(left, i == 2 ? 1 : 0);
    vh.populateUIVertex(v, i);
    v.position.x = left.position.x + (v.position.x - left.position.x) * fillAmount_;
    v.uv0.x = fillAmount_;
    vh.setUIVertex(v, i);
  }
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
