#pragma once
// A private X server (Xvfb) for tests that need a display, on a display
// number the server picks free itself, stopped when this goes; and the few
// things a test does there as a user would: find a window by its title, click
// in it, look at its pixels.
#include <string>

struct XRgb {
  int r = 0, g = 0, b = 0;
};

class VirtualDisplay {
 public:
  explicit VirtualDisplay(int width = 800, int height = 600);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // False when the server did not come up (error() says why).
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The DISPLAY value, ":N".
  const std::string& name() const { return name_; }

  // The top-level window titled `title`, waiting up to `seconds` for it; 0 when none came.
  unsigned long findWindow(const std::string& title, double seconds);
  // Moves the pointer to (x, y) of `window` (from its top-left) and presses and releases the
  // left button there.
  void click(unsigned long window, int x, int y);
  // Asks `window` to close, as its close button does.
  void close(unsigned long window);
  XRgb pixel(unsigned long window, int x, int y);
  void windowSize(unsigned long window, int& width, int& height);

 private:
  int pid_ = -1;
  void* display_ = nullptr;  // Display*
  std::string name_, error_;
};
