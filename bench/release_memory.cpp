// Memory of a release: the peak resident size above idle while one 1 GiB record is
// released, by the incremental release and by the base release with the record crossing
// a chunk boundary, printed beside the 64 MB it may take at most and the record's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "engine/core/game_object.h"
#include "engine/io/prefs.h"
#include "packs/FirstZipUpdater.h"
#include "packs/ZipUpdater.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kRecord = int64_t(1) << 30;
constexpr double kLimitMB = 64;

// "VmRSS" or "VmHWM" of this process, in MB.
double StatusMB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
  return -1;
}

// The peak resident size starts again from what is resident now.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string Le32(int32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(char((uint32_t(v) >> (8 * i)) & 0xff));
  return s;
}

// A pack of one record of `kRecord` zero bytes, written sparse at `path` split at `split`
// into the given files (one path: no split).
void WritePack(const std::vector<fs::path>& paths, int64_t split) {
  const std::string name = "big/record.bin";
  std::string head = Le32(int32_t(8 + name.size() + kRecord)) + Le32(int32_t(name.size())) + name +
                     Le32(int32_t(kRecord));
  const int64_t total = int64_t(head.size()) + kRecord;
  int64_t at = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    const int64_t end = i + 1 == paths.size() ? total : split;
    fs::create_directories(paths[i].parent_path());
    int fd = ::open(paths[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i == 0 && ::write(fd, head.data(), head.size()) != ssize_t(head.size())) std::abort();
    if (::ftruncate(fd, end - at) != 0) std::abort();
    ::close(fd);
    at = end;
  }
}

struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("kl_bench_memory_" + std::to_string(::getpid()));
  Scratch() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() {
    // The base release deletes its chunk folder on a thread of its own: let it finish.
    std::error_code ec;
    for (int i = 0; i < 100 && fs::exists(dir); ++i) {
      fs::remove_all(dir, ec);
      if (fs::exists(dir)) usleep(10000);
    }
  }
};

template <class U>
void Release(benchmark::State& state, bool chunked) {
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    engine::Engine engine;
    engine.application().setPersistentDataPath(scratch.dir.string());
    const fs::path root = scratch.dir / ("Res" + engine::app().version());
    if (chunked) {
      WritePack({root / "TempFirstZabFile/QelTempFirstZipAB3_0",
                 root / "TempFirstZabFile/QelTempFirstZipAB3_1"},
                kRecord / 2);
    } else {
      WritePack({root / "TempZabFile/Qel_TempZipAB7.zab"}, 0);
    }
    engine::Prefs::deleteAll();
    auto* go = engine::GameObject::create("Updater");
    auto* u = go->template addComponent<U>();
    u->m_LocalResRootPath = scratch.dir.string();
    u->m_ServerVersion = chunked ? 3 : 7;
    u->m_UnCompressCount = 1;
    bool done = false;
    u->EndUpdateEvent = [&] { done = true; };
    u->WriteErrorEvent = [&](int) { done = true; };
    u->FixErrorEvent = [&] { done = true; };
    u->UpdateErrorEvent = [&](int) { done = true; };
    ResetPeak();
    const double idle = StatusMB("VmRSS:");
    state.ResumeTiming();

    u->ZipResCompleteCallback();
    engine.run({.maxFrames = 0, .maxSeconds = 600, .until = [&] { return done; }});

    state.PauseTiming();
    const double above = StatusMB("VmHWM:") - idle;
    if (fs::file_size(root / "big/record.bin") != uint64_t(kRecord))
      state.SkipWithError("the record was not released whole");
    state.counters["rss_above_idle_MB"] = above;
    state.counters["limit_MB"] = kLimitMB;
    state.counters["record_MB"] = double(kRecord) / (1 << 20);
    engine::destroyImmediate(go);
    state.ResumeTiming();
  }
}

// The reference: the same record read into one buffer of its size and written whole.
void BM_ReferenceWholeRecordInMemory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    const fs::path pack = scratch.dir / "pack.zab";
    WritePack({pack}, 0);
    ResetPeak();
    const double idle = StatusMB("VmRSS:");
    state.ResumeTiming();
    std::vector<uint8_t> content;
    if (!engine::Files::readAll(pack.string(), content).ok()) state.SkipWithError("read");
    engine::Files::writeAll((scratch.dir / "record.bin").string(), content.data(), content.size());
    state.PauseTiming();
    state.counters["rss_above_idle_MB"] = StatusMB("VmHWM:") - idle;
    state.counters["limit_MB"] = kLimitMB;
    state.counters["record_MB"] = double(kRecord) / (1 << 20);
    state.ResumeTiming();
  }
}

void BM_IncrementalRelease1GiBRecord(benchmark::State& state) {
  Release<ZipUpdater>(state, false);
}
void BM_BaseRelease1GiBRecordAcrossChunks(benchmark::State& state) {
  Release<FirstZipUpdater>(state, true);
}

}  // namespace

BENCHMARK(BM_ReferenceWholeRecordInMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalRelease1GiBRecord)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseRelease1GiBRecordAcrossChunks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
