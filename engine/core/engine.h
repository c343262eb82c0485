#pragma once
// The engine instance and its frame loop.
//
// The newest Engine is "current" while it lives (the one before it is current
// again once it is gone), and the free
// functions engine::time(), engine::app() and the scene graph use it. Tests
// create one per test; the player creates one for the process.
//
// Phases of one frame, in order:
//   1. time      frame count +1, delta time, game and real time advance
//   2. messages  queued send-messages are delivered (engine/core/messaging.h)
//   3. early     frame hooks of FramePhase::Early (services: web requests complete here)
//   4. update    start() of newly enabled components, then update() of every
//                enabled component on an active object, in enable order
//   5. tasks     tasks waiting for the next frame, for seconds that have passed,
//                or for operations that are done are resumed
//   6. late      lateUpdate(), then frame hooks of FramePhase::Late
//   7. render    frame hooks of FramePhase::Render, then the sub-systems added to
//                the phase (addPhaseSystem): with EngineOptions::render, the
//                renderer's, which renders the cameras (engine/render/frame_renderer.h)
//   8. end       tasks waiting for the end of the frame are resumed, then
//                frame hooks of FramePhase::EndOfFrame
//   9. destroy   objects and components passed to destroy() are destroyed
//  10. scene     a requested scene load is carried out (engine/core/scene_manager.h)
// Then memory of everything destroyed is released, and with the real clock the
// loop sleeps to hold the target frame rate (unless unthrottled).
//
// The phases are the default frame-loop description (engine/core/frame_loop.h):
// frameLoop() reads it, setFrameLoop() replaces it, e.g. to insert a system
// after the render phase.
//
// The core renders nothing itself. Rooms built on it that serve every engine
// (the renderer) register an installer once per process; each engine runs the
// installers at the end of its constructor, and an installer plugs its work
// into a phase with addPhaseSystem().
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/frame_loop.h"
#include "engine/core/scene_manager.h"
#include "engine/core/task.h"
#include "engine/core/time.h"

namespace engine {

class Component;
class GameObject;

enum class FramePhase { Early, Late, Render, EndOfFrame };
enum class LifecycleEvent { Pause, Resume, Quit };

struct EngineOptions {
  // Virtual clock: every frame advances game and real time by `virtualStep`
  // seconds and takes no real time. Real clock: steady wall time.
  bool virtualClock = true;
  double virtualStep = 1.0 / 30.0;
  // Real clock only: do not sleep to hold the target frame rate.
  bool unthrottled = false;
  // The render phase renders the cameras (engine/render/pipeline.h) on the GPU;
  // the renderer installs that step (engine/render/frame_renderer.h).
  bool render = false;
  // Batches read their instance data through uniform ranges instead of
  // storage buffers, as on devices without vertex storage buffers
  // (engine/render/batch_renderer.h).
  bool constantBatchBuffers = false;
  DeviceProfile device;
};

struct RunLimits {
  long maxFrames = 0;                     // 0: no limit
  double maxSeconds = 0;                  // wall seconds; 0: no limit
  std::function<bool()> until = nullptr;  // stop once this answers true after a frame
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();  // destroys every object, with their callbacks
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine& current();
  static bool exists();

  void runFrame();

  // The systems every frame runs, in order (engine/core/frame_loop.h); the
  // reference holds until the next setFrameLoop().
  const FrameLoop& frameLoop() const { return *frameLoop_; }
  // Takes effect from the next frame; the running frame keeps its list.
  void setFrameLoop(FrameLoop loop);
  // The engine's own description: one system per phase, with the sub-systems
  // added by addPhaseSystem().
  FrameLoop defaultFrameLoop();
  // Adds `system` as the last sub-system of the top-level system of type
  // `phase`, so that it runs right after that phase's own work: in the
  // installed loop from the next frame, and in defaultFrameLoop(). False when
  // the installed loop has no such system (the default description still gets it).
  bool addPhaseSystem(std::type_index phase, FrameLoopSystem system);

