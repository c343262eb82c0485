/*
 * Finds shared libraries in the search folder, opens them with the dynamic loader and runs their
 * optional load hook. load() keeps each library in a registry by name, while open() gives the
 * caller an owned one that closes on destruction. The registry's mutex guards both the folder
 * setting and the loaded map.
 */
#include "engine/platform/native_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "engine/core/log.h"

namespace engine {

namespace {

class Host : public NativeHost {
 public:
  void registerJavaStatic(const std::string& className, const std::string& method,
                          JavaBridge::StaticMethod fn) override {
    JavaBridge::registerStatic(className, method, std::move(fn));
  }
  void unregisterJavaClass(const std::string& className) override {
    JavaBridge::unregisterClass(className);
  }
};

struct Registry {
  std::mutex mutex;
  std::string folder;
  std::map<std::string, std::unique_ptr<NativeLibrary>> loaded;  // by name; never closed
};

Registry& registry() {
  static Registry* r = new Registry();  // native threads may outlive static destruction
  return *r;
}

std::string executableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

// dlerror clears its message when read, so it is fetched once into a variable.
std::string loaderError() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

}  // namespace

NativeLibrary::~NativeLibrary() {
  if (handle_) dlclose(handle_);
}

void NativeLibrary::setSearchFolder(std::string folder) {
  std::lock_guard lock(registry().mutex);
  registry().folder = std::move(folder);
}

std::string NativeLibrary::searchFolder() {
  {
    std::lock_guard lock(registry().mutex);
    if (!registry().folder.empty()) return registry().folder;
  }
  if (const char* env = std::getenv("KL_NATIVE_FOLDER"); env && *env) return env;
  // If the executable's path cannot be read, its folder is "." with an empty parent, and the
  // result is "native" relative to the working directory.
  return (std::filesystem::path(executableFolder()).parent_path() / "native").string();
}

std::string NativeLibrary::fileNameFor(const std::string& name) {
  return "lib" + name + ".so";
}

std::unique_ptr<NativeLibrary> NativeLibrary::open(const std::string& path) {
  // Discards an older error, so that a message read below belongs to this dlopen.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    throw NativeLibraryError("cannot load native library " + path + ": " + loaderError());
  // Owned before the hook runs: should the hook throw, the handle is closed again.
  std::unique_ptr<NativeLibrary> lib(new NativeLibrary(handle, path));
  using OnLoad = void (*)(NativeHost*);
  if (auto onLoad = reinterpret_cast<OnLoad>(lib->findSymbol("EngineNativeOnLoad"))) {
    // Static, so a library may keep the host pointer after its hook returns.
    static Host host;
    onLoad(&host);
  }
  return lib;
}

NativeLibrary& NativeLibrary::load(const std::string& name) {
  // Built before locking, since searchFolder takes the same mutex.
  std::string path = (std::filesystem::path(searchFolder()) / fileNameFor(name)).string();
  std::lock_guard lock(registry().mutex);
  auto it = registry().loaded.find(name);
  if (it != registry().loaded.end()) return *it->second;
  // The registry is never destroyed, so the library stays mapped for the life of the process.
  auto& slot = registry().loaded[name];
  try {
    // Runs with the registry locked, so two threads cannot open the same name twice. A load hook
    // must not call load, isLoaded or the search folder functions on its thread, or it would wait
    // for itself.
    slot = open(path);
  } catch (...) {
    // Removes the empty slot, which would otherwise count as loaded and be dereferenced on the
    // next call.
    registry().loaded.erase(name);
    throw;
  }
  return *slot;
}

bool NativeLibrary::isLoaded(const std::string& name) {
  std::lock_guard lock(registry().mutex);
  return registry().loaded.count(name) > 0;
}

int NativeLibrary::preloadAll() {
  std::error_code ec;
  std::filesystem::directory_iterator it(searchFolder(), ec), end;
  if (ec) {
    Log::warning("no native library folder " + searchFolder());
    return 0;
  }
  int count = 0;
  for (; it != end; it.increment(ec)) {
    std::string file = it->path().filename().string();
    // For "libfoo.so", 9 characters long, the name is substr(3, 3), "foo". The length test turns
    // away "lib.so", which has no name between prefix and suffix.
    if (file.size() <= 6 || file.rfind("lib", 0) != 0 || !file.ends_with(".so")) continue;
    try {
      // A library that was loaded earlier is returned from the registry and counted too.
      Log::info("loaded native library " + load(file.substr(3, file.size() - 6)).path());
      ++count;
    } catch (const NativeLibraryError& e) {
      Log::error(e.what());
    }
  }
  return count;
}

void* NativeLibrary::symbol(const std::string& name) const {
  dlerror();
  void* p = handle_ ? dlsym(handle_, name.c_str()) : nullptr;
  if (!p)
    throw NativeLibraryError("entry point " + name + " not found in " + path_ + ": " +
                             loaderError());
  return p;
}

void* NativeLibrary::findSymbol(const std::string& name) const noexcept {
  return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

}  // namespace engine
