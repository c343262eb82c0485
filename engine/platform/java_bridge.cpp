/*
 * Keeps a process-wide, two-level map from class name to method name to function, with one mutex
 * around each access. Calls look the function up under the lock but run it outside.
 */
#include "engine/platform/java_bridge.h"

#include <map>
#include <mutex>

namespace engine {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, JavaBridge::StaticMethod>> classes;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void JavaBridge::registerStatic(const std::string& className, const std::string& method,
                                StaticMethod fn) {
  std::lock_guard lock(registry().mutex);
  // Creates the class entry on first use, so hasClass turns true with its first method.
  registry().classes[className][method] = std::move(fn);
}

void JavaBridge::unregisterClass(const std::string& className) {
  std::lock_guard lock(registry().mutex);
  registry().classes.erase(className);
}

bool JavaBridge::hasClass(const std::string& className) {
  std::lock_guard lock(registry().mutex);
  return registry().classes.count(className) > 0;
}

JavaValue JavaBridge::callStatic(const std::string& className, const std::string& method,
                                 const JavaArgs& args) {
  // The copy lets the lock go before the call: the method may then use the bridge itself, which
  // would deadlock on this non-recursive mutex, and may be replaced or unregistered while it runs.
  StaticMethod fn;
  {
    std::lock_guard lock(registry().mutex);
    auto c = registry().classes.find(className);
    if (c == registry().classes.end())
      throw JavaException("java.lang.ClassNotFoundException: " + className);
    auto m = c->second.find(method);
    if (m == c->second.end())
      throw JavaException("java.lang.NoSuchMethodError: " + className + "." + method);
    fn = m->second;
  }
  return fn(args);
}

}  // namespace engine
