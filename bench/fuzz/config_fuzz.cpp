// The launcher's readers of the three remote configuration files: every input is
// read as Config.json, as Res.json and as Quality.json.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/CDNMgr.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "quality/QualityMgr.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"

namespace {

struct Readers {
  Readers() {
    engine::Log::setConsoleEnabled(false);
    engine = std::make_unique<engine::Engine>();
    auto* host = engine::GameObject::create("Updater");
    cdn = host->addComponent<CDNMgr>();
    quality = host->addComponent<QualityMgr>();
  }
  std::unique_ptr<engine::Engine> engine;
  CDNMgr* cdn = nullptr;
  QualityMgr* quality = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Readers readers;
  const std::string text(reinterpret_cast<const char*>(data), size);
  GlobalUtil::ResetForTests();
  LogUtil::ResetForTests();
  LogUtil::mLogError = true;  // the error lines are part of what runs
  readers.cdn->ParseConfig(text);
  readers.cdn->ParseResConfig(text);
  readers.quality->LoadJson(text);
  return 0;
}
