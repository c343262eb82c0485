#pragma once
// Pictures of what the player sees: the cameras' picture with the canvases
// over it, on the GPU. The desktop platform draws nothing unless asked: this
// is how to ask.
//
// enableCanvasDrawing() makes every render of the current engine's pipeline
// (each frame with EngineOptions::render on, and renderFrame below) clear the
// screen to opaque black before the cameras and paint the canvases over them
// afterwards (engine/ui/canvas_painter.h). It stays on for the engine's life.
//
// renderFrame() draws the current state now, whatever EngineOptions::render
// says: it turns canvas drawing on, renders every camera, then the canvases,
// into the pipeline's screen (a render texture at the screen size) and
// returns that screen. Call it between frames (from an end-of-frame hook, say)
// to picture the frame just run; with EngineOptions::render on the cameras
// draw once more for it.
//
// captureFrame() does the same and reads the screen back as an opaque image
// (row 0 at the top, alpha 255), ready for a PNG file or a window. Without a
// GPU driver it returns false and says why in `error`.
//
// readFrame() reads the screen as the last render left it, drawing nothing:
// with EngineOptions::render on and canvas drawing enabled, that is the frame
// just run (after its render phase), so a window can show every frame without
// rendering it twice. False (and why) without a GPU driver.
#include <string>

#include "engine/render/bitmap.h"
#include "engine/render/texture.h"

namespace engine::ui {

void enableCanvasDrawing();
bool canvasDrawingEnabled();

RenderTexturePtr renderFrame();
bool captureFrame(Bitmap& out, std::string& error);
bool readFrame(Bitmap& out, std::string& error);

}  // namespace engine::ui
