#pragma once
// The step both UI tweens take after a finished run, by loop mode. `f` is the
// ping-pong phase (true: the next run goes back to `from`); `active` whether
// the scene object is active, since an inactive object starts no new run.
template <class LoopType, class RunTo, class RunFrom, class JumpToFrom>
void UITweenLoopStep(LoopType looptype, bool& f, bool active, RunTo runTo, RunFrom runFrom,
                     JumpToFrom jumpToFrom) {
  switch (looptype) {
    case LoopType::Once:
      f = false;
      break;
    case LoopType::PingPong:
      if (!f) {
        if (active) runTo();
        f = true;
      } else {
        if (active) runFrom();
        f = false;
      }
      break;
    case LoopType::Loop:
      f = true;
      jumpToFrom();
      if (active) runTo();
      break;
  }
}
