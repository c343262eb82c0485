// A base pack released by FirstZipUpdater from two chunk files, with a hostile saved place.
// Input: saved offset, saved count, announced record count (int32 each, little-endian), a
// 16-bit chunk split point, then the pack. Nothing outside the local resource root changes;
// a damaged pack (a failed download, 2001) or a refused one (repair) writes nothing; a
// release that ends has released exactly the announced number of records.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/application.h"
#include "packs/FirstZipUpdater.h"
#include "release_sandbox.h"

namespace {

int32_t Int32At(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  int32_t out;
  std::memcpy(&out, &v, 4);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::ReleaseSandbox box;
  uint8_t head[14] = {};
  std::memcpy(head, data, std::min<size_t>(size, sizeof head));
  const std::string pack =
      size > sizeof head
          ? std::string(reinterpret_cast<const char*>(data) + sizeof head, size - sizeof head)
          : std::string();
  const size_t split = (size_t(head[12]) | size_t(head[13]) << 8) % (pack.size() + 1);

  box.reset();
  const auto root = box.root();
  const auto chunks = root / "TempFirstZabFile";
  fuzzing::WriteAll(chunks / "QelTempFirstZipAB3_0", pack.substr(0, split));
  fuzzing::WriteAll(chunks / "QelTempFirstZipAB3_1", pack.substr(split));
  fuzzing::WriteAll(root / "firstzipversion.dis", "2|0|0");
  engine::Prefs::setInt(FirstZipUpdater::kReleaseSeekIndexKey, Int32At(head));
  engine::Prefs::setInt(FirstZipUpdater::kReleaseFileNumKey, Int32At(head + 4));
  const int announced = Int32At(head + 8);
  const fuzzing::Tree before = box.installed({"firstzipversion.dis", "TempFirstZabFile"});

  auto* go = engine::GameObject::create("Updater");
  auto* u = go->addComponent<FirstZipUpdater>();
  u->m_LocalResRootPath = engine::app().persistentDataPath();
  u->m_ServerVersion = 3;
  u->m_UnCompressCount = announced;
  std::string event;
  u->EndUpdateEvent = [&] { event = "end"; };
  u->WriteErrorEvent = [&](int c) { event = "write:" + std::to_string(c); };
  u->UpdateErrorEvent = [&](int c) { event = "update:" + std::to_string(c); };
  u->FixErrorEvent = [&] { event = "fix"; };
  u->ZipResCompleteCallback();
  box.runUntil([&] { return !event.empty(); }, 100 + long(size) / 6);
  const int released = u->m_UnCompressIndex;
  engine::destroyImmediate(go);

  if (event == "end") {
    if (released != announced) fuzzing::Fail("released another number of records than announced");
    if (fuzzing::ReadAll(root / "firstzipversion.dis") != "3|0|0")
      fuzzing::Fail("version not written");
  } else if (event == "update:2001" || event == "fix") {
    if (box.installed({"firstzipversion.dis", "TempFirstZabFile"}) != before)
      fuzzing::Fail(event + " after files were written");
    if (fuzzing::ReadAll(root / "firstzipversion.dis") != "2|0|0") fuzzing::Fail("version changed");
  } else {
    fuzzing::Fail(event.empty() ? "the release did not end" : "unexpected event " + event);
  }
  box.checkOutside();
  return 0;
}
