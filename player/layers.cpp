/*
 * Gives the four layer numbers declared in the header their names in the engine's layer table.
 */
#include "player/layers.h"

#include "engine/core/layers.h"

namespace player {

void registerLayers() {
  engine::Layers::setName(kDefaultLayer, "Default");
  engine::Layers::setName(kCharacterLayer, "Character");
  engine::Layers::setName(kRegionLayer, "Region");
  engine::Layers::setName(kDecorationLayer, "Decoration");
}

}  // namespace player
