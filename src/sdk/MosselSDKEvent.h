#pragma once
// A multicast event whose handlers may be added and removed from any thread.
//
// The handler list is immutable: adding or removing builds a new list and
// swaps it in with compare-and-swap, retrying when another thread won the
// race. Raising calls the list as it stood when the event was raised, in
// subscription order; a handler that throws stops the rest and the error
// reaches the caller of raise.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

template <class Handler>
class MosselSDKEvent {
 public:
  // Identifies one subscription, for removal.
  using Token = std::uint64_t;

  Token add(Handler handler) {
    Token token = nextToken_.fetch_add(1) + 1;
    update([&](List& list) { list.push_back({token, handler}); });
    return token;
  }
  // False when the token is not subscribed (any more).
  bool remove(Token token) {
    bool found = false;
    update([&](List& list) {
      found = false;
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->token == token) {
          list.erase(it);
          found = true;
          break;
        }
    });
    return found;
  }
  bool empty() const {
    auto list = list_.load();
    return !list || list->empty();
  }
  size_t size() const {
    auto list = list_.load();
    return list ? list->size() : 0;
  }
  template <class... Args>
  void raise(Args&&... args) const {
    auto list = list_.load();
    if (!list) return;
    for (const auto& entry : *list) entry.handler(args...);
  }

 private:
  struct Entry {
    Token token;
    Handler handler;
  };
  using List = std::vector<Entry>;

  template <class Change>
  void update(Change change) {
    std::shared_ptr<const List> current = list_.load();
    for (;;) {
      auto next = current ? std::make_shared<List>(*current) : std::make_shared<List>();
      change(*next);
      std::shared_ptr<const List> replacement = std::move(next);
      if (list_.compare_exchange_weak(current, replacement)) return;
    }
  }

  std::atomic<std::shared_ptr<const List>> list_;
  std::atomic<Token> nextToken_{0};
};
