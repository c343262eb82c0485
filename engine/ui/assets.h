#pragma once
// Named asset handles used by the UI toolkit: textures, sprites and fonts.
//
// An asset is its name plus the state the system can observe: whether it was
// released (unloaded) by its owner. Textures without pixels (named stand-ins)
// and released ones draw as plain white, tinted by the graphic's colour.
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace engine::ui {

// The engine's texture (engine/render/texture.h): a render texture shows in a RawImage.
using Texture = engine::Texture;

// A sprite is a part of a texture (an atlas holds many): `rect` in pixels,
// y up from the texture's bottom row; an empty rect is the whole texture.
// `border` (left, bottom, right, top, in pixels) is the frame a sliced image
// keeps at its size while the middle stretches.
struct Sprite {
  std::string name;
  std::shared_ptr<Texture> texture;
  Rect rect{};
  Vector4 border{};
};

// A font: `file` names the font file; empty is the platform's default font
// (engine/text/font_face.h), which holds CJK and Latin glyphs.
struct Font {
  std::string name;
  bool unloaded = false;
  std::string file;
};

using TexturePtr = engine::TexturePtr;
using SpritePtr = std::shared_ptr<Sprite>;
using FontPtr = std::shared_ptr<Font>;

inline TexturePtr makeTexture(std::string name, int w = 0, int h = 0) {
  return std::make_shared<Texture>(std::move(name), w, h);
}
inline SpritePtr makeSprite(std::string name, TexturePtr texture = nullptr) {
  if (!texture) texture = makeTexture(name);
  return std::make_shared<Sprite>(Sprite{std::move(name), std::move(texture), Rect{}, Vector4{}});
}
inline FontPtr makeFont(std::string name, std::string file = "") {
  return std::make_shared<Font>(Font{std::move(name), false, std::move(file)});
}

// Releases an asset's memory; the handle stays valid and reads as unloaded.
inline void unloadAsset(const TexturePtr& t) {
  if (t) t->unloaded = true;
}
inline void unloadAsset(const FontPtr& f) {
  if (f) f->unloaded = true;
}

}  // namespace engine::ui
