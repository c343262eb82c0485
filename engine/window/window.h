#pragma once
// A desktop window that shows the frames the engine renders headless, and
// reports the mouse as pointer input for the UI event system.
//
// The render device (engine/render/device.h) has no window surface, so the
// window keeps its own GL context on the window system's display: `show`
// uploads a frame image (read back from the screen texture) into that
// context, draws it scaled to the window's framebuffer, swaps, and makes the
// render device's context current again before it returns. Nothing of the
// engine's GPU state is shared with the window or changed by it.
//
// Size: the window has the frame's aspect ratio and is the frame's size,
// halved until it fits within the monitor's work area; resizing the window
// scales the picture to it (stretched to the new shape).
//
// Input: `poll` handles the window system's events without waiting and
// returns the left-button presses and releases since the last call, in the
// pixels of the last frame shown (the opening size before the first), with
// the origin at the bottom-left and y up (the event system's screen points),
// whatever the window's size. Presses outside the
// picture never happen: the picture fills the window. Closing the window
// (its close button, the window manager) sets `closeRequested`; the window
// stays open until it is destroyed, so the owner decides when to stop.
//
// One window at a time per process (the window system's library is
// process-wide); `open` refuses a second. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/bitmap.h"

namespace engine {

struct PointerButtonEvent {
  bool down = false;  // true: pressed; false: released
  Vector2 screenPoint;
};

class Window {
 public:
  // Opens a window titled `title` for frames of `frameWidth` x `frameHeight` pixels. Null, with
  // `error` saying why, when there is no display to open it on (no DISPLAY or WAYLAND_DISPLAY,
  // or the display refuses), when the window or its GL context cannot be made, or when a window
  // is open already.
  static std::unique_ptr<Window> open(const std::string& title, int frameWidth, int frameHeight,
                                      std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Shows `frame` (rows top first) until the next call. A frame of another size than the one
  // the window was opened for is scaled to the window all the same.
  void show(const Bitmap& frame);
  // The button presses and releases since the last call (see above).
  std::vector<PointerButtonEvent> poll();
  bool closeRequested() const;

  // The window's size in the window system's screen coordinates.
  int width() const;
  int height() const;

 private:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
