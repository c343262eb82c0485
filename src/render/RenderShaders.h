#pragma once
// The full-screen kernels of the rendering effects, as shader files compiled
// into the program (src/render/shaders/): "Hidden/FXAA" (pass 0) and
// "Hidden/GaussianBlur" (passes 0 and 1). Register them once before
// Shader::find asks for them.
void RegisterRenderShaders();
