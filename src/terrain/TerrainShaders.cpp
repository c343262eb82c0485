/*
 * Hands the compiled-in terrain shader sources to the engine on the first call; later calls return
 * at once.
 */
#include "terrain/TerrainShaders.h"

#include <map>
#include <string>

#include "engine/render/shader.h"

const std::map<std::string, std::string>& klTerrainShaderFiles();

void RegisterTerrainShaders() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::Shader::addFiles(klTerrainShaderFiles());
}
