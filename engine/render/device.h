#pragma once
// The GPU device: one EGL display and one OpenGL 4.5 core context for the
// whole process, made on first GPU use and current on the main thread.
//
// It is never torn down: the display lives until the process ends (tearing it
// down at exit makes the driver leave memory behind that leak checkers cannot
// attribute), and every engine shares it. GPU objects belong to the engine
// that made them (engine/render/gpu_object.h).
//
// Rendering is headless: there is no window surface, only framebuffer
// objects; the "screen" is a render texture at the device profile's size.
// The surfaceless platform is tried first, a GPU device second. Without a
// driver, `get()` throws with a message naming the packages to install.
//
// Driver debug output goes to the log; errors are counted (and so are errors
// found by `checkErrors`), so tests can require that none happened.
#include <string>

namespace engine {

struct GpuInfo {
  int maxTextureSize = 0;
  int maxSamples = 0;
  bool usesReversedZBuffer = false;  // depth runs 0 (near) to 1 (far) here
  bool uvStartsAtTop = false;        // texture row 0 is the bottom row
  std::string renderer;
  std::string version;
};

class RenderDevice {
 public:
  // The device, made (and its context made current) on first call.
  static RenderDevice& get();
  // True once the device exists; CPU-only code asks before touching GL.
  static bool created();

  const GpuInfo& info() const { return info_; }
  // Driver errors reported since the process started (debug output and checkErrors).
  long errorCount() const { return errors_; }
  // Drains glGetError, logging and counting each error with `where`. Returns true if none.
  bool checkErrors(const char* where);

  // Waits until the GPU has finished every command given so far (benchmarks).
  void finish();

  // Makes the device's context current on the calling thread again, after
  // other code (a window showing the frames) made its own context current.
  void makeCurrent();
  bool isCurrent() const;

  void countError() { ++errors_; }

 private:
  friend class GpuConventionsOverride;
  RenderDevice();
  GpuInfo info_;
  long errors_ = 0;
  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
};

// Tests only: while it lives, info() reports these platform conventions in
// place of the device's own (GL itself is unchanged), so code that follows
// them can be checked for every platform on this one. Overrides nest.
class GpuConventionsOverride {
 public:
  GpuConventionsOverride(bool usesReversedZBuffer, bool uvStartsAtTop);
  ~GpuConventionsOverride();
  GpuConventionsOverride(const GpuConventionsOverride&) = delete;
  GpuConventionsOverride& operator=(const GpuConventionsOverride&) = delete;

 private:
  bool previousReversedZ_, previousUvStartsAtTop_;
};

// Shorthand for RenderDevice::get().info().
const GpuInfo& gpuInfo();

}  // namespace engine
