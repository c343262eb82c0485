/*
 * Loads baked terrain, flies a camera over it and reports what was drawn. Loading the scene runs
 * build(), which keeps pointers to the renderer and the camera, copies the ground heights and adds
 * the flight component last. That component calls step() each frame, and the run asks done()
 * whether to stop. Afterwards the recorded views are logged and the texture cache can be written
 * as a sheet. The TerrainDemo object holds the state shared by scene and run, so it must outlive
 * the scene.
 */
#include "player/demos/terrain_demo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/batch_renderer.h"
#include "engine/render/bitmap.h"
#include "engine/render/light.h"
#include "engine/render/pipeline.h"
#include "engine/core/scene_manager.h"
#include "player/demos/scene_picture.h"
#include "player/world_ready.h"
#include "terrain/TerrainDataLoader.h"
#include "terrain/TerrainMeshRenderManager.h"
#include "terrain/TerrainRuntimeRenderer.h"
#include "terrain/TerrainShaders.h"

namespace player {

namespace {

using namespace engine;

constexpr int kGridCells = 16;   // a baked full-detail tile: 17 x 17 vertices
constexpr float kEyeHeight = 4;  // above the ground under the camera
constexpr float kPitch = 12;     // degrees below the horizon
constexpr const char* kTag = "[terrain-demo] ";

// Drives the demo's flight, one step per frame.
class TerrainDemoFlight : public Component {
 public:
  TerrainDemo* demo = nullptr;

