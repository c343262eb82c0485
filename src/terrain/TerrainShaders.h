#pragma once
// The terrain's shader files, compiled into the program (src/terrain/shaders/):
// "Terrain/Tile" (the tile batcher's material) and "Hidden/Terrain/TileUVProbe"
// (a tile-generation material that writes terrain UVs, for checks). Register
// them once before Shader::find asks for them.
void RegisterTerrainShaders();
