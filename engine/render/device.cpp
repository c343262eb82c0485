/*
 * Opens a display without a window, creates an OpenGL 4.5 core debug context on it and keeps both
 * in one process-wide object. RenderDevice::get() builds that object on first use, and the
 * constructor makes the context current before its first GL call. Driver messages and glGetError
 * results feed the same error counter. GpuConventionsOverride rewrites two flags in the shared
 * GpuInfo, so whoever reads gpuInfo() sees them.
 */
#include "engine/render/device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <memory>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/render/gl.h"

namespace engine {

namespace {

// Stays null when the constructor throws, so created() remains false and the next get() tries
// again.
RenderDevice* g_device = nullptr;

const char* kNoDriver =
    "no OpenGL 4.5 driver: install the packages libegl-mesa0 and libgl1-mesa-dri "
    "(and libegl1, libopengl0)";

void APIENTRY onDebugMessage(GLenum source, GLenum type, GLuint /*id*/, GLenum severity,
                             GLsizei length, const GLchar* message, const void* user) {
  // Shader compile failures are reported, with their file and line, by the shader code.
  if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
  std::string text = "[gl] " + std::string(message, length > 0 ? length : 0);
  if (type == GL_DEBUG_TYPE_ERROR) {
    // `user` is the device given to glDebugMessageCallback. Calling get() here instead would build
    // a second device if a message came during the constructor, while g_device is still null.
    static_cast<RenderDevice*>(const_cast<void*>(user))->countError();
    Log::error(text);
  } else if (severity == GL_DEBUG_SEVERITY_HIGH || severity == GL_DEBUG_SEVERITY_MEDIUM) {
    Log::warning(text);
  }
}

// Returns a display that is already initialised, or EGL_NO_DISPLAY. Of the GPU devices, at most
// eight are tried and the first that initialises wins.
EGLDisplay openDisplay() {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  EGLint major = 0, minor = 0;
  EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
  auto queryDevices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  if (!queryDevices) return EGL_NO_DISPLAY;
  EGLDeviceEXT devices[8];
  EGLint count = 0;
  if (!queryDevices(8, devices, &count)) return EGL_NO_DISPLAY;
  for (EGLint i = 0; i < count; ++i) {
    d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
  }
  return EGL_NO_DISPLAY;
}

}  // namespace

RenderDevice::RenderDevice() {
  EGLDisplay display = openDisplay();
  // The API must be bound before the context is created, since EGL's default is OpenGL ES.
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) throw std::runtime_error(kNoDriver);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               4,
                               EGL_CONTEXT_MINOR_VERSION,
                               5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_DEBUG,
                               EGL_TRUE,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    throw std::runtime_error(kNoDriver);
  display_ = display;
  context_ = context;
  glEnable(GL_DEBUG_OUTPUT);
  // Makes the callback run inside the GL call that caused the message, on the same thread, so the
  // plain counter needs no lock.
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(onDebugMessage, this);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info_.maxTextureSize);
  glGetIntegerv(GL_MAX_SAMPLES, &info_.maxSamples);
  info_.renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  info_.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // Cube maps and sampling of the last row stay seamless; sRGB is never applied.
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  Log::info("[render] " + info_.renderer + ", OpenGL " + info_.version);
}

// Overrides must end in reverse order. With a device at false, an outer override to true and an
// inner one to false, the inner restores true and the outer then restores false.
GpuConventionsOverride::GpuConventionsOverride(bool usesReversedZBuffer, bool uvStartsAtTop) {
  GpuInfo& info = RenderDevice::get().info_;
  previousReversedZ_ = info.usesReversedZBuffer;
  previousUvStartsAtTop_ = info.uvStartsAtTop;
  info.usesReversedZBuffer = usesReversedZBuffer;
  info.uvStartsAtTop = uvStartsAtTop;
}

GpuConventionsOverride::~GpuConventionsOverride() {
  GpuInfo& info = RenderDevice::get().info_;
  info.usesReversedZBuffer = previousReversedZ_;
  info.uvStartsAtTop = previousUvStartsAtTop_;
}

RenderDevice& RenderDevice::get() {
  // Never deleted: see the header on why the display outlives every engine.
  if (!g_device) g_device = new RenderDevice();
  return *g_device;
}

bool RenderDevice::created() {
  return g_device != nullptr;
}

bool RenderDevice::checkErrors(const char* where) {
  bool clean = true;
  // GL can hold several error flags and each call returns and clears one, hence the loop. An error
  // that debug output has already counted can be counted again here.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    ++errors_;
    clean = false;
    Log::error("[gl] error " + std::to_string(e) + " at " + where);
  }
  return clean;
}

void RenderDevice::finish() {
  glFinish();
}

bool RenderDevice::isCurrent() const {
  return eglGetCurrentContext() == context_;
}

void RenderDevice::makeCurrent() {
  if (isCurrent()) return;
  // A failure is only logged; isCurrent() tells the caller whether the switch worked.
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
    Log::error("[render] the device's context could not be made current again");
}

const GpuInfo& gpuInfo() {
  return RenderDevice::get().info();
}

}  // namespace engine
