#pragma once
// The scene "UIDemo": the update scene's UI driven through a short scripted
// update (connecting, a network error, the download confirmation, download,
// unpacking, the hand-over bar), so the presenter can be seen and checked
// without a CDN. Each OK callback logs that it was reached.
namespace engine {
class SceneManager;
}

namespace player {

void registerUIDemoScene(engine::SceneManager& scenes);

}  // namespace player
