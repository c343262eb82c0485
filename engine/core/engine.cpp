/*
 * Drives the frame: runFrame() walks a list of systems that advance time, call component
 * callbacks, resume waiting tasks, run hooks and carry out queued destruction. Tasks move between
 * four wait queues: scheduleWait() files a suspended task by what it waits for, and the task and
 * end-of-frame phases take it out and resume it. Callbacks may change the engine while it
 * iterates, so queues are moved out, hooks copied and component slots nulled rather than erased.
 * The free functions act on the current engine, so one must exist before they are called.
 */
#include "engine/core/engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/guarded.h"
#include "engine/core/log.h"
#include "engine/core/messaging.h"

namespace engine {

namespace {

Engine* g_current = nullptr;

double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

using detail::guarded;

// Absorbs rounding in summed time: ten steps of 0.1 add up to 0.9999999999999999, which would
// otherwise miss a wait of 1.0 by a frame.
constexpr double kTimeEpsilon = 1e-9;

// A function-local list is built on first use, so a static object in another file can register
// before this file's statics are initialised.
std::vector<Engine::Installer>& installers() {
  static std::vector<Engine::Installer> list;
  return list;
}

}  // namespace

const Time& time() {
  return Engine::current().time();
}
void setTimeScale(double scale) {
  // A negative scale becomes 0, so game time can stop but not run backwards through this call.
  Engine::current().time().timeScale = scale < 0 ? 0 : scale;
}
Application& app() {
  return Engine::current().application();
}

Engine::Engine(EngineOptions options) : options_(std::move(options)), app_(options_.device) {
  previous_ = g_current;
  // Current before the installers run, so they can use the free functions; frameLoop_ must also
  // exist by then because addPhaseSystem() copies it.
  g_current = this;
  startWall_ = lastFrameWall_ = wallSeconds();
  frameLoop_ = std::make_shared<const FrameLoop>(defaultFrameLoop());
  // A copy: an installer may register another, which reaches the next engine.
  auto run = installers();
  for (Installer install : run) install(*this);
}

void Engine::registerInstaller(Installer installer) {
  installers().push_back(installer);
}

Engine::~Engine() {
  // Objects go first, while this engine is still current and its services are alive, because their
  // callbacks may use both. Tasks left in the queues are then ended without being resumed.
  scenes_.destroyAll();
  processDestroyQueue();
  for (auto* list : {&nextFrame_, &endOfFrame_, &timed_, &polling_}) {
    for (auto& s : *list) {
      s->finished = true;
      s->destroyFrame();
    }
    list->clear();
  }
  graveyard_.clear();
  while (!services_.empty()) services_.pop_back();
  // An engine that is not the newest leaves the current one in place.
  if (g_current == this) g_current = previous_;
}

Engine& Engine::current() {
  if (!g_current) {
    Log::error("No engine exists");
    std::abort();
  }
  return *g_current;
}

bool Engine::exists() {
  return g_current != nullptr;
}

// --- components -------------------------------------------------------------

void Engine::registerComponent(Component* c) {
  c->registered_ = true;
  // Transforms are marked as registered but get no slot, so they receive no start or update calls
  // and are not counted.
  if (c->isTransform_) return;
  c->slot_ = behaviours_.size();
  behaviours_.push_back(c);
  // A component disabled and enabled again before its start is queued twice; runStarts() skips the
  // second entry through started_.
  if (!c->started_) pendingStarts_.emplace_back(c);
}

void Engine::unregisterComponent(Component* c) {
  if (!c->registered_) return;
  c->registered_ = false;
  if (c->isTransform_) return;
  if (c->slot_ < behaviours_.size() && behaviours_[c->slot_] == c) {
    // The slot is nulled, not erased, because runUpdates() may be walking the list by index;
    // runFrame() closes the gaps later.
    behaviours_[c->slot_] = nullptr;
    ++nullBehaviours_;
  }
}

size_t Engine::activeComponentCount() const {
  return behaviours_.size() - nullBehaviours_;
}

size_t Engine::waitingTaskCount() const {
  return nextFrame_.size() + endOfFrame_.size() + timed_.size() + polling_.size();
}

void Engine::runStarts() {
  // Components enabled by a start() here go into the emptied list and start next frame. One that
  // is disabled by now is dropped, and enabling it queues it again.
  auto starts = std::move(pendingStarts_);
  pendingStarts_.clear();
  for (auto& ref : starts) {
    Component* c = ref.get();
    if (!c || c->started_ || !c->registered_) continue;
    c->started_ = true;
    guarded("start", [&] { c->start(); });
  }
}

void Engine::runUpdates(bool late) {
  // The count is fixed up front, so components added during the pass wait for the next one. Slots
  // are read by index because an addition may reallocate the vector.
  const size_t n = behaviours_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = behaviours_[i];
    if (!c || !c->started_) continue;
    if (late)
      guarded("lateUpdate", [&] { c->lateUpdate(); });
    else
      guarded("update", [&] { c->update(); });
  }
}

