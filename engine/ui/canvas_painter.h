#pragma once
// Puts the screen-space canvases on a render target, over what the cameras
// drew: each canvas in sorting order, its graphics in the event system's
// drawing order, each graphic's mesh through its local-to-world matrix and
// the screen projection, its texture times its vertex colours blended by
// their alpha, with no depth. What a graphic samples:
//   - Image: its active sprite's part of the sprite's texture;
//   - RawImage: `uvRect` of its texture (render textures too);
//   - Text: its glyphs from the engine's glyph atlas (engine/text/), laid out
//     in its rectangle with its font (the default CJK font unless the font
//     names a file), rasterised at the size they take on the target; a text
//     whose font was released draws nothing;
//   - anything else, and textures without pixels or released: plain white.
// A graphic under a viewport clip draws only inside the clip's rectangle
// (scroll views). Graphics with an empty mesh draw nothing. Neighbours in
// drawing order with the same texture and clip go out as one draw.
//
// The painter keeps its material, white texture, batch mesh and text layouts
// per engine, so repeated paints make no new GPU objects; all of them, and
// the glyph atlas, are freed with the engine. A text whose font cannot be
// read draws nothing, with one error line per engine naming the font.
#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace engine::ui {

// Maps screen pixels (x right, y up, origin at the bottom-left) of a screen
// `width` x `height` onto clip space; z drops out, so nothing is clipped by depth.
Matrix4x4 screenProjection(float width, float height);

// Draws every canvas of the current engine onto `target` (the screen, say),
// rebuilding first the graphics whose vertices are dirty or whose rectangles
// changed (Graphic::checkRectChanged). False if `target` cannot be drawn to.
bool paintCanvases(const RenderTexturePtr& target);

struct PaintStats {
  int graphics = 0;  // graphics drawn
  int draws = 0;     // draw calls
  int glyphs = 0;    // glyphs drawn
};
// What the last paintCanvases of the current engine drew.
PaintStats lastPaintStats();

}  // namespace engine::ui