 protected:
  void update() override {
    // The pointer is assigned only after the component has been added, hence the check.
    if (demo) demo->step();
  }
};

// 3 x 5 pixel glyphs for the contact sheet's labels.
const std::map<char, const char*>& glyphs() {
  // Each glyph is read row by row, three characters to a row, with '1' for a painted pixel. The
  // set covers what the sheet's labels use; a new label character needs an entry here or it shows
  // as a gap.
  static const std::map<char, const char*> g = {
      {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"},
      {'3', "111001111001111"}, {'4', "101101111001001"}, {'5', "111100111001111"},
      {'6', "111100111101111"}, {'7', "111001001001001"}, {'8', "111101111101111"},
      {'9', "111101111001111"}, {'A', "010101111101101"}, {'L', "100100100100111"},
      {'T', "111010010010010"}, {'-', "000000111000000"}, {' ', "000000000000000"}};
  return g;
}

void drawText(Bitmap& image, int x, int y, const std::string& text, int scale, Rgba32 colour) {
  for (char c : text) {
    auto it = glyphs().find(c);
    if (it != glyphs().end())
      for (int gy = 0; gy < 5; ++gy)
        for (int gx = 0; gx < 3; ++gx)
          if (it->second[gy * 3 + gx] == '1')
            for (int sy = 0; sy < scale; ++sy)
              for (int sx = 0; sx < scale; ++sx) {
                // Each glyph pixel becomes a scale x scale block: at scale 2, column 2 of row 4
                // starts at x + 4, y + 8.
                const int px = x + gx * scale + sx, py = y + gy * scale + sy;
                // Clipped per pixel, so a label that runs past the edge is cut off and does not
                // write outside the image.
                if (px >= 0 && py >= 0 && px < image.width && py < image.height)
                  image.set(px, py, colour);
              }
    // Three columns of glyph and one of space, also for a character without a glyph.
    x += 4 * scale;
  }
}

}  // namespace

// On Linux the link names the running program. Dropping the file name and then its folder turns
// build/player/app into build, to which terrain/demo.ktrn is added. If the link cannot be read,
// the path is relative to the working directory.
std::string defaultTerrainDataPath() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "build/terrain/demo.ktrn";
  return (self.parent_path().parent_path() / "terrain" / "demo.ktrn").string();
}

void TerrainDemo::registerScene(SceneManager& scenes) {
  scenes.registerScene("TerrainDemo", [this] { build(); });
}

// Runs when the scene is loaded. A refused data set returns before the flight component exists, so
// step() is not called and camera_ stays null; failed_ then makes done() true and ends the run.
void TerrainDemo::build() {
  RegisterTerrainShaders();
  RenderPipeline::current().ambientLight = {0.3f, 0.33f, 0.4f, 1};

  GameObject* cam = GameObject::create("Main Camera");
  cam->setTag("MainCamera");
  auto* camera = cam->addComponent<Camera>();
  camera->backgroundColor = {0.55f, 0.68f, 0.85f, 1};
  camera->setFarClipPlane(600);

  // The sun of the baked lightmap lights the grass too.
  GameObject* sun = GameObject::create("Directional Light");
  sun->transform()->setRotation(Quaternion::euler(23.4f, -120.3f, 0));
  sun->addComponent<Light>()->color = {1.0f, 0.94f, 0.82f, 1};

  GameObject* terrain = GameObject::create("Terrain");
  renderer_ = terrain->addComponent<TerrainRuntimeRenderer>();
  const std::string path = options_.dataPath.empty() ? defaultTerrainDataPath() : options_.dataPath;
  std::string error;
  if (!TerrainDataLoader::LoadFile(path, *renderer_, loaded_, error)) {
    Log::error(kTag + error);
    failed_ = true;
    return;
  }
  renderer_->Tile_Batch_Enable = true;
  renderer_->Detail_Batch_Enable = true;

  // The ground under the flight, from the full-detail tiles.
  const auto& info = renderer_->bindTerrainInfo;
  const int n = info.tileSize;
  // Neighbouring tiles share their edge vertices, so 4 tiles a side give 4 * 16 + 1 = 65 vertices,
  // not 68.
  gridSide_ = n * kGridCells + 1;
  heights_.assign(size_t(gridSide_) * gridSide_, 0);
  for (int t = 0; t < n * n; ++t) {
    const auto& mesh = renderer_->bindTilesInfo.meshes[t];
    // One missing or differently sized mesh drops the whole grid; an empty heights_ is what tells
    // groundHeight() to fall back.
    if (!mesh || mesh->vertices().size() != size_t(kGridCells + 1) * (kGridCells + 1)) {
      heights_.clear();  // not a grid of ours: the flight keeps above the highest tile
      break;
    }
    // Tile t sits in row t / n and column t % n. With n = 4, vertex i = 3, j = 2 of tile 5 goes to
    // row 18, column 19, index 18 * 65 + 19 = 1189. Shared edges are written by each tile that has
    // them, and the last one stays.
    for (int j = 0; j <= kGridCells; ++j)
      for (int i = 0; i <= kGridCells; ++i)
        heights_[size_t((t / n) * kGridCells + j) * gridSide_ + (t % n) * kGridCells + i] =
            mesh->vertices()[j * (kGridCells + 1) + i].y;
  }

  camera_ = cam->transform();
  const glm::vec2 size = info.TerrainSize;
  // Towards -z, away from the sun of the baked lightmap (it stands low towards +x, +z), so that
  // the slopes ahead are lit.
  from_ = info.StartPos + size * glm::vec2(0.5f, 0.95f);
  to_ = info.StartPos + size * glm::vec2(0.45f, 0.6f);
  GameObject::create("Flight")->addComponent<TerrainDemoFlight>()->demo = this;
}

// Without a grid the answer is the top of the highest tile, and at least 0, wherever the camera
// is. With one, the position is turned into grid cells and clamped, so a point outside the terrain
// uses its nearest edge.
float TerrainDemo::groundHeight(float x, float z) const {
  const auto& info = renderer_->bindTerrainInfo;
  if (heights_.empty()) {
    float top = 0;
    for (const auto& m : renderer_->bindTilesInfo.meshes)
      if (m) top = std::max(top, m->bounds().max().y);
    return top;
  }
  const float cells = float(gridSide_ - 1);
  const float u = std::clamp((x - info.StartPos.x) / info.TerrainSize.x * cells, 0.0f, cells);
  const float v = std::clamp((z - info.StartPos.y) / info.TerrainSize.y * cells, 0.0f, cells);
  // The highest vertex of the cell and its neighbours: the eye never dips into a slope.
  float top = -1e30f;
  // Covers the cell's own corners and one vertex further on each side: u = 10.7 looks at columns 9
  // to 12. At the border the clamp just repeats edge vertices.
  for (int dj = -1; dj <= 2; ++dj)
    for (int di = -1; di <= 2; ++di) {
      const int i = std::clamp(int(u) + di, 0, gridSide_ - 1),
                j = std::clamp(int(v) + dj, 0, gridSide_ - 1);
      top = std::max(top, heights_[size_t(j) * gridSide_ + i]);
    }
  return top;
}

void TerrainDemo::step() {
  ++frame_;
  if (failed_) return;
  // Happens once, on the first step that finds the renderer initialised. The hook comes after the
  // baked layer settings, so what it changes is not overwritten by them.
  if (!started_ && renderer_->isInit) {
    started_ = true;
    TerrainDataLoader::ApplyLayerSettings(loaded_, *renderer_);
    if (onStarted) onStarted(*renderer_);
  }
  // Frame 12 of 48 gives 0.25. After the last flight frame t stays at 1, so the camera stands
  // still while the tiles finish. The inner max avoids a division by zero when the flight has no
  // frames.
  const float t = std::min(1.0f, float(frame_) / float(std::max(1L, options_.flightFrames)));
  const glm::vec2 at = from_ + (to_ - from_) * t;
  const glm::vec2 heading = to_ - from_;
  const glm::vec3 eye(at.x, groundHeight(at.x, at.y) + kEyeHeight, at.y);
  camera_->setPosition({eye.x, eye.y, eye.z});
  // Taking x before z in atan2 makes a yaw of 0 face +z, and the factor turns radians into
  // degrees. On a square terrain 1000 wide the heading is (-50, -350), a yaw of about -171.9.
  camera_->setRotation(Quaternion::euler(kPitch, std::atan2(heading.x, heading.y) * 57.29578f, 0));
  // The focus is where the player would be: under the camera.
  TerrainMeshRenderManager::GetManager().OnPositionUpdate(eye, 0);
  // Only the coming frame's views are kept, for logViews.
  BatchRenderer::current().setRecording(true);
}

// A failed load counts as done, so the run does not wait for tiles that will not come; callers
// must check failed() to tell the two apart.
bool TerrainDemo::done() const {
  if (failed_) return true;
  return frame_ >= options_.flightFrames && renderer_ && terrainTilesReady(*renderer_);
}

// Reads what step() asked the batch renderer to record. The names go by group index, so they hold
// only while tiles are group 0 and grass is group 1; further groups are shown by number.
void TerrainDemo::logViews() const {
  static const char* names[] = {"tiles", "grass"};
  for (const RecordedView& view : BatchRenderer::current().recordedViews()) {
    std::string line = kTag + std::string("view ") + std::to_string(view.viewID) + " (" +
                       (view.viewType == BatchCullingViewType::Camera ? "camera" : "light") + "):";
    for (size_t g = 0; g < view.groups.size(); ++g) {
      size_t visible = 0;
      for (const auto& entries : view.groups[g].visible) visible += entries.size();
      line += (g ? "; " : " ") + (g < 2 ? std::string(names[g]) : "group " + std::to_string(g)) +
              " " + std::to_string(view.groups[g].commands.size()) + " commands, " +
              std::to_string(visible) + " instances";
    }
    Log::info(line);
  }
}

bool TerrainDemo::writeCacheSheet(const std::string& path) const {
  if (!renderer_ || !renderer_->rtData || !renderer_->rtData->tileAlbedos) {
    Log::error(kTag + std::string("no tile texture cache to write"));
    return false;
  }
  const RuntimeData& rt = *renderer_->rtData;
  RenderTexture& cache = *rt.tileAlbedos;
  const int slices = cache.descriptor().volumeDepth;
  const int res = cache.descriptor().width;
  // Slices wider than 128 are shrunk and smaller ones keep their size. The row count rounds up: 7
  // slices in 5 columns need (7 + 4) / 5 = 2 rows.
  const int cell = std::min(res, 128), label = 14, gap = 4, columns = std::min(slices, 5);
  const int rows = (slices + columns - 1) / columns;
  Bitmap sheet(columns * (cell + gap) + gap, rows * (cell + label + gap) + gap, {24, 26, 30, 255});
  for (int s = 0; s < slices; ++s) {
    const Bitmap slice = cache.readPixels(s);
    const int ox = gap + (s % columns) * (cell + gap),
              oy = gap + (s / columns) * (cell + label + gap);
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < cell; ++x) {
        // Takes the nearest texel without filtering: for a 512 wide slice in a 128 wide cell, x =
        // 10 reads column 40.
        Rgba32 p = slice.at(x * res / cell, y * res / cell);
        // Made opaque, so that the alpha stored in the cache does not show as transparency in the
        // PNG.
        p.a = 255;
        sheet.set(ox + x, oy + y, p);
      }
    std::string text = std::to_string(s) + " ";
    if (s == 0) {
      text += "ALL";
    } else {
      // Slice 0 has no slot in the pool, so slice s belongs to node s - 1. Slice 3 reads nodes[2]:
      // ID 12 gives the label "3 T12", a negative ID gives "3 -".
      const int tile = rt.inuseTilePool.nodes[s - 1].curID;
      text += tile >= 0 ? "T" + std::to_string(tile) : "-";
    }
    drawText(sheet, ox + 1, oy + cell + 2, text, 2, {235, 235, 235, 255});
  }
  return writePng(path, sheet);
}

