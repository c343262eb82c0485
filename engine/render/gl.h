#pragma once
// OpenGL 4.5 core declarations. The GL library exports every 4.5 function, so
// no loader is needed. Only engine/render and engine/window sources include
// this.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
