#pragma once
// The enabled components of one kind (cameras, renderers, lights, volumes),
// in the order they were enabled. A component adds itself in onEnable and
// removes itself in onDisable and its destructor.
#include <algorithm>
#include <vector>

namespace engine {

template <class T>
class EnabledSet {
 public:
  static const std::vector<T*>& all() { return items(); }
  static void add(T* c) {
    auto& list = items();
    if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  }
  static void remove(T* c) { std::erase(items(), c); }

 private:
  static std::vector<T*>& items() {
    static std::vector<T*> list;
    return list;
  }
};

}  // namespace engine
