#pragma once
// Named asset handles used by the UI toolkit: textures, sprites and fonts.
//
// The desktop platform draws nothing, so an asset is its name plus the state
// the system can observe: whether it was released (unloaded) by its owner.
#include <memory>
#include <string>

#include "engine/render/texture.h"

namespace engine::ui {

// The engine's texture (engine/render/texture.h): a render texture shows in a RawImage.
using Texture = engine::Texture;

struct Sprite {
  std::string name;
  std::shared_ptr<Texture> texture;
};

struct Font {
  std::string name;
  bool unloaded = false;
};

using TexturePtr = engine::TexturePtr;
using SpritePtr = std::shared_ptr<Sprite>;
using FontPtr = std::shared_ptr<Font>;

inline TexturePtr makeTexture(std::string name, int w = 0, int h = 0) {
  return std::make_shared<Texture>(std::move(name), w, h);
}
inline SpritePtr makeSprite(std::string name, TexturePtr texture = nullptr) {
  if (!texture) texture = makeTexture(name);
  return std::make_shared<Sprite>(Sprite{std::move(name), std::move(texture)});
}
inline FontPtr makeFont(std::string name) {
  return std::make_shared<Font>(Font{std::move(name), false});
}

// Releases an asset's memory; the handle stays valid and reads as unloaded.
inline void unloadAsset(const TexturePtr& t) {
  if (t) t->unloaded = true;
}
inline void unloadAsset(const FontPtr& f) {
  if (f) f->unloaded = true;
}

}  // namespace engine::ui
