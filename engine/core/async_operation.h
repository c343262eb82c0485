#pragma once
// An operation that finishes in a later frame (a web request, a scene load).
//
// Engine services complete operations on the main thread, during their own
// phase of the frame. A frame task that awaits an operation is resumed in the
// task phase of the first frame in which the operation is done (see
// engine/core/frame_loop.h); awaiting an operation that is already done does not
// suspend.
#include <memory>

namespace engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  bool isDone() const { return done_; }
  float progress() const { return done_ ? 1.0f : progress_; }

  // For the service that runs the operation.
  void setProgress(float p) { progress_ = p; }
  void markDone() { done_ = true; }

 private:
  bool done_ = false;
  float progress_ = 0;
};

using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;

}  // namespace engine