// --- tasks ------------------------------------------------------------------

void detail::scheduleWait(const TaskStatePtr& s) {
  Engine& e = Engine::current();
  const Time& t = e.time_;
  switch (s->wait) {
    case WaitKind::EndOfFrame:
      e.endOfFrame_.push_back(s);
      break;
    case WaitKind::NextFrame:
      // For this kind, until holds a frame number instead of a time.
      s->until = static_cast<double>(t.frameCount);
      e.nextFrame_.push_back(s);
      break;
    // until arrives as a duration and becomes a deadline: 2 seconds begun at game time 5 end at 7.
    case WaitKind::GameTime:
    case WaitKind::RealTime:
      // A timed wait never ends in the frame it began.
      s->until += s->wait == WaitKind::GameTime ? t.time : t.realtimeSinceStartup;
      s->startFrame = t.frameCount;
      e.timed_.push_back(s);
      break;
    case WaitKind::Operation:
      e.polling_.push_back(s);
      break;
    default:
      break;
  }
}

detail::TaskStatePtr detail::startTask(Component* owner, Task task) {
  Task::Handle h = task.release();
  if (!h) return nullptr;
  if (!owner || owner->destroyed_ || !owner->gameObject() ||
      !owner->gameObject()->activeInHierarchy()) {
    Log::error("Frame task could not be started because the object is inactive");
    // release() gave up the Task's ownership, so a rejected coroutine must be destroyed by hand.
    h.destroy();
    return nullptr;
  }
  auto s = std::make_shared<detail::TaskState>();
  s->handle = h;
  s->owner = owner;
  // The promise link and the entry in the owner's list must be in place before resumeTask(), which
  // runs the body up to its first suspension before the handle is returned.
  h.promise().state = s.get();
  auto& list = owner->tasks_;
  // Finished tasks are pruned at each start, so a long-lived component does not collect them.
  list.erase(std::remove_if(list.begin(), list.end(), [](auto& t) { return t->finished; }),
             list.end());
  list.push_back(s);
  resumeTask(s);
  return s;
}

void detail::resumeTask(const TaskStatePtr& state) {
  TaskStatePtr s = state;  // keep alive across the resumption
  if (s->finished) return;
  // A stopped task skips the resumption and goes straight to the clean-up below. While running is
  // set, stop requests only set the flag, since a coroutine's frame must not be destroyed while it
  // executes; the check after resume() then acts on it.
  if (!s->stopped) {
    s->wait = WaitKind::None;
    s->running = true;
    s->handle.resume();
    s->running = false;
    if (!s->handle.done() && !s->stopped) return;
  }
  s->finished = true;
  s->destroyFrame();
  // Waiters are moved out before being resumed, so the list cannot change under the loop.
  auto waiters = std::move(s->waiters);
  s->waiters.clear();
  for (auto& w : waiters) {
    if (w->finished || w->stopped) continue;
    Component* owner = w->owner.get();
    if (!owner || !owner->gameObject() || !owner->gameObject()->activeInHierarchy()) continue;
    resumeTask(w);
  }
}

void Engine::resumeTasks() {
  const long frame = time_.frameCount;
  auto next = std::move(nextFrame_);
  nextFrame_.clear();
  for (auto& s : next) {
    if (s->finished || s->wait != detail::WaitKind::NextFrame) continue;
    // A wait begun in frame 7 stores 7: it is kept while the frame is 7 and resumed in frame 8.
    if (static_cast<long>(s->until) >= frame) {
      nextFrame_.push_back(s);  // began waiting in this frame's task phase or later
      continue;
    }
    detail::resumeTask(s);
  }

  // Taken after the next-frame tasks have run, so timed waits they just began are in this list
  // too; startFrame holds those back until a later frame.
  auto timed = std::move(timed_);
  timed_.clear();
  for (auto& s : timed) {
    if (s->finished) continue;
    double now = s->wait == detail::WaitKind::GameTime ? time_.time : time_.realtimeSinceStartup;
    if (s->startFrame >= frame || now + kTimeEpsilon < s->until) {
      timed_.push_back(s);
      continue;
    }
    detail::resumeTask(s);
  }

  auto polling = std::move(polling_);
  polling_.clear();
  for (auto& s : polling) {
    if (s->finished) continue;
    // A missing operation counts as done.
    if (s->operation && !s->operation->isDone()) {
      polling_.push_back(s);
      continue;
    }
    s->operation.reset();
    detail::resumeTask(s);
  }
}

