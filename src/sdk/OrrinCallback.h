#pragma once
// The proxy the platform side calls for immediate messages: it implements the
// Java interface "com.mossel.sdk.OrrinCallbackInterface" and is invoked on
// whatever thread the platform side uses.
#include <string>

#include "engine/platform/java_bridge.h"

class OrrinCallback : public engine::JavaProxy {
 public:
  static constexpr const char* kInterface = "com.mossel.sdk.OrrinCallbackInterface";

  OrrinCallback() : engine::JavaProxy(kInterface) {}

  // Hands `msg` to the registered callback; nothing happens without one.
  void SendMessageToOrrin(const std::string& msg);

  engine::JavaValue invoke(const std::string& method, const engine::JavaArgs& args) override;
};
