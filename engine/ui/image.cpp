/*
 * Shapes the meshes of text and images: empty text gets no vertices, a sliced image nine quads, a
 * filled image a narrowed quad, and other cases the plain quad of Graphic. The setters ask for a
 * rebuild only when the value really changes. New sprites and textures mark the material dirty as
 * well, while text and fill amount touch only the vertices.
 */
#include "engine/ui/image.h"

#include <algorithm>

#include "engine/ui/rect_transform.h"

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

namespace {

// The nine parts of a sliced image: the four corners keep their size, the edges stretch along
// one axis, the middle along both.
bool populateSliced(VertexHelper& vh, Rect r, const Sprite& sprite, Color32 colour) {
  // The border holds the left, lower, right and upper widths in x, y, z and w. Both false returns
  // come before vh is touched, and the caller then draws the plain quad.
  const Vector4 b = sprite.border;
  if (b == Vector4{} || !sprite.texture) return false;
  // A sprite rectangle without a size falls back to the size of the whole texture.
  float sw = sprite.rect.width > 0 ? sprite.rect.width : static_cast<float>(sprite.texture->width);
  float sh =
      sprite.rect.height > 0 ? sprite.rect.height : static_cast<float>(sprite.texture->height);
  if (sw <= 0 || sh <= 0) return false;
  // Borders wider than the rectangle shrink in proportion.
  float fx = b.x + b.z > r.width && b.x + b.z > 0 ? r.width / (b.x + b.z) : 1;
  float fy = b.y + b.w > r.height && b.y + b.w > 0 ? r.height / (b.y + b.w) : 1;
  // With side borders of 30 and 10 in a width of 20, fx is 20 / 40 = 0.5, so they take 15 and 5
  // and the middle column has no width. The texture cuts below use the full borders, so corners
  // are scaled down, not cropped.
  const float xs[4] = {r.x, r.x + b.x * fx, r.xMax() - b.z * fx, r.xMax()};
  const float ys[4] = {r.y, r.y + b.y * fy, r.yMax() - b.w * fy, r.yMax()};
  const float us[4] = {0, b.x / sw, 1 - b.z / sw, 1};
  const float vs[4] = {0, b.y / sh, 1 - b.w / sh, 1};
  vh.clear();
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      // Each part has its own four vertices, 36 in all, so indices are relative to the first of
      // the part.
      int first = vh.currentVertCount();
      vh.addVert({xs[i], ys[j], 0}, colour, {us[i], vs[j]});
      vh.addVert({xs[i], ys[j + 1], 0}, colour, {us[i], vs[j + 1]});
      vh.addVert({xs[i + 1], ys[j + 1], 0}, colour, {us[i + 1], vs[j + 1]});
      vh.addVert({xs[i + 1], ys[j], 0}, colour, {us[i + 1], vs[j]});
      vh.addTriangle(first, first + 1, first + 2);
      vh.addTriangle(first + 2, first + 3, first);
    }
  return true;
}

}  // namespace

void Image::onPopulateMesh(VertexHelper& vh) {
  auto sprite = activeSprite();
  if (type == Type::Sliced && sprite && rectTransform() &&
      populateSliced(vh, rectTransform()->rect(), *sprite, Color32::from(color())))
    return;
  Graphic::onPopulateMesh(vh);
  // The vertex count is 0 rather than 4 when there is no RectTransform, and there is then nothing
  // to narrow.
  if (type != Type::Filled || vh.currentVertCount() != 4 || fillAmount_ >= 1) return;
  // The right edge moves in to the fill amount, its texture coordinates with it.
  for (int i : {2, 3}) {
    UIVertex left, v;
    // Corner 2 is measured from corner 1 and corner 3 from corner 0. From x = 10 to 110 with a
    // fill of 0.25, the right edge lands at 35 and u becomes 0.25, so the picture is cut off, not
    // squeezed.
    vh.populateUIVertex(left, i == 2 ? 1 : 0);
    vh.populateUIVertex(v, i);
    v.position.x = left.position.x + (v.position.x - left.position.x) * fillAmount_;
    v.uv0.x = fillAmount_;
    vh.setUIVertex(v, i);
  }
}

void Image::setFillAmount(float f) {
  // Clamped before the comparison, so setting 1.5 on a full image counts as no change.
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
