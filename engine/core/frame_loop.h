#pragma once
// The description of one frame: an ordered list of top-level systems, each
// with a type that names it, an update function and sub-systems run after it.
//
// The engine starts with one system per phase (engine/core/engine.h), typed by the
// marker structs below. The render phase is typed loop::PostLateUpdate: it
// comes right after the late update, and a system inserted after it runs
// before the end of the frame. Its own work is the render frame hooks; with
// EngineOptions::render the renderer adds the camera rendering as its
// sub-system (Engine::addPhaseSystem, engine/render/frame_renderer.h). Frame
// hooks stay in their phase whatever the list around them.
//
// Engine::setFrameLoop() installs a new description; a frame runs the list that
// was installed when it began, so a system may replace the loop while it runs.
#include <functional>
#include <typeindex>
#include <vector>

namespace engine {

namespace loop {
struct Time {};
struct Messages {};
struct EarlyUpdate {};
struct Update {};
struct Tasks {};
struct LateUpdate {};
struct PostLateUpdate {};  // the render phase
struct EndOfFrame {};
struct Destroy {};
struct SceneLoad {};
}  // namespace loop

struct FrameLoopSystem {
  std::type_index type = typeid(void);
  std::function<void()> update;  // may be empty: only the sub-systems run
  std::vector<FrameLoopSystem> subSystems;
};

struct FrameLoop {
  std::vector<FrameLoopSystem> systems;
};

}  // namespace engine
