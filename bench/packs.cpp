// Pack download and release against the plain tools doing the same work in the same run:
// curl -o for the download, tar -xf for the release. Also the longest frame of each with
// the frame rate paced at 30.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cdn_server.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "packs/HttpZipWebRequestDownLoad.h"
#include "packs/ZipUpdater.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A folder private to this process, through the pid in its name. Leftovers under the same name are
// cleared before use. Both benchmarks declare it before their servers, so it is destroyed after
// them and the served files outlive the servers.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() / ("kl_bench_packs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
};

// Writes n bytes by repeating one random block of 1 MiB, so memory use does not grow with n. The
// last write is cut to what is left: for 2.5 MiB the writes are 1, 1 and 0.5 MiB. The same seed
// gives the same file, and n = 0 leaves an empty one.
void writeBytes(const fs::path& p, size_t n, unsigned seed) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  std::vector<char> block(1 << 20);
  std::mt19937 rng(seed);
  for (auto& c : block) c = char(rng());
  for (size_t left = n; left > 0;) {
    size_t k = std::min(left, block.size());
    out.write(block.data(), std::streamsize(k));
    left -= k;
  }
}

// Low byte first whatever the host's byte order: 300 (0x12c) becomes 2c 01 00 00. The cast to
// unsigned keeps the shift well defined for negative values.
std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xff);
  return s;
}

// Frames driven by hand: either as fast as possible, or paced to 30 per second.
struct FrameDriver {
  engine::Engine& e;
  bool paced;
  double longest = 0;
  double longestBeforeLast = 0;  // without the frame that finished the work
  long frames = 0;
  // Tests done before each frame, so no frame runs if it already holds. There is no time limit:
  // done must also become true when the work fails.
  void runUntil(const std::function<bool()>& done) {
    while (!done()) {
      auto t0 = Clock::now();
      e.runFrame();
      auto t1 = Clock::now();
      longest = std::max(longest, seconds(t0, t1));
      // Asking again after the frame tells whether this frame finished the work. With frames of 5,
      // 8 and 40 ms where the last one finishes, longest is 40 ms and longestBeforeLast is 8 ms.
      if (!done()) longestBeforeLast = std::max(longestBeforeLast, seconds(t0, t1));
      ++frames;
      if (paced) {
        // Sleeps for the rest of the 33.3 ms slot: a 10 ms frame waits about 23.3 ms, a 50 ms
        // frame not at all, and the delay is not made up later. The sleep comes after t1, so it
        // never counts as frame time.
        double wait = 1.0 / 30 - seconds(t0, t1);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      }
    }
  }
};

// The results are wall times set against external tools, so the engine runs on the real clock, and
// any pacing is left to FrameDriver.
engine::EngineOptions realClock() {
  engine::EngineOptions o;
  o.virtualClock = false;
  o.unthrottled = true;
  return o;
}

// Downloads the pack with the launcher's downloader; returns the wall time.
double launcherDownload(const std::string& url, const fs::path& persistent, bool paced,
                        double& longestFrame, double& longestReadFrame) {
  engine::Engine e(realClock());
  e.application().setPersistentDataPath(persistent.string());
  // Starts from an empty folder, so nothing from an earlier run shortens this one.
  fs::remove_all(persistent);
  auto* go = engine::GameObject::create("load_zip");
  auto* loader = go->addComponent<HttpZipWebRequestDownLoad>();
  loader->LocalRoot = persistent.string();
  loader->RequestTimeOut = 300;
  bool done = false, ok = false;
  // Only this callback sets ok. The two error callbacks end the loop with ok still false, which
  // makes the function return -1.
  loader->mHttpWebRequestCompleteCallback = [&] { done = ok = true; };
  loader->mHttpWebRequestErrorCallback = [&](int) { done = true; };
  loader->mHttpWebWriteErrorCallback = [&](int) { done = true; };
  auto t0 = Clock::now();
  loader->StartLoad(url, 7);
  FrameDriver d{e, paced};
  d.runUntil([&] { return done; });
  auto t1 = Clock::now();
  longestFrame = d.longest;
  longestReadFrame = d.longestBeforeLast;
  return ok ? seconds(t0, t1) : -1;
}

