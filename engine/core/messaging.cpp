/*
 * Delivers texts to component handlers found by object and method name, either at once or through
 * one queue shared by the whole process. Posting only appends under the mutex; deliverQueued later
 * empties the queue and sends each message through the same lookup and delivery as a direct call.
 */
#include "engine/core/messaging.h"

#include <deque>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

namespace {

std::mutex& queueMutex() {
  static std::mutex m;
  return m;
}

std::deque<QueuedMessage>& queue() {
  static std::deque<QueuedMessage> q;
  return q;
}

}  // namespace

bool Messaging::sendNow(const std::string& object, const std::string& method,
                        const std::string& text) {
  bool received = sendTo(GameObject::find(object), method, text);
  if (!received) Log::warning("SendMessage: no receiver for " + object + "." + method);
  return received;
}

bool Messaging::sendTo(GameObject* go, const std::string& method, const std::string& text) {
  if (!go) return false;
  // Copied because a handler may destroy the object, and the error lines still need its name.
  const std::string object = go->name();
  bool received = false;
  Ref<GameObject> keep(go);
  // The size is read again each round, since handlers may change the component list, and `keep`
  // ends the loop once the object is destroyed.
  for (size_t i = 0; keep && i < go->components().size(); ++i) {
    Component* c = go->components()[i].get();
    if (!c->alive()) continue;
    const Component::MessageHandler* h = c->messageHandler(method);
    if (!h) continue;
    received = true;
    Component::MessageHandler handler = *h;  // the handler may unregister itself
    try {
      handler(text);
    } catch (const std::exception& e) {
      Log::error("Exception in message " + object + "." + method + ": " + e.what());
    } catch (...) {
      Log::error("Exception in message " + object + "." + method);
    }
  }
  return received;
}

void Messaging::post(std::string object, std::string method, std::string text) {
  std::lock_guard lock(queueMutex());
  queue().push_back({std::move(object), std::move(method), std::move(text)});
}

void Messaging::deliverQueued() {
  std::deque<QueuedMessage> batch;
  {
    std::lock_guard lock(queueMutex());
    // Taking the whole batch lets handlers run without the lock, so they can post; such messages
    // wait for the next call.
    batch.swap(queue());
  }
  for (auto& m : batch) sendNow(m.object, m.method, m.text);
}

size_t Messaging::pendingCount() {
  std::lock_guard lock(queueMutex());
  return queue().size();
}

}  // namespace engine

extern "C" void EngineSendMessage(const char* object, const char* method, const char* message) {
  engine::Messaging::post(object ? object : "", method ? method : "", message ? message : "");
}
