#pragma once
// The control functions of the desktop SDK stand-in library, looked up once in
// the library the bridge loads (build/native/libMosselSDKProtocol.so).
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/platform/native_library.h"

struct SdkStandIn {
  int (*configure)(const char*, const char*);
  void (*reset)();
  std::int32_t (*callCount)();
  const char* (*call)(std::int32_t);
  void (*postListener)(const char*);
  void (*postImmediate)(const char*);
  std::int32_t (*waitIdle)(std::int32_t);

  static SdkStandIn& get() {
    static SdkStandIn s = [] {
      engine::NativeLibrary::setSearchFolder(KL_BINARY_DIR "/native");
      auto& lib = engine::NativeLibrary::load("MosselSDKProtocol");
      SdkStandIn s{};
      auto find = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.symbol(name));
      };
      find(s.configure, "MosselSDKStandIn_Configure");
      find(s.reset, "MosselSDKStandIn_Reset");
      find(s.callCount, "MosselSDKStandIn_CallCount");
      find(s.call, "MosselSDKStandIn_Call");
      find(s.postListener, "MosselSDKStandIn_PostListener");
      find(s.postImmediate, "MosselSDKStandIn_PostImmediate");
      find(s.waitIdle, "MosselSDKStandIn_WaitIdle");
      return s;
    }();
    return s;
  }

  // Recorded calls, in order; with a prefix only those whose line starts with it.
  std::vector<std::string> calls(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < callCount(); ++i)
      if (std::string c = call(i); c.starts_with(prefix)) out.push_back(c);
    return out;
  }
  std::string lastCall() const {
    std::int32_t n = callCount();
    return n ? call(n - 1) : "";
  }
};