void Engine::resumeEndOfFrame() {
  // A task that waits for the end of the frame again lands in the emptied list and resumes next
  // frame.
  auto list = std::move(endOfFrame_);
  endOfFrame_.clear();
  for (auto& s : list)
    if (!s->finished && s->wait == detail::WaitKind::EndOfFrame) detail::resumeTask(s);
}

// --- frame ------------------------------------------------------------------

void Engine::runHooks(FramePhase phase) {
  // Copied so that hooks may add or remove hooks. One removed during the phase still runs this
  // time, and one added waits for the next frame. The order is that of the ids, hence of
  // registration.
  std::vector<std::function<void()>> run;
  for (auto& [id, h] : hooks_)
    if (h.first == phase) run.push_back(h.second);
  for (auto& f : run) guarded("frame hook", f);
}

int Engine::addFrameHook(FramePhase phase, std::function<void()> hook) {
  // Ids come from one counter shared with the lifecycle listeners and start at 1, but each kind
  // has its own map, so an id must go back to the matching remove call.
  int id = nextId_++;
  hooks_[id] = {phase, std::move(hook)};
  return id;
}

void Engine::removeFrameHook(int id) {
  hooks_.erase(id);
}

int Engine::addLifecycleListener(std::function<void(LifecycleEvent)> listener) {
  int id = nextId_++;
  lifecycle_[id] = std::move(listener);
  return id;
}

void Engine::removeLifecycleListener(int id) {
  lifecycle_.erase(id);
}

void Engine::processDestroyQueue() {
  // Anything queued by callbacks during this pass waits for the next pass; references that have
  // become null are skipped.
  auto queue = std::move(destroyQueue_);
  destroyQueue_.clear();
  for (auto& ref : queue)
    if (Object* o = ref.get()) destroyImmediate(o);
}

void Engine::advanceTime() {
  double now = wallSeconds();
  double realDelta =
      options_.virtualClock ? options_.virtualStep : std::max(0.0, now - lastFrameWall_);
  // On the real clock, set-up time between construction and the first frame is left out of the
  // first delta.
  if (time_.frameCount == 0 && !options_.virtualClock) realDelta = 0;
  lastFrameWall_ = now;
  time_.frameCount += 1;
  time_.unscaledDeltaTime = realDelta;
  // Only game time is scaled: a step of 1/30 at scale 0.5 advances it by 1/60, while real time
  // moves the full 1/30.
  time_.deltaTime = realDelta * time_.timeScale;
  time_.time += time_.deltaTime;
  time_.realtimeSinceStartup =
      options_.virtualClock ? time_.realtimeSinceStartup + realDelta : now - startWall_;
}

FrameLoop Engine::defaultFrameLoop() {
  auto system = [](std::type_index type, std::function<void()> update) {
    return FrameLoopSystem{type, std::move(update), {}};
  };
  FrameLoop result;
  result.systems = {
      system(typeid(loop::Time), [this] { advanceTime(); }),
      system(typeid(loop::Messages), [] { Messaging::deliverQueued(); }),
      system(typeid(loop::EarlyUpdate), [this] { runHooks(FramePhase::Early); }),
      system(typeid(loop::Update),
             [this] {
               // Starts come first because runUpdates() skips components that have not started.
               runStarts();
               runUpdates(false);
             }),
      system(typeid(loop::Tasks), [this] { resumeTasks(); }),
      system(typeid(loop::LateUpdate),
             [this] {
               runUpdates(true);
               runHooks(FramePhase::Late);
             }),
      system(typeid(loop::PostLateUpdate), [this] { runHooks(FramePhase::Render); }),
      system(typeid(loop::EndOfFrame),
             [this] {
               resumeEndOfFrame();
               runHooks(FramePhase::EndOfFrame);
             }),
      system(typeid(loop::Destroy), [this] { processDestroyQueue(); }),
      system(typeid(loop::SceneLoad), [this] { scenes_.completePendingLoad(); }),
  };
  // Added sub-systems are replayed from phaseSystems_, so a freshly built description keeps them;
  // the first system of the matching type takes each.
  for (auto& [phase, sub] : phaseSystems_)
    for (auto& s : result.systems)
      if (s.type == phase) {
        s.subSystems.push_back(sub);
        break;
      }
  return result;
}

