// A pack reply without a content length that the connection ends early, exactly
// at a record boundary: the downloader cannot tell it from a finished body, and
// releasing it would record the new version with records missing. Both updaters
// must treat it as a failed download and resume it.
#include <gtest/gtest.h>

#include "basepack/basepack_fixture.h"
#include "engine/core/game_object.h"
#include "packs/FirstZipUpdater.h"
#include "packs/ZipUpdater.h"
#include "base/UpdateCode.h"

namespace {

using basepack::filler;
using basepack::packBytes;
using basepack::readFile;
using basepack::Record;
using basepack::recordEnds;
using basepack::writeFile;

struct Outcome {
  std::vector<int> errors;  // UpdateErrorEvent codes, in order
  std::vector<int> writeErrors;
  bool ended = false;
};

// Wires an updater the way the update controller does: download on a needed
// update, retry on a download error, stop on anything else.
template <class Updater>
void wire(Updater* u, Outcome& out) {
  u->CheckUpdateEvent = [u, &out](bool need) {
    if (need)
      u->StartUpdate();
    else
      out.ended = true;
  };
  u->UpdateErrorEvent = [u, &out](int code) {
    out.errors.push_back(code);
    u->CheckUpdater();
  };
  u->WriteErrorEvent = [&out](int code) { out.writeErrors.push_back(code); };
  u->OnConnectResServerErrorEvent = [&out](int64_t code) {
    out.writeErrors.push_back(static_cast<int>(code));
  };
  u->EndUpdateEvent = [&out] { out.ended = true; };
}

class CutReplyTest : public basepack::BasePackTest {
 protected:
  std::vector<Record> records() const {
    std::vector<Record> r;
    for (int i = 0; i < 12; ++i)
      r.push_back({"dir" + std::to_string(i % 3) + "/file" + std::to_string(i) + ".bin",
                   filler(300 + 97 * i, i + 1)});
    return r;
  }
  // Ends the reply after the middle record, with no length to give it away.
  void cutAtMiddleRecord(const std::string& path, const std::vector<Record>& recs) {
    int64_t cut = recordEnds(recs)[recs.size() / 2];
    addFault("prefix=" + path + ",drop=" + std::to_string(cut) + ",nolength,times=1");
  }
  std::string logText() const {
    std::string all;
    for (const auto& t : log_.texts()) all += t + "\n";
    return all;
  }
  void expectReleased(const std::vector<Record>& recs) {
    for (const auto& r : recs)
      EXPECT_TRUE(basepack::sameBytes(readFile(localRoot() / r.name), r.content)) << r.name;
  }
};

TEST_F(CutReplyTest, IncrementalPackCutWithoutLengthIsResumedNotReleased) {
  auto recs = records();
  std::string pack = packBytes(recs);
  writeFile(dir_ / "cdn/zip/zip2.zab", pack);
  writeFile(dir_ / "cdn/zip/zipversion.dis",
            "2|" + std::to_string(pack.size()) + "|" + std::to_string(recs.size()));
  writeFile(dir_ / "packaged/gameres/zipversion.dis", "1|0|0");
  cutAtMiddleRecord("/zip/zip2.zab", recs);

  Outcome out;
  auto* go = engine::GameObject::create("updater");
  auto* u = go->addComponent<ZipUpdater>();
  u->PrepareResource([&] {
    u->SetResServerUrl({cdn_.baseUrl() + "/zip"});
    wire(u, out);
    u->CheckUpdater();
  });
  ASSERT_TRUE(runUntil([&] { return out.ended || !out.writeErrors.empty(); }))
      << out.errors.size() << " errors; log:\n"
      << logText();

  EXPECT_EQ(out.errors, std::vector<int>{UpdateCode::ZIP_LOAD_ERROR});
  EXPECT_TRUE(out.writeErrors.empty());
  EXPECT_EQ(readFile(localRoot() / "zipversion.dis"), "2|0|0");
  expectReleased(recs);
}

TEST_F(CutReplyTest, BasePackCutWithoutLengthIsResumedNotReleased) {
  auto recs = records();
  publish(recs);
  writeFile(dir_ / "packaged/gameres/firstzipversion.dis", "0|0|0");
  cutAtMiddleRecord("/base/firstzip" + std::to_string(kVersion) + ".zab", recs);

  Outcome out;
  auto* go = engine::GameObject::create("updater");
  auto* u = go->addComponent<FirstZipUpdater>();
  u->PrepareResource();
  u->SetResServerUrl({root()});
  wire(u, out);
  u->CheckUpdater();
  ASSERT_TRUE(runUntil([&] { return out.ended || !out.writeErrors.empty(); }))
      << out.errors.size() << " errors; log:\n"
      << logText();

  EXPECT_EQ(out.errors, std::vector<int>{UpdateCode::FIRST_ZIP_LOAD_ERROR});
  EXPECT_TRUE(out.writeErrors.empty());
  EXPECT_EQ(readFile(localRoot() / "firstzipversion.dis"), std::to_string(kVersion) + "|0|0");
  expectReleased(recs);
}

}  // namespace
