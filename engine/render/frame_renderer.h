#pragma once
// Rendering as a service of every engine.
//
// Every engine made with EngineOptions::render on gets, from its
// constructor, a sub-system of the render phase (loop::PostLateUpdate) typed
// render::Cameras: it runs after the phase's frame hooks and calls
// RenderPipeline::render() on the engine's pipeline service (made in the first
// frame that renders, unless something asked for it before). Engines without
// EngineOptions::render get nothing, and their render phase runs the hooks only.
//
// The render room registers this itself (Engine::registerInstaller), so no
// program has to call install(); the build keeps the registration linked into
// every program that links the engine, static library or not.
namespace engine {

class Engine;

namespace render {

// The type of the render phase's camera-rendering sub-system.
struct Cameras {};

// Adds the sub-system to `engine` when EngineOptions::render is on and the
// phase lacks it; true when the engine renders its cameras afterwards.
bool install(Engine& engine);

}  // namespace render
}  // namespace engine
