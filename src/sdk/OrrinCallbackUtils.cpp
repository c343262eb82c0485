#include "sdk/OrrinCallbackUtils.h"

#include "engine/platform/java_bridge.h"

void OrrinCallbackUtils::Init() {
  if (jo) return;
  // Constructing a platform object needs its class to be present, as on a phone.
  if (!engine::JavaBridge::hasClass(kMessageUtilsClass))
    throw engine::JavaException(std::string("java.lang.ClassNotFoundException: ") +
                                kMessageUtilsClass);
  auto object = std::make_shared<JavaObject>(JavaObject{kMessageUtilsClass});
  auto proxy = ucallback ? ucallback : std::make_shared<OrrinCallback>();
  engine::JavaBridge::callStatic(kMessageUtilsClass, kSetCallbackMethod,
                                 {std::shared_ptr<engine::JavaProxy>(proxy)});
  // Recorded only once the platform side holds the proxy, so a failed set-up is not taken as done.
  ucallback = proxy;
  jo = object;
}

void OrrinCallbackUtils::Register(Callback callback) {
  Init();
  onMessageCallback.store(std::make_shared<const Callback>(std::move(callback)));
}
