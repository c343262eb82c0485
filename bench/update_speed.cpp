// One timed run of the launcher's update path, for bench/update_speed.sh, which runs it
// alternately with the plain tools (curl, tar) and prints the comparison.
//
//   bench_update_speed place (release|baserelease) <persistent> <pack>
//   bench_update_speed release   <persistent> <pack> <records> [paced] [budget-ms]
//   bench_update_speed baserelease <persistent> <pack> <records> [paced] [budget-ms]
//   bench_update_speed download  <persistent> <url> [paced]
//   bench_update_speed basedownload <persistent> <url> [paced]
//
// `place` copies the pack of a release to where the updater finds it downloaded (the script
// then syncs, so neither side pays for the copy). A timed run prints one line:
//   seconds=S frames=N p50_ms=A p99_ms=B worst_ms=C last_ms=D work_s=W preempted=P
//   own_p99_ms=O tail_s=T read_bytes=R peak_rss_kb=K
// where the frame figures are the update's work per frame (the frame's own time, without
// the wait that paces it to 30 per second), W their sum, P the frames in which the main
// thread lost the processor to another task, O the p99 of the other frames, T (releases)
// the time from the last record's progress to the end (the sync pass, setting the pack
// aside for deletion, the version file) and read_bytes the mean bytes per non-empty read.
// With UPDATE_SPEED_SLOW set, every frame over 16 ms (or over its value in ms) is named on
// stderr.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/background.h"
#include "engine/io/cdn_server.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "packs/FirstZipUpdater.h"
#include "packs/HttpFirstZipWebRequestDownLoad.h"
#include "packs/HttpZipWebRequestDownLoad.h"
#include "packs/ZipUpdater.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// UPDATE_SPEED_SLOW=<ms> (16 when set without a number): frames over it are named.
double SlowFrameMs() {
  const char* v = std::getenv("UPDATE_SPEED_SLOW");
  if (!v) return 0;
  const double ms = std::atof(v);
  return ms > 0 ? ms : 16;
}

// Times the main thread was taken off the processor for another task: a frame with such
// a switch holds the other task's time slice too (several ms on a busy machine).
long Preemptions() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_nivcsw;
}

double Quantile(std::vector<double> s, double q) {
  if (s.empty()) return 0;
  std::sort(s.begin(), s.end());
  return s[std::min(s.size() - 1, size_t(q * double(s.size())))] * 1000;
}

struct Frames {
  engine::Engine& e;
  bool paced;
  std::vector<double> work;  // seconds per frame
  std::vector<double> own;   // at 30 fps, the frames that kept the processor throughout
  double slowMs = SlowFrameMs();
  void clear() {
    work.clear();
    own.clear();
  }
  void runUntil(const std::function<bool()>& done) {
    while (!done()) {
      // Asked only at 30 fps: an unthrottled run has millions of frames.
      const long p0 = paced ? Preemptions() : 0;
      auto t0 = Clock::now();
      e.runFrame();
      double w = Seconds(t0, Clock::now());
      const bool preempted = paced && Preemptions() != p0;
      work.push_back(w);
      if (paced && !preempted) own.push_back(w);
      if (slowMs > 0 && w * 1000 > slowMs)
        std::fprintf(stderr, "slow frame %zu: %.1f ms%s\n", work.size(), w * 1000,
                     preempted ? " (preempted)" : "");
      if (paced && w < 1.0 / 30)
        std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / 30 - w));
    }
  }
  double quantile(double q) const { return Quantile(work, q); }
  double total() const {
    double t = 0;
    for (double w : work) t += w;
    return t;
  }
};

engine::EngineOptions RealClock() {
  engine::EngineOptions o;
  o.virtualClock = false;
  o.unthrottled = true;
  return o;
}

void Report(double seconds, const Frames& f, double readBytes, double tail = 0) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf(
      "seconds=%.3f frames=%zu p50_ms=%.2f p99_ms=%.2f worst_ms=%.2f last_ms=%.2f "
      "work_s=%.3f preempted=%zu own_p99_ms=%.2f tail_s=%.3f read_bytes=%.0f peak_rss_kb=%ld\n",
      seconds, f.work.size(), f.quantile(0.5), f.quantile(0.99), f.quantile(1.0),
      f.work.empty() ? 0.0 : f.work.back() * 1000, f.total(),
      f.paced ? f.work.size() - f.own.size() : 0,
      f.paced ? Quantile(f.own, 0.99) : f.quantile(0.99), tail, readBytes, ru.ru_maxrss);
}

fs::path HeldPack(const fs::path& persistent, bool base) {
  const fs::path root = persistent / ("Res" + engine::app().version());
  return base ? root / "TempFirstZabFile/QelTempFirstZipAB7_0"
              : root / "TempZabFile/Qel_TempZipAB7.zab";
}

int Place(const fs::path& persistent, const fs::path& pack, bool base) {
  engine::Engine e(RealClock());
  const fs::path held = HeldPack(persistent, base);
  fs::create_directories(held.parent_path());
  fs::copy_file(pack, held, fs::copy_options::overwrite_existing);
  return 0;
}

