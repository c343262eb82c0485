#pragma once
// Puts the screen-space canvases on a render target, over what the cameras
// drew: each canvas in sorting order, its graphics in the event system's
// drawing order, each graphic's mesh through its local-to-world matrix and
// the screen projection, with vertex colours blended by their alpha and no
// depth. A graphic under a viewport clip draws only inside the clip's
// rectangle. Graphics with an empty mesh draw nothing. Every GPU object the
// painting makes is freed before it returns.
#include "engine/math.h"
#include "engine/render/texture.h"

namespace engine::ui {

// Maps screen pixels (x right, y up, origin at the bottom-left) of a screen
// `width` x `height` onto clip space; z drops out, so nothing is clipped by depth.
Matrix4x4 screenProjection(float width, float height);

// Draws every canvas of the current engine onto `target` (the screen, say),
// rebuilding graphics whose vertices are dirty first. False if `target` cannot be drawn to.
bool paintCanvases(const RenderTexturePtr& target);

}  // namespace engine::ui
