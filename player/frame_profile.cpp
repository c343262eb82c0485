#include "player/frame_profile.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/pipeline.h"
#include "render/PlannarReflection.h"
#include "terrain/TerrainRuntimeRenderer.h"

namespace player {

namespace {

using engine::GameObject;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Switches scene objects found by path on and off; a missing one is passed by.
std::function<void(bool)> objects(std::vector<std::string> paths) {
  return [paths](bool on) {
    for (auto& path : paths)
      if (GameObject* go = GameObject::find(path)) go->setActive(on);
  };
}

template <class C>
std::function<void(bool)> behaviour(std::string path) {
  return [path](bool on) {
    if (GameObject* go = GameObject::find(path))
      if (auto* c = go->getComponent<C>()) c->setEnabled(on);
  };
}

std::string ms(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%8.2f ms", v);
  return text;
}

double median(std::vector<double> t) {
  if (t.empty()) return 0;
  std::nth_element(t.begin(), t.begin() + long(t.size() / 2), t.end());
  return t[t.size() / 2];
}

}  // namespace

FrameProfile::FrameProfile(engine::Engine& engine, long frames, bool drawFrames, long settle)
    : engine_(engine), frames_(frames), settle_(settle) {
  // The painting is timed from just before the picture's canvases to just after them.
  auto& pipeline = engine_.service<engine::RenderPipeline>();
  if (drawFrames) {
    paintStartToken_ = pipeline.endContextRendering.add(
        [this](engine::RenderContext&, const std::vector<engine::Camera*>&) {
          engine::RenderDevice::get().finish();
          paintStart_ = Clock::now();
        });
    picture_ = std::make_unique<FrameImage>(engine);
    paintEndToken_ = pipeline.endContextRendering.add(
        [this](engine::RenderContext&, const std::vector<engine::Camera*>&) {
          engine::RenderDevice::get().finish();
          paintMs_ = msSince(paintStart_);
        });
  }
  auto effects = objects({"Height Fog", "Bolt"});
  auto reflection = behaviour<PlannarReflection>("Water");
  parts_.clear();
  parts_.push_back({"full frame", nullptr, {}, 0});
  parts_.push_back({"terrain", behaviour<TerrainRuntimeRenderer>("Terrain"), {}, 0});
  parts_.push_back({"effects",
                    [effects, reflection](bool on) {
                      effects(on);
                      reflection(on);
                    },
                    {},
                    0});
}

FrameProfile::~FrameProfile() {
  if (auto* pipeline = engine_.findService<engine::RenderPipeline>()) {
    pipeline->endContextRendering.remove(paintStartToken_);
    pipeline->endContextRendering.remove(paintEndToken_);
  }
}

// The game's logic runs in the update, task and late-update phases: each is timed.
void FrameProfile::timeLogicPhases() {
  engine::FrameLoop loop = engine_.frameLoop();
  for (auto& system : loop.systems) {
    if (system.type != typeid(engine::loop::Update) && system.type != typeid(engine::loop::Tasks) &&
        system.type != typeid(engine::loop::LateUpdate))
      continue;
    auto inner = system.update;
    if (!inner) continue;
    system.update = [this, inner] {
      const auto start = Clock::now();
      inner();
      logicMs_ += msSince(start);
    };
  }
  engine_.setFrameLoop(std::move(loop));
}

bool FrameProfile::afterFrame(long gameFrames) {
  if (done_) return true;
  if (!started_) {
    if (gameFrames < settle_) return false;
    started_ = true;
    timeLogicPhases();
    engine::Log::writeLine("[profile] " + std::to_string(engine_.application().screenWidth()) +
                           "x" + std::to_string(engine_.application().screenHeight()) + ", " +
                           std::to_string(frames_) + " frames a part");
  }
  engine::RenderDevice::get().finish();
  const auto now = Clock::now();
  // The parts take turns in short blocks, so that the scene's own changes (the camera moves
  // with the walker) fall on every part alike: two frames to settle after a switch, then
  // timed ones. Each figure is the median of its frames, so that a hiccup of the machine
  // does not count.
  constexpr long kSettle = 2, kTimed = 4;
  if (frameInBlock_ > kSettle) {
    parts_[run_].times.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    if (run_ == 0) {
      logicTimes_.push_back(logicMs_);
      if (picture_) paintTimes_.push_back(paintMs_);
    }
  }
  logicMs_ = 0;
  last_ = now;
  if (++frameInBlock_ <= kSettle + kTimed) return false;
  frameInBlock_ = 0;
  if (parts_[run_].turn) parts_[run_].turn(true);
  run_ = (run_ + 1) % parts_.size();
  if (run_ == 0 && long(parts_[0].times.size()) >= frames_) {
    for (auto& part : parts_) part.ms = median(part.times);
    report();
    done_ = true;
    return true;
  }
  if (parts_[run_].turn) parts_[run_].turn(false);
  return false;
}

void FrameProfile::report() {
  const double full = parts_[0].ms;
  const double logic = median(logicTimes_);
  const double paint = median(paintTimes_);
  auto line = [](std::string label, double v, const std::string& how) {
    label.resize(12, ' ');
    engine::Log::writeLine("[profile] " + label + ms(v) + "   " + how);
  };
  line("full frame", full, "(the median frame, everything on)");
  const double slowest =
      logicTimes_.empty() ? 0 : *std::max_element(logicTimes_.begin(), logicTimes_.end());
  line("game logic", logic,
       "(update, task and late-update phases: the Lua and the components; the slowest frame " +
           ms(slowest) + ")");
  if (picture_) line("UI", paint, "(painting the canvases)");
  double rest = full - logic - (picture_ ? paint : 0);
  for (size_t i = 1; i < parts_.size(); ++i) {
    const double cost = full - parts_[i].ms;
    rest -= cost;
    line(parts_[i].name, cost, "(frame without it " + ms(parts_[i].ms) + ")");
  }
  // Switched parts overlap where one draws another (the reflection draws the terrain too),
  // so the rest is only a rough figure.
  line("the rest", rest, "(cameras, the walker, the engine)");
}

}  // namespace player
