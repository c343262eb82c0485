/*
 * Forwards a by-name platform call to the registered callback.
 */
#include "sdk/OrrinCallback.h"

#include "sdk/OrrinCallbackUtils.h"

void OrrinCallback::SendMessageToOrrin(const std::string& msg) {
  // The local shared_ptr keeps the callback alive if Register replaces it meanwhile.
  if (auto callback = OrrinCallbackUtils::currentCallback()) (*callback)(msg);
}

engine::JavaValue OrrinCallback::invoke(const std::string& method, const engine::JavaArgs& args) {
  if (method == "SendMessageToOrrin") {
    std::string msg;
    // A missing or non-string argument is delivered as "".
    if (!args.empty())
      if (auto* s = std::get_if<std::string>(&args[0])) msg = *s;
    SendMessageToOrrin(msg);
  }
  return {};
}
