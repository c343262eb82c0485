/*
 * Moves a clip's play time forward and sends the events it passes. lateUpdate() starts the first
 * clip when none was chosen, then advance() turns the scaled frame time into a window and fires
 * the events inside it. play() bumps a generation number, by which advance() notices a switched
 * clip.
 */
#include "engine/core/animation.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/messaging.h"

namespace engine {

bool Animator::play(const std::string& name) {
  for (size_t i = 0; i < clips.size(); ++i)
    if (clips[i].name == name) {
      current_ = static_cast<int>(i);
      played_ = 0;
      fresh_ = true;
      ++generation_;
      return true;
    }
  Log::warning("Animator on " + gameObject()->name() + ": no clip named '" + name + "'");
  return false;
}

const AnimationClip* Animator::currentClip() const {
  if (current_ < 0 || static_cast<size_t>(current_) >= clips.size()) return nullptr;
  return &clips[static_cast<size_t>(current_)];
}

void Animator::lateUpdate() {
  if (current_ < 0 && !clips.empty()) play(clips.front().name);
  advance(engine::time().deltaTime * speed);
}

void Animator::advance(double seconds) {
  const AnimationClip* clip = currentClip();
  // A frame of zero seconds still passes for a fresh clip, so its events at 0 fire.
  if (!clip || speed <= 0 || seconds < 0 || (seconds == 0 && !fresh_)) return;
  // A copy: a receiver may change the clips.
  const AnimationClip c = *clip;
  const bool includeStart = fresh_;
  fresh_ = false;
  const double from = played_;
  const double length = c.length;
  const bool loops = c.loop && length > 0;
  double to = played_ + seconds;
  if (!loops) to = std::min(to, std::max(0.0, length));
  if (to <= from && !includeStart) return;
  // Stored before any event goes out, so a receiver's play() can reset it to 0 and keep that.
  // Loops don't wrap it; the pass comes from dividing by the length.
  played_ = to;

  std::vector<AnimationEvent> events;
  for (auto& e : c.events)
    if (e.time >= 0 && e.time <= std::max(0.0, length)) events.push_back(e);
  std::stable_sort(
      events.begin(), events.end(),
      [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  if (events.empty()) return;

  Ref<Animator> self(this);
  const unsigned generation = generation_;
  const long firstPass = loops ? static_cast<long>(std::floor(from / length)) : 0;
  const long lastPass = loops ? static_cast<long>(std::floor(to / length)) : 0;
  // With length 1, going from 0.9 to 2.1 visits passes 0 to 2: an event at 0 fires at 1 and 2.
  for (long pass = firstPass; pass <= lastPass; ++pass) {
    const double base = loops ? pass * length : 0;
    for (auto& e : events) {
      const double at = base + e.time;
      const bool inWindow = (at > from || (includeStart && at >= from)) && at <= to;
      if (!inWindow) continue;
      GameObject* go = gameObject();
      if (!Messaging::sendTo(go, e.functionName, e.stringParameter))
        Log::warning("AnimationEvent '" + e.functionName + "' on object '" + go->name() +
                     "' has no receiver");
      // self is tested first, since the other tests read members of an animator that may be gone.
      if (!self || !isActiveAndEnabled() || generation_ != generation) return;
    }
  }
}

}  // namespace engine
