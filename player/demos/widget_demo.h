#pragma once
// The scene "WidgetDemo": the UI widgets driven by a short script. A grid of
// 100,000 items is scrolled and jumped, a chat-like list grows at both ends, a
// radar chart changes shape and tint, a hollow-out overlay takes scripted taps in its hole (they
// reach the button below) and on its frame (they stop there), and two tweens run. Every change
// prints one line: the visible range and the item views alive, what took each
// tap, each finished tween, the radar's spokes and tints.
#include <string>

namespace engine {
class SceneManager;
}

namespace player {

void registerWidgetDemoScene(engine::SceneManager& scenes);

// The demo on the GPU with the virtual clock at a screen of width x height: every frame the
// cameras draw (the radar) and the canvases over them; the last frame goes to `pngPath`.
// `frames` > 0 stops it early. Exit code: 0 written, 2 when the file cannot be written (or
// there is no GPU driver).
int runWidgetPicture(const std::string& pngPath, int width, int height, long frames);

}  // namespace player
