#pragma once
// The scene "TerrainDemo": a baked terrain data set (docs/terrain.md) on a
// TerrainRuntimeRenderer with tiles and grass, a camera flying low over it
// with the tile focus following it, and the player's `--terrain-demo FILE`
// run that renders it on the GPU until the tiles around the focus have their
// own textures, writes the frame as PNG and, with `--terrain-cache`, the
// tile texture cache as a contact sheet.
#include <functional>
#include <glm/glm.hpp>
#include <string>
#include <utility>
#include <vector>

#include "terrain/TerrainDataLoader.h"

namespace engine {
class SceneManager;
class Transform;
}  // namespace engine
class TerrainRuntimeRenderer;

namespace player {

struct TerrainDemoOptions {
  std::string dataPath;   // the data set; empty: defaultTerrainDataPath()
  std::string pngPath;    // the frame
  std::string cachePath;  // the cache's contact sheet; empty: none
  int width = 1280;
  int height = 720;
  long flightFrames = 48;  // frames of the flight; then the camera waits for the focus tiles
};

// The demo set the build bakes: terrain/demo.ktrn in the build folder above the player's.
std::string defaultTerrainDataPath();

// The scene and what it shares with its run.
class TerrainDemo {
 public:
  explicit TerrainDemo(TerrainDemoOptions options) : options_(std::move(options)) {}
  void registerScene(engine::SceneManager& scenes);

  // Runs once the renderer has started and the baked grass settings are in (benchmarks
  // change what is drawn here).
  std::function<void(TerrainRuntimeRenderer&)> onStarted;

  // Set by the scene: the data set was refused.
  bool failed() const { return failed_; }
  TerrainRuntimeRenderer* renderer() const { return renderer_; }
  long framesFlown() const { return frame_; }
  // The flight is over and the 3 x 3 tiles around the focus have their textures.
  bool done() const;
  // Every view of the last frame: tile and grass commands and visible instances.
  void logViews() const;
  // Slice 0 and every slot of the albedo cache side by side, each labelled with its tile.
  bool writeCacheSheet(const std::string& path) const;

  // The scene's per-frame step (the flight component calls it).
  void step();

 private:
  void build();
  float groundHeight(float x, float z) const;

  TerrainDemoOptions options_;
  TerrainRuntimeRenderer* renderer_ = nullptr;
  TerrainDataLoader::Result loaded_;
  engine::Transform* camera_ = nullptr;
  glm::vec2 from_{0, 0}, to_{0, 0};  // the flight, over the ground
  std::vector<float> heights_;       // the full-detail vertex grid, when the tiles are 17 x 17
  int gridSide_ = 0;
  long frame_ = 0;
  bool started_ = false;
  bool failed_ = false;
};

// Exit code: 0 written, 2 when the set is refused, a file cannot be written (or no GPU driver).
int runTerrainDemo(const TerrainDemoOptions& options, long maxExtraFrames = 30);

}  // namespace player