  // Runs `installer` on every engine made afterwards, at the end of its
  // constructor, in registration order; for rooms above the core, usually
  // from a static object of theirs. Main thread only.
  using Installer = void (*)(Engine&);
  static void registerInstaller(Installer installer);
  // Runs frames until quit is requested or a limit is reached. Returns the frames run.
  long run(const RunLimits& limits);

  // Sends onApplicationPause(paused) to components and notifies lifecycle listeners.
  void setPaused(bool paused);
  bool paused() const { return paused_; }
  // Ends the loop after the current frame; onApplicationQuit reaches components first.
  void requestQuit();
  bool quitRequested() const { return quit_; }

  const EngineOptions& options() const { return options_; }
  Time& time() { return time_; }
  SceneManager& scenes() { return scenes_; }
  Application& application() { return app_; }

  int addFrameHook(FramePhase phase, std::function<void()> hook);
  void removeFrameHook(int id);
  int addLifecycleListener(std::function<void(LifecycleEvent)> listener);
  void removeLifecycleListener(int id);

  // Engine-wide services (the web request machinery, the UI event system...):
  // created on first use, owned by the engine, destroyed after every object,
  // newest first. T needs a constructor taking Engine&.
  template <class T>
  T& service() {
    for (auto& s : services_)
      if (auto* p = dynamic_cast<Holder<T>*>(s.get())) return p->value;
    services_.push_back(std::make_unique<Holder<T>>(*this));
    return static_cast<Holder<T>*>(services_.back().get())->value;
  }
  template <class T>
  T* findService() {
    for (auto& s : services_)
      if (auto* p = dynamic_cast<Holder<T>*>(s.get())) return &p->value;
    return nullptr;
  }

  // Counters for tests and benchmarks.
  size_t activeComponentCount() const;
  size_t waitingTaskCount() const;

 private:
  friend class Component;
  friend class GameObject;
  friend class SceneManager;
  friend void destroy(Object*);
  friend void destroyImmediate(Object*);
  friend void detail::scheduleWait(const detail::TaskStatePtr&);
  friend detail::TaskStatePtr detail::startTask(Component*, Task);

  void registerComponent(Component* c);
  void unregisterComponent(Component* c);
  void runStarts();
  void runUpdates(bool late);
  void resumeTasks();
  void resumeEndOfFrame();
  void runHooks(FramePhase phase);
  void advanceTime();
  void runSystem(const FrameLoopSystem& system);
  void processDestroyQueue();
  void notifyAll(LifecycleEvent event);
  void bury(std::unique_ptr<Object> o) { graveyard_.push_back(std::move(o)); }

  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <class T>
  struct Holder : HolderBase {
    explicit Holder(Engine& e) : value(e) {}
    T value;
  };

  EngineOptions options_;
  Time time_;
  Application app_;
  SceneManager scenes_;
  bool paused_ = false;
  bool quit_ = false;
  bool inEndOfFrame_ = false;
  double startWall_ = 0;
  double lastFrameWall_ = 0;

  std::vector<Component*> behaviours_;  // may hold nulls until compacted
  size_t nullBehaviours_ = 0;
  std::vector<Ref<Component>> pendingStarts_;
  std::vector<detail::TaskStatePtr> nextFrame_, endOfFrame_, timed_, polling_;
  std::vector<Ref<Object>> destroyQueue_;
  std::vector<std::unique_ptr<Object>> graveyard_;
  std::map<int, std::pair<FramePhase, std::function<void()>>> hooks_;
  std::map<int, std::function<void(LifecycleEvent)>> lifecycle_;
  int nextId_ = 1;
  std::vector<std::unique_ptr<HolderBase>> services_;
  std::shared_ptr<const FrameLoop> frameLoop_;
  std::vector<std::pair<std::type_index, FrameLoopSystem>> phaseSystems_;
  Engine* previous_ = nullptr;  // the engine that was current before this one
};

}  // namespace engine
