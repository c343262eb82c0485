#pragma once
// The send-message facility: a text delivered to a named method of a named
// scene object on the main thread.
//
// Components register receivable methods with Component::registerMessage.
// Delivery finds the first active object with that name (GameObject::find)
// and calls the method on each of its components that registered it, in
// component order (disabled components receive messages too). No receiver is a warning line. A
// handler that throws is logged as an error; delivery goes on with the next message.
// `sendTo` is the same delivery to a given object, without the name lookup.
//
// `EngineSendMessage` may be called from any thread, by native libraries too:
// messages are queued and delivered in the order they were posted, in the
// message phase at the start of the next frame (engine/core/engine.h).
#include <mutex>
#include <string>
#include <vector>

namespace engine {

class GameObject;

struct QueuedMessage {
  std::string object, method, text;
};

class Messaging {
 public:
  // Delivers at once, on the calling (main) thread. False if nobody received it.
  static bool sendNow(const std::string& object, const std::string& method,
                      const std::string& text);
  // Delivers at once to the components of `object` (which may be inactive).
  // False if nobody received it; the caller decides what to log.
  static bool sendTo(GameObject* object, const std::string& method, const std::string& text);
  // Queues for the next message phase; thread-safe.
  static void post(std::string object, std::string method, std::string text);
  // Delivers everything queued so far (called by the frame loop).
  static void deliverQueued();
  static size_t pendingCount();
};

}  // namespace engine

extern "C" {
// Thread-safe; strings are copied before the call returns. Null strings count as empty.
void EngineSendMessage(const char* object, const char* method, const char* message);
}
