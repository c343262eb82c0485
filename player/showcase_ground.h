#pragma once
// The ground of the showcase's terrain as the game's logic asks for it: the
// heights of the baked set's full-detail tile meshes, which are what is drawn,
// so that what the logic places on the ground stands on the drawn surface.
// Lua: ShowcaseGround.HeightAt(x, z) -> the height, or nil off the terrain or
// before a terrain is loaded; ShowcaseGround.Bounds() -> min x, min z, size x, size z;
// ShowcaseGround.DropGrassBelow(level) -> how many grass instances below `level` were left
// out of the terrain, before it starts (nil once it has started or without a terrain).
class TerrainRuntimeRenderer;

namespace player {

class ShowcaseGround {
 public:
  // Takes the heights of the renderer's baked tiles; a set whose tiles are not
  // 17 x 17 grids leaves no ground.
  static void Take(TerrainRuntimeRenderer& renderer);
  static void Clear();
  // Adds the Lua table to the launcher's binding set.
  static void RegisterBinding();
};

}  // namespace player
