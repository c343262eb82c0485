#pragma once
// Shared set-up of the SDK tests: the real stand-in library loaded from the
// build's native folder, its control entry points, and a fresh engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/messaging.h"
#include "engine/native_library.h"
#include "sdk/MosselSDKEngine.h"

namespace sdktest {

// The stand-in's control functions, looked up in the loaded library.
struct StandIn {
  int (*configure)(const char*, const char*);
  void (*reset)();
  std::int32_t (*callCount)();
  const char* (*call)(std::int32_t);
  void (*postListener)(const char*);
  void (*postImmediate)(const char*);
  std::int32_t (*waitIdle)(std::int32_t);

  static StandIn& get() {
    static StandIn s = [] {
      engine::NativeLibrary::setSearchFolder(KL_BINARY_DIR "/native");
      auto& lib = engine::NativeLibrary::load("MosselSDKProtocol");
      StandIn s{};
      s.configure =
          reinterpret_cast<decltype(s.configure)>(lib.symbol("MosselSDKStandIn_Configure"));
      s.reset = reinterpret_cast<decltype(s.reset)>(lib.symbol("MosselSDKStandIn_Reset"));
      s.callCount =
          reinterpret_cast<decltype(s.callCount)>(lib.symbol("MosselSDKStandIn_CallCount"));
      s.call = reinterpret_cast<decltype(s.call)>(lib.symbol("MosselSDKStandIn_Call"));
      s.postListener =
          reinterpret_cast<decltype(s.postListener)>(lib.symbol("MosselSDKStandIn_PostListener"));
      s.postImmediate =
          reinterpret_cast<decltype(s.postImmediate)>(lib.symbol("MosselSDKStandIn_PostImmediate"));
      s.waitIdle = reinterpret_cast<decltype(s.waitIdle)>(lib.symbol("MosselSDKStandIn_WaitIdle"));
      return s;
    }();
    return s;
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < callCount(); ++i) out.push_back(call(i));
    return out;
  }
  std::string lastCall() const {
    std::int32_t n = callCount();
    return n ? call(n - 1) : "";
  }
};

// Removes its handler when it ends, so tests leave the static hub as they found it.
template <class Event>
class Subscription {
 public:
  template <class Handler>
  Subscription(Event& event, Handler handler) : event_(event), token_(event.add(handler)) {}
  ~Subscription() { event_.remove(token_); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  Event& event_;
  typename Event::Token token_;
};

template <class Event, class Handler>
Subscription(Event&, Handler) -> Subscription<Event>;

class SdkTest : public testing::Test {
 protected:
  SdkTest() : sdk(StandIn::get()) {
    sdk.waitIdle(10000);
    sdk.reset();
    sdk.configure("delayMs", "1");
    engine::Messaging::deliverQueued();  // drops what an earlier test left behind
  }
  ~SdkTest() override { sdk.waitIdle(10000); }

  // Waits until the library has sent all it queued, then runs the frame that delivers it.
  void deliver() {
    ASSERT_EQ(sdk.waitIdle(10000), 1);
    e.runFrame();
  }

  StandIn& sdk;
  engine::Engine e;
};

}  // namespace sdktest