bool Engine::addPhaseSystem(std::type_index phase, FrameLoopSystem system) {
  phaseSystems_.emplace_back(phase, system);
  // The installed loop is const and may be running, so a changed copy replaces it.
  FrameLoop loop = *frameLoop_;
  for (auto& s : loop.systems)
    if (s.type == phase) {
      s.subSystems.push_back(std::move(system));
      setFrameLoop(std::move(loop));
      return true;
    }
  return false;
}

void Engine::setFrameLoop(FrameLoop loop) {
  frameLoop_ = std::make_shared<const FrameLoop>(std::move(loop));
}

void Engine::runSystem(const FrameLoopSystem& system) {
  if (system.update) guarded("frame loop system", system.update);
  for (auto& sub : system.subSystems) runSystem(sub);
}

void Engine::runFrame() {
  // Held for the whole frame: a system may install a new loop while it runs.
  std::shared_ptr<const FrameLoop> loop = frameLoop_;
  for (auto& system : loop->systems) runSystem(system);

  if (app_.quitRequested() && !quit_) requestQuit();

  // Destroyed objects are freed only after the systems have run, so pointers held by callbacks
  // during the frame stay valid.
  graveyard_.clear();
  // Compacts when nulls exceed both 64 and a quarter of the list: 80 nulls in 300 slots qualify
  // (320 > 300), 80 in 400 do not. No update pass is running here, and slot_ is rewritten so that
  // unregisterComponent() still finds each component.
  if (nullBehaviours_ > 64 && nullBehaviours_ * 4 > behaviours_.size()) {
    size_t out = 0;
    for (Component* c : behaviours_)
      if (c) {
        c->slot_ = out;
        behaviours_[out++] = c;
      }
    behaviours_.resize(out);
    nullBehaviours_ = 0;
  }
}

long Engine::run(const RunLimits& limits) {
  long frames = 0;
  double begin = wallSeconds();
  while (!quit_) {
    double frameStart = wallSeconds();
    runFrame();
    ++frames;
    // Limits are tested after a frame, so at least one frame runs unless quit was already
    // requested.
    if (limits.maxFrames > 0 && frames >= limits.maxFrames) break;
    if (limits.maxSeconds > 0 && wallSeconds() - begin >= limits.maxSeconds) break;
    if (limits.until && limits.until()) break;
    if (!options_.virtualClock && !options_.unthrottled) {
      // A target of zero or less means 30 here. At 30 a frame that took 10 ms sleeps about 23 ms;
      // one over its budget does not sleep.
      int fps = app_.targetFrameRate() > 0 ? app_.targetFrameRate() : 30;
      double wait = 1.0 / fps - (wallSeconds() - frameStart);
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  }
  return frames;
}

void Engine::notifyAll(LifecycleEvent event) {
  // Targets are gathered before the first callback, since a callback may change the object tree;
  // the references read null for components that are gone.
  std::vector<Ref<Component>> targets;
  for (GameObject* root : scenes_.rootObjects())
    root->walkBelow(false, [&](const GameObject* go) {
      for (auto& c : go->components())
        if (!c->isTransform_ && c->awoken_ && c->enabled_ && !c->destroyed_)
          targets.emplace_back(c.get());
      return true;
    });
  for (auto& ref : targets) {
    Component* c = ref.get();
    if (!c) continue;
    switch (event) {
      case LifecycleEvent::Pause:
        guarded("onApplicationPause", [&] { c->onApplicationPause(true); });
        break;
      case LifecycleEvent::Resume:
        guarded("onApplicationPause", [&] { c->onApplicationPause(false); });
        break;
      case LifecycleEvent::Quit:
        guarded("onApplicationQuit", [&] { c->onApplicationQuit(); });
        break;
    }
  }
  // A copy lets a listener remove itself or others while the event is being delivered.
  auto listeners = lifecycle_;
  for (auto& entry : listeners) {
    auto& listener = entry.second;
    guarded("lifecycle listener", [&] { listener(event); });
  }
}

void Engine::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  notifyAll(paused ? LifecycleEvent::Pause : LifecycleEvent::Resume);
}

void Engine::requestQuit() {
  if (quit_) return;
  // Set before notifying, so a requestQuit() from onApplicationQuit() returns at once.
  quit_ = true;
  notifyAll(LifecycleEvent::Quit);
}

}  // namespace engine
