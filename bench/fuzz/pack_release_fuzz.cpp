// An incremental pack released by ZipUpdater into a sandbox: nothing outside the local
// resource root changes, a damaged pack (2008) or a refused one (repair) leaves the installed
// files as they were, and a release always ends.
#include <cstdint>
#include <string>

#include "packs/ZipUpdater.h"
#include "release_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::ReleaseSandbox box;
  box.reset();
  const auto root = box.root();
  fuzzing::WriteAll(root / "TempZabFile/Qel_TempZipAB7.zab",
                    std::string(reinterpret_cast<const char*>(data), size));
  fuzzing::WriteAll(root / "zipversion.dis", "5|0|0");
  const fuzzing::Tree before = box.installed({"zipversion.dis", "TempZabFile"});

  auto* go = engine::GameObject::create("Updater");
  auto* u = go->addComponent<ZipUpdater>();
  u->m_ServerVersion = 7;
  std::string event;
  u->EndUpdateEvent = [&] { event = "end"; };
  u->WriteErrorEvent = [&](int32_t c) { event = "write:" + std::to_string(c); };
  u->UpdateErrorEvent = [&](int32_t c) { event = "update:" + std::to_string(c); };
  u->FixErrorEvent = [&] { event = "fix"; };
  u->ZipResCompleteCallback();
  box.runUntil([&] { return !event.empty(); }, 100 + long(size) / 6);
  engine::destroyImmediate(go);

  box.checkOutside();
  if (event.empty()) fuzzing::Fail("the release did not end");
  if (event == "write:2008" || event == "fix") {
    if (box.installed({"zipversion.dis", "TempZabFile"}) != before)
      fuzzing::Fail(event + " after files were written");
    if (fuzzing::ReadAll(root / "zipversion.dis") != "5|0|0") fuzzing::Fail("version changed");
  } else if (event == "end") {
    if (fuzzing::ReadAll(root / "zipversion.dis") != "7|0|0") fuzzing::Fail("version not written");
  } else {
    fuzzing::Fail("unexpected event " + event);
  }
  return 0;
}