void BM_Download(benchmark::State& state) {
  // The argument is in MiB: 1024 << 20 is 1 GiB.
  const size_t size = size_t(state.range(0)) << 20;
  Scratch s;
  writeBytes(s.dir / "cdn/res/zip7.zab", size, 1);
  engine::CdnServer server({.root = (s.dir / "cdn").string()});
  std::string error;
  if (!server.start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string url = server.baseUrl() + "/res/zip7.zab";
  for (auto _ : state) {
    double longest = 0, paced = 0, longestRead = 0, pacedRead = 0;
    double launcher = launcherDownload(url, s.dir / "persistent", false, longest, longestRead);
    std::string out = (s.dir / "curl.out").string();
    auto c0 = Clock::now();
    // The time for curl includes starting a shell and the process. The quotes keep the paths whole
    // if they hold spaces.
    int rc = std::system(("curl -s -o '" + out + "' '" + url + "'").c_str());
    double curl = seconds(c0, Clock::now());
    // The paced run only needs enough reads to see the longest one.
    launcherDownload(url, s.dir / "persistent", true, paced, pacedRead);
    if (launcher < 0 || rc != 0) {
      state.SkipWithError("a download failed");
      return;
    }
    state.counters["launcher_s"] = launcher;
    state.counters["curl_s"] = curl;
    state.counters["ratio"] = launcher / curl;
    state.counters["longest_frame_unthrottled_ms"] = longest * 1000;
    state.counters["longest_frame_paced30_ms"] = paced * 1000;
    // The longest frame is the one that flushes the whole pack to the device at the end.
    state.counters["longest_read_frame_unthrottled_ms"] = longestRead * 1000;
    state.counters["longest_read_frame_paced30_ms"] = pacedRead * 1000;
  }
}
// The iteration's own time covers both launcher runs and curl together; the comparison is in the
// counters, which a single iteration fills once.
BENCHMARK(BM_Download)->Arg(1024)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Files of 1 KiB to 256 KiB, sizes spread evenly on a log scale.
std::vector<std::pair<std::string, size_t>> mixedFiles(int count) {
  // The fixed seed makes a shorter list a subset of a longer one: mixedFiles(300) holds the first
  // 300 files drawn for 20,000, with the same names and sizes.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> exponent(10, 18);  // 2^10 .. 2^18 bytes
  std::vector<std::pair<std::string, size_t>> files;
  for (int i = 0; i < count; ++i) {
    std::string name = "d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".bin";
    // An exponent of 12.5 gives 5792 bytes. Drawing the exponent evenly makes files of 1 to 2 KiB
    // as likely as files of 128 to 256 KiB.
    files.emplace_back(name, size_t(std::pow(2.0, exponent(rng))));
  }
  // Orders by path as text, which keeps the files of one folder together in the pack.
  std::sort(files.begin(), files.end());
  return files;
}

// Writes the files under `src` and the pack of them; returns the pack size.
int64_t buildPack(const std::vector<std::pair<std::string, size_t>>& files, const fs::path& src,
                  const fs::path& pack) {
  fs::create_directories(pack.parent_path());
  std::ofstream out(pack, std::ios::binary);
  std::vector<char> content;
  std::mt19937 rng(7);
  int64_t total = 0;
  for (const auto& [name, size] : files) {
    content.resize(size);
    for (auto& c : content) c = char(rng());
    fs::create_directories((src / name).parent_path());
    std::ofstream(src / name, std::ios::binary).write(content.data(), std::streamsize(size));
    // The first number counts the bytes after itself: two 4-byte lengths, the name and the
    // content. For d0/f0.bin (9 characters) with 1000 bytes it is 1017; the head takes 21 bytes
    // and the whole record 1021.
    std::string head = le32(int32_t(8 + name.size() + size)) + le32(int32_t(name.size())) + name +
                       le32(int32_t(size));
    out.write(head.data(), std::streamsize(head.size()));
    out.write(content.data(), std::streamsize(size));
    total += int64_t(head.size() + size);
  }
  // Summed while writing, because the stream is still open here and may hold unwritten bytes.
  return total;
}

// Releases a held pack with the launcher's updater; returns the wall time from the version
// check to the end of the update, less the fixed half-second wait before the release.
double launcherRelease(engine::CdnServer& server, const fs::path& persistent, const fs::path& pack,
                       bool paced, double& longestFrame) {
  engine::Engine e(realClock());
  e.application().setPersistentDataPath(persistent.string());
  fs::remove_all(persistent);
  // The folder name contains the application version, so the engine must exist before the pack can
  // be put in place. The copy is made before the clock starts.
  fs::path temp =
      persistent / ("Res" + e.application().version()) / "TempZabFile/Qel_TempZipAB7.zab";
  fs::create_directories(temp.parent_path());
  fs::copy_file(pack, temp);
  auto* updater = engine::GameObject::create("Updater")->addComponent<ZipUpdater>();
  bool prepared = false, done = false;
  updater->PrepareResource([&] { prepared = true; });
  FrameDriver d{e, paced};
  d.runUntil([&] { return prepared; });
  updater->SetResServerUrl({server.baseUrl() + "/res"});
  // Each of these four events ends the frame loop below.
  updater->EndUpdateEvent = [&] { done = true; };
  updater->WriteErrorEvent = [&](int) { done = true; };
  updater->FixErrorEvent = [&] { done = true; };
  updater->OnConnectResServerErrorEvent = [&](int64_t) { done = true; };
  auto t0 = Clock::now();
  updater->CheckUpdater();
  // Drops the frames spent in PrepareResource, so the longest frame belongs to the update alone.
  d.longest = 0;
  d.runUntil([&] { return done; });
  longestFrame = d.longest;
  return seconds(t0, Clock::now()) - 0.5;
}

void BM_Release(benchmark::State& state) {
  const int count = int(state.range(0));
  Scratch s;
  auto files = mixedFiles(count);
  int64_t size = buildPack(files, s.dir / "src", s.dir / "pack.zab");
  fs::create_directories(s.dir / "cdn/res");
  // The 7 matches the one in the held pack's file name in launcherRelease; size and count describe
  // that same pack. The temporary stream closes at the end of the statement, so the file is
  // complete before the server starts.
  std::ofstream(s.dir / "cdn/res/zipversion.dis") << "7|" << size << "|" << count;
  // A small pack of the same mix for the paced run, which takes a frame per record.
  auto few = mixedFiles(300);
  // At a frame per record, 300 records paced at 30 take about 10 seconds; 20,000 would take over
  // 11 minutes.
  int64_t fewSize = buildPack(few, s.dir / "src_few", s.dir / "few.zab");
  fs::create_directories(s.dir / "cdn_few/res");
  std::ofstream(s.dir / "cdn_few/res/zipversion.dis") << "7|" << fewSize << "|300";
  // Archives the loose files buildPack wrote, so tar later unpacks the same names and contents as
  // the pack holds. Building the archive is not part of the tar time.
  int rc = std::system(
      ("tar -cf '" + (s.dir / "files.tar").string() + "' -C '" + (s.dir / "src").string() + "' .")
          .c_str());
  engine::CdnServer server({.root = (s.dir / "cdn").string()});
  engine::CdnServer fewServer({.root = (s.dir / "cdn_few").string()});
  std::string error;
  if (rc != 0 || !server.start(error) || !fewServer.start(error)) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    double longest = 0, paced = 0;
    double launcher =
        launcherRelease(server, s.dir / "persistent", s.dir / "pack.zab", false, longest);
    // Emptied before the clock starts, so tar creates every file instead of replacing old ones.
    fs::remove_all(s.dir / "untar");
    fs::create_directories(s.dir / "untar");
    auto t0 = Clock::now();
    rc = std::system(
        ("tar -xf '" + (s.dir / "files.tar").string() + "' -C '" + (s.dir / "untar").string() + "'")
            .c_str());
    double tar = seconds(t0, Clock::now());
    launcherRelease(fewServer, s.dir / "persistent_few", s.dir / "few.zab", true, paced);
    if (rc != 0) {
      state.SkipWithError("tar failed");
      return;
    }
    state.counters["pack_MiB"] = double(size) / (1 << 20);
    state.counters["launcher_s"] = launcher;
    state.counters["tar_s"] = tar;
    state.counters["ratio"] = launcher / tar;
    state.counters["longest_frame_unthrottled_ms"] = longest * 1000;
    state.counters["longest_frame_paced30_ms"] = paced * 1000;
  }
}
// The sizes average about 46 KiB, so 20,000 files make a pack of roughly 900 MiB.
BENCHMARK(BM_Release)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
