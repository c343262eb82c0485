#pragma once
// Multicast events of the UI toolkit (click, value changed...).
//
// Listeners are kept in the order they were added and identified by the id
// addListener returns, since std::function has no identity to compare.
// invoke() calls a snapshot, so listeners may add or remove listeners
// (their own included) while being called.
#include <functional>
#include <utility>
#include <vector>

namespace engine::ui {

template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;

  int addListener(Listener listener) {
    int id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
  }
  void removeListener(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
  }
  void removeAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }

  void invoke(Args... args) const {
    auto snapshot = listeners_;
    for (auto& [id, fn] : snapshot) {
      bool stillThere = false;
      for (auto& l : listeners_) stillThere = stillThere || l.first == id;
      if (stillThere && fn) fn(args...);
    }
  }

 private:
  std::vector<std::pair<int, Listener>> listeners_;
  int nextId_ = 1;
};

}  // namespace engine::ui
