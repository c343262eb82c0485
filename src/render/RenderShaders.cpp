/*
 * Adds the built-in shader files on the first call; later calls return at once.
 */
#include "render/RenderShaders.h"

#include "engine/render/shader.h"

const std::map<std::string, std::string>& klRenderShaderFiles();

void RegisterRenderShaders() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::Shader::addFiles(klRenderShaderFiles());
}
