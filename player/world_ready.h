#pragma once
// Whether the world of the running scene is there to be seen: every terrain renderer has
// started and the tiles around its focus have their textures. A game's logic may build its
// world some frames after its scene starts (the showcase does, so that no early frame is a
// long one), and the terrain streams its tiles in after that.
class TerrainRuntimeRenderer;

namespace player {

// The tiles around the renderer's focus have texture slots (the renderer has started).
bool terrainTilesReady(const TerrainRuntimeRenderer& renderer);

// At least one terrain renderer is live, and each live one is ready as above.
bool terrainWorldReady();

}  // namespace player
