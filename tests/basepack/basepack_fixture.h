#pragma once
// Shared set-up of the base-pack tests: an engine with its folders in a fresh
// temporary folder, a loopback CDN serving a base pack, and pack builders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/cdn_server.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"

namespace basepack {

namespace fs = std::filesystem;

struct Record {
  std::string name;
  std::string content;
};

inline void putInt32(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xff);
}

// One record in the pack format.
inline std::string recordBytes(const Record& r) {
  std::string out;
  putInt32(out, static_cast<int32_t>(8 + r.name.size() + r.content.size()));
  putInt32(out, static_cast<int32_t>(r.name.size()));
  out += r.name;
  putInt32(out, static_cast<int32_t>(r.content.size()));
  out += r.content;
  return out;
}

inline std::string packBytes(const std::vector<Record>& records) {
  std::string out;
  for (const auto& r : records) out += recordBytes(r);
  return out;
}

// Offsets in the pack where each record ends.
inline std::vector<int64_t> recordEnds(const std::vector<Record>& records) {
  std::vector<int64_t> ends;
  int64_t at = 0;
  for (const auto& r : records) {
    at += 12 + static_cast<int64_t>(r.name.size() + r.content.size());
    ends.push_back(at);
  }
  return ends;
}

// Content that differs from byte to byte and from record to record.
inline std::string filler(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

inline void writeFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Equal byte strings; on a difference tells sizes and the first differing offset only.
inline ::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << ", first difference at " << at;
}

class BasePackTest : public ::testing::Test {
 protected:
  static constexpr int kVersion = 3;

  static fs::path freshDir() {
    std::random_device rd;
    return fs::temp_directory_path() / ("kl_basepack_" + std::to_string(rd()));
  }

  BasePackTest() {
    fs::create_directories(dir_ / "cdn/base");
    fs::create_directories(dir_ / "persist");
    fs::create_directories(dir_ / "packaged/gameres");
  }
  ~BasePackTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void SetUp() override {
    GlobalUtil::ResetForTests();
    LogUtil::ResetForTests();
    LogUtil::mLog = true;
    LogUtil::mLogError = true;
    engine::Prefs::deleteAll();
    engine_.application().setPersistentDataPath(persist().string());
    engine_.application().setStreamingAssetsPath((dir_ / "packaged").string());
    std::string error;
    ASSERT_TRUE(cdn_.start(error)) << error;
  }
  void TearDown() override {
    // The engine goes first: it closes the connections its requests keep
    // alive, which the server would otherwise wait out when it stops.
    enginePtr_.reset();
    cdn_.stop();
    engine::Prefs::deleteAll();
    LogUtil::ResetForTests();
  }

  fs::path persist() const { return dir_ / "persist"; }
  fs::path localRoot() const { return persist() / ("Res" + engine::app().version()); }
  fs::path chunkFolder() const { return localRoot() / "TempFirstZabFile"; }
  fs::path chunkPath(int index, int version = kVersion) const {
    return chunkFolder() /
           ("QelTempFirstZipAB" + std::to_string(version) + "_" + std::to_string(index));
  }
  std::string root() const { return cdn_.baseUrl() + "/base"; }

  // Serves the pack of `records` as version `version` with its version list.
  std::string publish(const std::vector<Record>& records, int version = kVersion) {
    std::string pack = packBytes(records);
    publishRaw(pack, static_cast<int>(records.size()), version);
    return pack;
  }
  void publishRaw(const std::string& pack, int count, int version = kVersion) {
    writeFile(dir_ / "cdn/base" / ("firstzip" + std::to_string(version) + ".zab"), pack);
    writeFile(
        dir_ / "cdn/base/firstzipversion.dis",
        std::to_string(version) + "|" + std::to_string(pack.size()) + "|" + std::to_string(count));
  }

  // Puts `pack` on disk as chunk files of the given sizes (the rest into the last).
  void writeChunks(const std::string& pack, const std::vector<size_t>& sizes,
                   int version = kVersion) {
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      size_t n = i + 1 == sizes.size() ? pack.size() - at : sizes[i];
      writeFile(chunkPath(static_cast<int>(i), version), pack.substr(at, n));
      at += n;
    }
  }

  std::string chunksJoined(int version = kVersion) const {
    std::string all;
    for (int k = 0; fs::exists(chunkPath(k, version)); ++k) all += readFile(chunkPath(k, version));
    return all;
  }

  void addFault(const std::string& spec) {
    std::string error;
    ASSERT_TRUE(cdn_.addFaults(spec, error)) << error;
  }

  // Runs frames until `done` answers true; false when a minute of real time
  // passed first. Frames take no time on the virtual clock, so replies from
  // the server are waited for in real time.
  bool runUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long i = 0; !done(); ++i) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      engine_.runFrame();
      if (i > 100) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  fs::path dir_ = freshDir();
  std::unique_ptr<engine::Engine> enginePtr_ = std::make_unique<engine::Engine>();
  engine::Engine& engine_ = *enginePtr_;
  engine::CdnServer cdn_{{.root = (dir_ / "cdn").string()}};
  engine::LogCapture log_;
};

}  // namespace basepack
