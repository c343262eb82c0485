#pragma once
// Stand-in of the bridge to the platform's Java classes.
//
// The platform (the desktop player, or a test) registers static methods by
// class name and method name; system code calls them by those names. A call
// to a class or method nobody registered throws JavaException, as a missing
// Java class does on a phone. A proxy is a C++ object that implements a named
// Java interface: the platform side holds it and invokes its methods by name,
// from whatever thread it likes.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace engine {

class JavaProxy;

using JavaValue = std::variant<std::monostate, bool, int, long long, float, double, std::string,
                               std::shared_ptr<JavaProxy>>;
using JavaArgs = std::vector<JavaValue>;

class JavaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JavaProxy {
 public:
  explicit JavaProxy(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}
  virtual ~JavaProxy() = default;
  const std::string& interfaceName() const { return interfaceName_; }
  // Called by the platform side. Unknown methods answer an empty value.
  virtual JavaValue invoke(const std::string& method, const JavaArgs& args) = 0;

 private:
  std::string interfaceName_;
};

class JavaBridge {
 public:
  using StaticMethod = std::function<JavaValue(const JavaArgs&)>;

  // Thread-safe. Registering the same name again replaces the method.
  static void registerStatic(const std::string& className, const std::string& method,
                             StaticMethod fn);
  static void unregisterClass(const std::string& className);
  static bool hasClass(const std::string& className);
  // Throws JavaException when the class or method is not registered; exceptions of the method pass
  // through.
  static JavaValue callStatic(const std::string& className, const std::string& method,
                              const JavaArgs& args = {});

  template <class T>
  static T callStaticAs(const std::string& className, const std::string& method,
                        const JavaArgs& args = {}) {
    JavaValue v = callStatic(className, method, args);
    if (auto* p = std::get_if<T>(&v)) return *p;
    return T{};
  }
};

}  // namespace engine
