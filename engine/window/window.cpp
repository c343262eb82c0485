/*
 * Shows rendered frames in a GLFW window and gathers its left-button presses as points in frame
 * pixels. A successful open, each show of a non-empty frame and the destructor make the window's
 * GL context current, work in it, detach it and hand the thread back to the render device. The
 * mouse callback queues events in Impl while poll runs GLFW's event handling, and poll then gives
 * the queue away. One flag for the process keeps a second window from opening.
 */
#include "engine/window/window.h"

#include <cstdlib>

#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/frame_presenter.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace engine {

namespace {

// Set only when open has fully succeeded and cleared last in the destructor. Two windows must not
// overlap, because the destructor's glfwTerminate shuts GLFW down for the whole process.
bool g_windowOpen = false;
std::string g_lastError;  // the window system's last complaint, for the caller's message

void onGlfwError(int /*code*/, const char* description) {
  // Copied, since GLFW keeps the description valid only until the callback returns.
  g_lastError = description ? description : "unknown error";
}

// GLFW leaves no context (or its own) current after most calls; the engine's goes back.
void restoreDeviceContext() {
  if (RenderDevice::created()) RenderDevice::get().makeCurrent();
}

}  // namespace

struct Window::Impl {
  GLFWwindow* window = nullptr;
  int frameWidth = 0, frameHeight = 0;
  FramePresenter presenter;  // in the window's context
  std::vector<PointerButtonEvent> events;

  Vector2 frameCursor() const {
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    int w = 1, h = 1;
    glfwGetWindowSize(window, &w, &h);
    // A window reported as 0 wide or high counts as 1, so the divisions below stay defined.
    w = w > 0 ? w : 1, h = h > 0 ? h : 1;
    // The last frame shown sets the scale: the screen may change size while the window is open.
    int fw = presenter.frameWidth() > 0 ? presenter.frameWidth() : frameWidth;
    int fh = presenter.frameHeight() > 0 ? presenter.frameHeight() : frameHeight;
    // GLFW counts y down from the top, hence the flip. With a 960x540 window and a 1920x1080
    // frame, the cursor at (240, 135) gives x = 240 / 960 * 1920 = 480 and y = (1 - 0.25) * 1080 =
    // 810.
    return {static_cast<float>(x / w * fw), static_cast<float>((1.0 - y / h) * fh)};
  }
};

std::unique_ptr<Window> Window::open(const std::string& title, int frameWidth, int frameHeight,
                                     std::string& error) {
  if (g_windowOpen) {
    error = "a window is open already";
    return nullptr;
  }
  if (frameWidth < 1 || frameHeight < 1) {
    error = "the frame size must be positive";
    return nullptr;
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    error = "no display: DISPLAY is not set";
    return nullptr;
  }
  glfwSetErrorCallback(onGlfwError);
  g_lastError.clear();
  if (!glfwInit()) {
    error = "no display: " + g_lastError;
    return nullptr;
  }
  int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
    glfwGetMonitorWorkarea(monitor, &areaX, &areaY, &areaW, &areaH);
  // A 1920x1080 frame on a 1366x728 work area is halved once, to 960x540. Without a known work
  // area the frame's size stays.
  int w = frameWidth, h = frameHeight;
  while (areaW > 0 && areaH > 0 && (w > areaW || h > areaH) && w > 1 && h > 1) w /= 2, h /= 2;

  glfwDefaultWindowHints();
  // EGL on the window system's display: the same client library as the render device, so
  // switching between the two contexts on one thread is plain eglMakeCurrent.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(w, h, title.c_str(), nullptr, nullptr);
  if (!window) {
    error = "cannot open a window: " + g_lastError;
    // Undoes the successful glfwInit; g_windowOpen is still false, so a later open can try again.
    glfwTerminate();
    restoreDeviceContext();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->window = window;
  impl->frameWidth = frameWidth;
  impl->frameHeight = frameHeight;
  // The callback finds Impl through this raw pointer. It stays valid when impl moves into the
  // Window, as only the owning pointer moves, not the object.
  glfwSetWindowUserPointer(window, impl.get());
  glfwSetMouseButtonCallback(window, [](GLFWwindow* win, int button, int action, int /*mods*/) {
    if (button != GLFW_MOUSE_BUTTON_LEFT || (action != GLFW_PRESS && action != GLFW_RELEASE))
      return;
    auto* self = static_cast<Impl*>(glfwGetWindowUserPointer(win));
    self->events.push_back({action == GLFW_PRESS, self->frameCursor()});
  });
  glfwMakeContextCurrent(window);
  // Acts on the current context, so it has to follow glfwMakeContextCurrent.
  glfwSwapInterval(0);  // the engine holds its own frame rate
  impl->presenter.create();
  glfwMakeContextCurrent(nullptr);
  restoreDeviceContext();
  g_windowOpen = true;
  Log::info("[window] opened " + std::to_string(w) + "x" + std::to_string(h) + " for frames of " +
            std::to_string(frameWidth) + "x" + std::to_string(frameHeight));
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  // The presenter's GL objects belong to this context, so it must be current for their release,
  // and the release must come before the window is destroyed.
  glfwMakeContextCurrent(impl_->window);
  impl_->presenter.release();
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(impl_->window);
  glfwTerminate();
  restoreDeviceContext();
  g_windowOpen = false;
}

void Window::show(const Bitmap& frame) {
  if (frame.empty()) return;
  Impl& s = *impl_;
  glfwMakeContextCurrent(s.window);
  int fw = 0, fh = 0;
  // Asked for on each call, so a resize takes effect with the next frame; the framebuffer's pixels
  // can differ from the window's screen coordinates.
  glfwGetFramebufferSize(s.window, &fw, &fh);
  s.presenter.show(frame, fw, fh);
  glfwSwapBuffers(s.window);
  glfwMakeContextCurrent(nullptr);
  restoreDeviceContext();
}

std::vector<PointerButtonEvent> Window::poll() {
  glfwPollEvents();
  std::vector<PointerButtonEvent> out;
  // The swap leaves the stored queue empty, so an event is returned once.
  out.swap(impl_->events);
  return out;
}

bool Window::closeRequested() const {
  return glfwWindowShouldClose(impl_->window);
}

int Window::width() const {
  int w = 0, h = 0;
  glfwGetWindowSize(impl_->window, &w, &h);
  return w;
}

int Window::height() const {
  int w = 0, h = 0;
  glfwGetWindowSize(impl_->window, &w, &h);
  return h;
}

}  // namespace engine