int runTerrainDemo(const TerrainDemoOptions& options, long maxExtraFrames) {
  // Declared outside the run, so it outlives the engine whose scene builder and flight component
  // point back to it.
  TerrainDemo demo(options);
  ScenePictureHooks hooks;
  hooks.until = [&] { return demo.done(); };
  hooks.afterRun = [&] {
    // Checked first because done() is also true after a failed load, when there is nothing to log
    // or write.
    if (demo.failed()) return false;
    // Running out of frames is only a warning: the picture is still written, with whatever tile
    // textures were ready.
    if (!demo.done())
      Log::warning(kTag + std::string("the tiles around the focus are not all ready after ") +
                   std::to_string(demo.framesFlown()) + " frames");
    demo.logViews();
    if (!options.cachePath.empty()) {
      // The sheet is written before the frame's PNG, so a failure here ends the run with code 2
      // and no frame is written.
      if (!demo.writeCacheSheet(options.cachePath)) return false;
      Log::writeLine(kTag + std::string("tile texture cache written to ") + options.cachePath);
    }
    return true;
  };
  // The frame limit is the flight plus the extra frames, 48 + 30 = 78 by default; done() can end
  // the run sooner.
  return runScenePicture(
      EngineOptions{}, "TerrainDemo", [&](SceneManager& s) { demo.registerScene(s); },
      options.pngPath, options.width, options.height, options.flightFrames + maxExtraFrames,
      "terrain demo", hooks);
}

}  // namespace player
