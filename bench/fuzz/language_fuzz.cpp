// The start-up language tables: each input is the packaged language table, from which
// the language is chosen as at launch, and that language's string table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "engine/core/log.h"
#include "base/GlobalUtil.h"
#include "startup/InitLan.h"

namespace {

// A plain write: the engine's durable one waits for the disk, far too slow to run per input.
void writeFile(const std::string& path, const void* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

struct Packaged {
  Packaged() : folder("/tmp/language_fuzz." + std::to_string(getpid())) {
    engine::Log::setConsoleEnabled(false);
    engine = std::make_unique<engine::Engine>();
    engine->application().setStreamingAssetsPath(folder);
    for (const char* code : {"zh", "en", "tw"})
      engine::Files::createFolders(folder + "/config/" + code);
  }
  ~Packaged() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  std::unique_ptr<engine::Engine> engine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Packaged packaged;
  const std::string& folder = packaged.folder;
  writeFile(folder + "/config/lan_config", data, size);

  GlobalUtil::ResetForTests();
  std::string error;
  auto listed = InitLan::ReadLanConfig(error);
  std::vector<std::string> codes = listed ? *listed : std::vector<std::string>{};
  const std::string chosen = InitLan::ChooseLanguage(codes.empty() ? "" : codes.front(), codes);
  InitLan::MapLanguage(chosen);
  // The same bytes are the chosen language's string table (other codes find none).
  if (chosen == "zh" || chosen == "en" || chosen == "tw")
    writeFile(folder + "/config/" + chosen + "/init_string", data, size);
  InitLan::LoadInitStrings(chosen);
  GlobalUtil::GetInitString("UI_Res_Title");
  return 0;
}
