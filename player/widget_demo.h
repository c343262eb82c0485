#pragma once
// The scene "WidgetDemo": the UI widgets driven by a short script. A grid of
// 100,000 items is scrolled and jumped, a chat-like list grows at both ends, a
// radar chart changes shape and tint, a hollow-out overlay takes scripted taps in its hole (they
// reach the button below) and on its frame (they stop there), and two tweens run. Every change
// prints one line: the visible range and the item views alive, what took each
// tap, each finished tween, the radar's spokes and tints.
namespace engine {
class SceneManager;
}

namespace player {

void registerWidgetDemoScene(engine::SceneManager& scenes);

}  // namespace player
