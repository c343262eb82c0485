#pragma once
// Native libraries loaded at run time (the platform's dynamic loader).
//
// A library is named without prefix or suffix ("MosselSDKProtocol"); on this
// platform its file is "lib" + name + ".so" in the search folder. The search
// folder is, in this order: the one set with setSearchFolder, the environment
// variable KL_NATIVE_FOLDER, or the folder "native" beside the executable's
// folder (build/player/player and build/tests/test_x both find build/native).
//
// `load` opens a library once per process and keeps it open for good: native
// code may run threads and hand out pointers that must stay valid. Failures
// throw NativeLibraryError with the loader's text; a failed load is tried
// again on the next call.
//
// A library may export
//   extern "C" void EngineNativeOnLoad(engine::NativeHost* host);
// which is called once, right after the library is opened, as a phone hands
// its Java VM to a library it loads. Through the host it installs its
// platform-side classes into the Java bridge stand-in. The host is reached
// through its vtable only, so the library needs no link-time symbol of the
// executable. Plain C entry points of the engine (EngineSendMessage) are
// exported by the player and test executables and found with dlsym.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/java_bridge.h"

namespace engine {

class NativeLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NativeHost {
 public:
  virtual ~NativeHost() = default;
  virtual void registerJavaStatic(const std::string& className, const std::string& method,
                                  JavaBridge::StaticMethod fn) = 0;
  virtual void unregisterJavaClass(const std::string& className) = 0;
};

class NativeLibrary {
 public:
  ~NativeLibrary();
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  // An empty folder restores the default.
  static void setSearchFolder(std::string folder);
  static std::string searchFolder();
  static std::string fileNameFor(const std::string& name);

  // The library `name` from the search folder, opened on first use and kept open.
  static NativeLibrary& load(const std::string& name);
  static bool isLoaded(const std::string& name);
  // Loads every "lib*.so" of the search folder (the app's native plugins, present from the start).
  // Failures are logged as errors; returns the number loaded.
  static int preloadAll();

  // Opens one file. The returned library closes it when destroyed.
  static std::unique_ptr<NativeLibrary> open(const std::string& path);

  // Address of an exported symbol; throws NativeLibraryError when it is missing.
  void* symbol(const std::string& name) const;
  // The same, null when missing.
  void* findSymbol(const std::string& name) const noexcept;
  const std::string& path() const { return path_; }

 private:
  NativeLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  void* handle_;
  std::string path_;
};

}  // namespace engine
