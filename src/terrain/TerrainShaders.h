#pragma once
// The terrain's shader files, compiled into the program (src/terrain/shaders/):
// "Terrain/Tile" (the tile batcher's material), "Hidden/Terrain/TileUVProbe"
// (a tile-generation material that writes terrain UVs, for checks) and
// "Terrain/Grass" (the detail batcher's blades). Register them once before
// Shader::find asks for them.
void RegisterTerrainShaders();
