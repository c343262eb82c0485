#pragma once
// Animation events: clips that call named functions of their object's
// components at given times. Nothing is posed or blended; a clip is only its
// length, its loop flag and its events.
//
// The Animator plays one clip at a time. It advances once per frame, in the
// late phase (lateUpdate), by the frame's scaled game time times `speed`,
// while it is enabled on an active object; otherwise the clip holds where it
// is. If nothing was asked to play before its first advance, it plays its
// first clip. A speed at or below 0 holds the clip.
//
// Events. An event fires in the frame whose advance passes its time: an event
// at 0 fires in the first frame after play(), one at the clip's end when the
// end is reached. A looping clip fires its events again on every loop (at the
// wrap, the end's events before the start's); a frame long enough to cross
// several passes fires every pass, in order. A clip that does not loop stops
// at its end and fires nothing more; events outside 0..length never fire, and
// a clip of length 0 or less plays once, firing its events at 0.
//
// A fired event is a send-message to the animated object
// (Messaging::sendTo): every component that registered the function name
// receives the event's text, disabled components included. An event nobody
// receives is a warning line naming the function and the object. A receiver
// may disable or destroy the animator, or play another clip: the remaining
// events of that frame are then dropped.
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace engine {

struct AnimationEvent {
  float time = 0;  // seconds from the clip's start
  std::string functionName;
  std::string stringParameter;
};

struct AnimationClip {
  std::string name;
  float length = 1;  // seconds
  bool loop = false;
  std::vector<AnimationEvent> events;
};

class Animator : public Component {
 public:
  std::vector<AnimationClip> clips;
  float speed = 1;

  // Plays the clip of that name from its start. False, with a warning, when
  // there is no such clip (the current one goes on).
  bool play(const std::string& name);
  // The clip playing, or null.
  const AnimationClip* currentClip() const;

 protected:
  void lateUpdate() override;

 private:
  void advance(double seconds);

  int current_ = -1;
  double played_ = 0;
  bool fresh_ = false;       // the next advance includes time 0
  unsigned generation_ = 0;  // changes with every play()
};

}  // namespace engine
