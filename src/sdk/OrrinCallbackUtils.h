#pragma once
// The immediate channel: a platform-side "com.mossel.sdk.MessageUtils" object
// that holds our OrrinCallback proxy, and the one callback the proxy feeds.
//
// The callback may be replaced on the main thread while the platform side
// delivers on another, so it is swapped atomically as an immutable value.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "sdk/OrrinCallback.h"

class OrrinCallbackUtils {
 public:
  static constexpr const char* kMessageUtilsClass = "com.mossel.sdk.MessageUtils";
  static constexpr const char* kSetCallbackMethod = "SetOrrinCallback";

  using Callback = std::function<void(const std::string&)>;

  // The platform-side object: its class name once created.
  struct JavaObject {
    std::string className;
  };

  // Sets up the channel once. Throws engine::JavaException when the platform side lacks the class;
  // a failed set-up is tried again on the next call.
  static void Init();
  // Init(), then `callback` replaces any earlier one.
  static void Register(Callback callback);

  static std::shared_ptr<const Callback> currentCallback() { return onMessageCallback.load(); }
  static bool initialised() { return jo != nullptr; }

  static inline std::shared_ptr<JavaObject> jo;
  static inline std::shared_ptr<OrrinCallback> ucallback;
  static inline std::atomic<std::shared_ptr<const Callback>> onMessageCallback;
};
