#pragma once
// OpenGL 4.5 core declarations. The GL library exports every 4.5 function, so
// no loader is needed. Only engine/render sources include this: the rest of
// the engine draws through the render room's classes and functions.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
