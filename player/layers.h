#pragma once
// The player's layer names, registered once at start before any scene.
namespace player {

constexpr int kDefaultLayer = 0;
constexpr int kCharacterLayer = 8;
constexpr int kRegionLayer = 9;
constexpr int kDecorationLayer = 10;

void registerLayers();

}  // namespace player
