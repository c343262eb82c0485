#include "player/screenshots.h"

#include <cstdio>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/render/bitmap.h"
#include "player/world_ready.h"

namespace player {

Screenshots::Screenshots(engine::Engine& engine, FrameImage& frames, std::string folder,
                         std::function<std::string()> visibleDialog)
    : engine_(engine),
      frames_(frames),
      folder_(std::move(folder)),
      visibleDialog_(std::move(visibleDialog)) {
  // The render hooks run after the frame's updates and tasks, before anything is drawn.
  renderHook_ = engine_.addFrameHook(engine::FramePhase::Render, [this] { notice(); });
  endHook_ = engine_.addFrameHook(engine::FramePhase::EndOfFrame, [this] { take(); });
}

Screenshots::~Screenshots() {
  // Both hooks capture this object, so they must be gone before it is.
  engine_.removeFrameHook(renderHook_);
  engine_.removeFrameHook(endHook_);
}

bool Screenshots::prepare(std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec || !std::filesystem::is_directory(folder_)) {
    error = "cannot make the screenshot folder " + folder_ + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

void Screenshots::notice() {
  noticeGameRequests();
  std::string dialog = visibleDialog_();
  if (dialog != dialog_) {
    dialog_ = dialog;
    if (!dialog.empty()) due_.push_back("dialog-" + dialog.substr(dialog.rfind('/') + 1));
  }
  if (!mainTaken_ && engine_.scenes().activeSceneName() == "Main") {
    // The game's logic builds its world some frames into the scene, and the terrain streams its
    // tiles in after that: the picture waits for them, though not for ever, since a scene may
    // have no terrain at all.
    const double now = engine_.time().realtimeSinceStartup;
    if (mainSince_ < 0) mainSince_ = now;
    const bool waitedEnough = now - mainSince_ >= kMainWorldWaitSeconds;
    if (terrainWorldReady() || waitedEnough) {
      if (!terrainWorldReady())
        engine::Log::writeLine("[player] no terrain of Main drawn after " +
                               std::to_string(int(kMainWorldWaitSeconds)) +
                               " s; its picture shows the scene as it is");
      mainTaken_ = true;
      due_.push_back("main");
    }
  }
}

// A screenshot the game's logic takes through the platform is taken of the drawn frame too.
void Screenshots::noticeGameRequests() {
  const auto& requests = engine_.application().requests();
  for (; requestsSeen_ < requests.size(); ++requestsSeen_) {
    const auto& r = requests[requestsSeen_];
    if (r.kind != "screenshot") continue;
    std::string name = std::filesystem::path(r.argument).stem().string();
    if (!name.empty()) due_.push_back(name);
  }
}

void Screenshots::take() {
  for (auto& what : due_) write(what);
  due_.clear();
}

void Screenshots::writeExit() {
  // A run that ends before the world of Main is drawn still keeps a picture of Main.
  if (!mainTaken_ && mainSince_ >= 0) {
    mainTaken_ = true;
    write("main");
  }
  write("exit");
}

void Screenshots::write(const std::string& what) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ++count_);
  const std::string name = std::string(number) + "-" + what + ".png";
  const std::string path = folder_ + "/" + name;
  // Written to a temporary of its own and renamed over the name, so a link planted under
  // the name is replaced, never written through.
  std::vector<uint8_t> png;
  std::string why;
  if (!engine::encodePng(frames_.current(), png, &why)) {
    why = "cannot encode " + path + ": " + why;
  } else if (auto s = engine::Files::writeAll(path, png.data(), png.size()); !s) {
    why = s.message;
  } else {
    engine::Log::writeLine("[player] screenshot " + path);
    return;
  }
  engine::Log::error("[player] screenshot not written: " + why);
  unwritten_.push_back(name);
}

}  // namespace player
