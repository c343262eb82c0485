#pragma once
// Shared set-up of the SDK tests: the real stand-in library loaded from the
// build's native folder, its control entry points, and a fresh engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/messaging.h"
#include "engine/platform/native_library.h"
#include "sdk/MosselSDKEngine.h"
#include "support/sdk_stand_in.h"

namespace sdktest {

using StandIn = SdkStandIn;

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