template <class U>
int Release(const fs::path& persistent, const fs::path& pack, int records, bool paced, int budgetMs,
            bool base) {
  engine::Engine e(RealClock());
  e.application().setPersistentDataPath(persistent.string());
  const fs::path cdn = persistent.string() + ".cdn";
  fs::create_directories(cdn / "res");
  const int64_t size = int64_t(fs::file_size(pack));
  std::ofstream(cdn / "res" / (base ? "firstzipversion.dis" : "zipversion.dis"))
      << "7|" << size << "|" << records;
  engine::CdnServer server({.root = cdn.string()});
  std::string error;
  if (!server.start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  auto* u = engine::GameObject::create("Updater")->addComponent<U>();
  u->mReleaseBudgetMs = budgetMs;
  bool done = false, ok = false;
  std::string why;
  Frames f{e, paced, {}, {}};
  if constexpr (std::is_same_v<U, ZipUpdater>) {
    bool prepared = false;
    u->PrepareResource([&] { prepared = true; });
    f.runUntil([&] { return prepared; });
  } else {
    u->PrepareResource();
    e.runFrame();
    e.runFrame();
  }
  u->SetResServerUrl({server.baseUrl() + "/res"});
  u->EndUpdateEvent = [&] { done = ok = true; };
  auto fail = [&](std::string what) {
    why = std::move(what);
    done = true;
  };
  u->WriteErrorEvent = [&](int c) { fail("write error " + std::to_string(c)); };
  u->UpdateErrorEvent = [&](int c) { fail("update error " + std::to_string(c)); };
  u->FixErrorEvent = [&] { fail("fix error"); };
  u->OnConnectResServerErrorEvent = [&](int64_t c) { fail("connect error " + std::to_string(c)); };
  u->CheckUpdateEvent = [&](bool) { fail("no release: the held pack was not taken"); };
  Clock::time_point lastRecord{};
  u->OnUpdatingEvent = [&] {
    if (u->m_LoadState == 1) lastRecord = Clock::now();
  };
  auto t0 = Clock::now();
  u->CheckUpdater();
  f.clear();
  f.runUntil([&] { return done; });
  const auto t1 = Clock::now();
  // The pack's blocks are freed in the background while a game would go on; that ends
  // here, outside the timing, so that the next run starts on a quiet device.
  engine::BackgroundThreads::waitAll(60);
  const double seconds = Seconds(t0, t1) - 0.5;  // the fixed wait before a release
  if (!ok) {
    std::fprintf(stderr, "release failed: %s\n", why.c_str());
    return 1;
  }
  Report(seconds, f, 0, Seconds(lastRecord, t1));
  return 0;
}

template <class D>
int Download(const fs::path& persistent, const std::string& url, bool paced) {
  engine::Engine e(RealClock());
  e.application().setPersistentDataPath(persistent.string());
  auto* d = engine::GameObject::create("load")->addComponent<D>();
  d->LocalRoot = persistent.string();
  d->RequestTimeOut = 300;
  bool done = false, ok = false;
  int64_t bytes = 0, reads = 0;
  d->mHttpWebRequestCompleteCallback = [&] { done = ok = true; };
  d->mHttpWebRequestErrorCallback = [&](int) { done = true; };
  d->mHttpWebWriteErrorCallback = [&](int) { done = true; };
  d->mHttpWebRequestProgressCallback = [&](int n) {
    bytes += n;
    ++reads;
  };
  Frames f{e, paced, {}, {}};
  auto t0 = Clock::now();
  d->StartLoad(url, 7);
  f.runUntil([&] { return done; });
  const double seconds = Seconds(t0, Clock::now());
  if (!ok) {
    std::fprintf(stderr, "download failed\n");
    return 1;
  }
  Report(seconds, f, reads ? double(bytes) / double(reads) : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  auto arg = [&](size_t i, const char* fallback) { return i < a.size() ? a[i] : fallback; };
  if (a.size() >= 4 && a[0] == "place") return Place(a[2], a[3], a[1] == "baserelease");
  if (a.size() >= 4 && (a[0] == "release" || a[0] == "baserelease")) {
    const bool paced = arg(4, "unpaced") == "paced";
    const int budget = std::atoi(arg(5, "0").c_str());
    return a[0] == "release"
               ? Release<ZipUpdater>(a[1], a[2], std::atoi(a[3].c_str()), paced, budget, false)
               : Release<FirstZipUpdater>(a[1], a[2], std::atoi(a[3].c_str()), paced, budget, true);
  }
  if (a.size() >= 3 && (a[0] == "download" || a[0] == "basedownload")) {
    const bool paced = arg(3, "unpaced") == "paced";
    return a[0] == "download" ? Download<HttpZipWebRequestDownLoad>(a[1], a[2], paced)
                              : Download<HttpFirstZipWebRequestDownLoad>(a[1], a[2], paced);
  }
  std::fprintf(stderr, "usage: see bench/update_speed.cpp\n");
  return 2;
}
