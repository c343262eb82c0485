#pragma once
// The terrain's shaders, as files compiled into the program
// (src/terrain/shaders/): "Terrain/Grass" draws the detail batcher's blades.
// Register them once before Shader::find asks for them.
void RegisterTerrainShaders();
