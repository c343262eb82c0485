// Download of a 1.2 GiB base pack across the 1 GiB chunk boundary from a real
// nginx on 127.0.0.1, frames unthrottled, against `curl -o` of the same file
// from the same server in the same run. Each download is checked: chunk 0 is
// closed after the block that reaches 1 GiB, and the chunks joined are the file.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "packs/HttpFirstZipWebRequestDownLoad.h"

// Times two ways of fetching one generated file and prints the ratio of their mean seconds. main
// fills a scratch directory with the pack, starts the server and sets g_url before the benchmarks
// run, since both read g_dir and g_url. The engine benchmark pumps frames until a callback reports
// an outcome, then compares the chunk files with the source; the curl benchmark runs a shell
// command and checks the exit status and size. Both add to running totals that main divides once
// the server has stopped and the directory is gone.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// 1.2 * 2^30 is 1288490188.8, rounded up to a whole byte. About 214.7 million bytes lie beyond
// kChunk, so a second chunk is needed.
constexpr int64_t kPackSize = 1288490189;  // 1.2 GiB
constexpr int64_t kChunk = 1073741824;

fs::path g_dir;
std::string g_url;
pid_t g_nginx = -1;
// Summed over iterations by the benchmarks and read by main after they finish. The run counts are
// the divisors for the means.
double g_oursSeconds = 0, g_curlSeconds = 0;
int g_oursRuns = 0, g_curlRuns = 0;

// Binds loopback with port 0, so the kernel picks a free port, then reads the choice back with
// getsockname. The socket is closed before returning because nginx has to listen on that same
// port.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

bool portOpen(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

void writePack(const fs::path& path) {
  std::vector<char> block(1 << 20);
  std::mt19937 rng(7);
  for (auto& c : block) c = char(rng());
  std::ofstream out(path, std::ios::binary);
  for (int64_t at = 0; at < kPackSize; at += int64_t(block.size())) {
    block[0] = char(at >> 20);  // no two mebibytes alike
    // The last block is cut to the pack size: 1228 full mebibytes end at 1287651328, so the 1229th
    // write is 838861 bytes.
    out.write(block.data(),
              std::streamsize(std::min<int64_t>(int64_t(block.size()), kPackSize - at)));
  }
}

bool startNginx(std::string& error) {
  const int port = freePort();
  for (const char* sub : {"logs", "tmp"}) fs::create_directories(g_dir / "nginx" / sub);
  const fs::path conf = g_dir / "nginx/nginx.conf";
  const std::string tmp = (g_dir / "nginx/tmp").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before nginx reads it. With daemon and master_process off, the spawned process is itself
  // the server, so the pid in g_nginx is the one stopNginx must signal and wait for.
  std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                      << "error_log " << (g_dir / "nginx/logs/error.log").string() << ";\n"
                      << "pid " << (g_dir / "nginx/nginx.pid").string() << ";\n"
                      << "events { worker_connections 64; }\n"
                      << "http {\n  access_log off;\n"
                      << "  client_body_temp_path " << tmp << "/body;\n"
                      << "  proxy_temp_path " << tmp << "/proxy;\n"
                      << "  fastcgi_temp_path " << tmp << "/fastcgi;\n"
                      << "  uwsgi_temp_path " << tmp << "/uwsgi;\n"
                      << "  scgi_temp_path " << tmp << "/scgi;\n"
                      << "  sendfile on;\n"
                      << "  server {\n    listen 127.0.0.1:" << port << ";\n"
                      << "    root " << (g_dir / "cdn").string() << ";\n  }\n}\n";
  std::string confArg = conf.string();
  std::string prefix = (g_dir / "nginx").string() + "/";
  // These pointers refer into prefix and confArg, which must stay alive and unchanged until
  // posix_spawn returns. The null entry ends the list.
  std::vector<char*> argv = {const_cast<char*>("/usr/sbin/nginx"),
                             const_cast<char*>("-p"),
                             prefix.data(),
                             const_cast<char*>("-c"),
                             confArg.data(),
                             nullptr};
  if (posix_spawn(&g_nginx, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    error = "nginx could not be started";
    return false;
  }
  // Polls up to 500 times, 10 ms apart, so nginx has about 5 seconds to start listening. The probe
  // after the loop tells success from running out of tries.
  for (int i = 0; i < 500 && !portOpen(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!portOpen(port)) {
    error = "nginx did not listen";
    return false;
  }
  g_url = "http://127.0.0.1:" + std::to_string(port) + "/base/firstzip3.zab";
  return true;
}

void stopNginx() {
  if (g_nginx > 0) {
    ::kill(g_nginx, SIGTERM);
    ::waitpid(g_nginx, nullptr, 0);
    g_nginx = -1;
  }
}

// Reads the parts in order while the whole file's stream keeps its position, so a difference or a
// shortfall at any offset returns false. A short final read still sets gcount, and those bytes are
// compared before the loop ends.
bool sameFiles(const std::vector<fs::path>& parts, const fs::path& whole) {
  std::ifstream w(whole, std::ios::binary);
  std::vector<char> a(8 << 20), b(8 << 20);
  for (const auto& p : parts) {
    std::ifstream in(p, std::ios::binary);
    while (in) {
      in.read(a.data(), std::streamsize(a.size()));
      std::streamsize n = in.gcount();
      if (n == 0) break;
      w.read(b.data(), n);
      if (w.gcount() != n || std::memcmp(a.data(), b.data(), size_t(n)) != 0) return false;
    }
  }
  // Reading exactly the last byte does not set end of file. The peek does, and bytes left over in
  // the whole file make the result false.
  w.peek();
  return w.eof();
}

void BM_FirstZipDownloadAcrossTheChunkBoundary(benchmark::State& state) {
  const fs::path persist = g_dir / "persist";
  for (auto _ : state) {
    // Chunks left from an earlier run would change what is measured, so the iteration starts with
    // no persistent data.
    fs::remove_all(persist);
    engine::Engine e;
    e.application().setPersistentDataPath(persist.string());
    auto* d =
        engine::GameObject::create("load_firstzip")->addComponent<HttpFirstZipWebRequestDownLoad>();
    // Zero means still running and keeps the frame loop going. The callbacks capture this local by
    // reference, so they must fire within the iteration.
    int result = 0;  // 1 complete, else the failure code
    d->LocalRoot = persist.string();
    d->RequestTimeOut = 300;
    d->mHttpWebRequestCompleteCallback = [&] { result = 1; };
    d->mHttpWebRequestErrorCallback = [&](int c) { result = c; };
    d->mHttpWebWriteErrorCallback = [&](int c) { result = c; };
    auto t0 = std::chrono::steady_clock::now();
    d->StartLoad(g_url, 3);
    while (result == 0) e.runFrame();
    // Covers StartLoad up to the frame that delivered the outcome; engine setup and the file
    // checks fall outside. UseManualTime makes this the reported time.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    g_oursSeconds += seconds;
    ++g_oursRuns;

    state.PauseTiming();
    const fs::path folder = persist / ("Res" + e.application().version()) / "TempFirstZabFile";
    const fs::path c0 = folder / "QelTempFirstZipAB3_0", c1 = folder / "QelTempFirstZipAB3_1";
    // The tests run from cheap to costly. A closed chunk 0 must be at least 1073741824 bytes and
    // less than one kBufferSize above that, because it ends with the block that crossed the limit.
    // The byte comparison comes last, since it reads the whole pack.
    if (result != 1)
      state.SkipWithError(("download failed: " + std::to_string(result)).c_str());
    else if (!fs::exists(c1) || int64_t(fs::file_size(c0)) < kChunk ||
             int64_t(fs::file_size(c0)) >=
                 kChunk + int64_t(HttpFirstZipWebRequestDownLoad::kBufferSize))
      state.SkipWithError("chunk 0 not closed after the block that reached 1 GiB");
    else if (!sameFiles({c0, c1}, g_dir / "cdn/base/firstzip3.zab"))
      state.SkipWithError("chunks differ from the pack");
    else
      state.counters["chunk0_over_1GiB"] = double(int64_t(fs::file_size(c0)) - kChunk);
    fs::remove_all(persist);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPackSize);
}

void BM_CurlDownload(benchmark::State& state) {
  const fs::path out = g_dir / "curl.out";
  const std::string cmd = "curl -s -o '" + out.string() + "' '" + g_url + "'";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // The time includes starting the shell and curl as well as the transfer.
    int rc = std::system(cmd.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    g_curlSeconds += seconds;
    ++g_curlRuns;
    // A nonzero status short-circuits the test, so the size is read only after curl reports
    // success.
    if (rc != 0 || int64_t(fs::file_size(out)) != kPackSize) state.SkipWithError("curl failed");
    fs::remove(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPackSize);
}

BENCHMARK(BM_FirstZipDownloadAcrossTheChunkBoundary)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDownload)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  engine::Log::setConsoleEnabled(false);
  std::random_device rd;
  // The random suffix keeps runs on the same machine from sharing a directory.
  g_dir = fs::temp_directory_path() / ("kl_bench_basepack_" + std::to_string(rd()));
  fs::create_directories(g_dir / "cdn/base");
  writePack(g_dir / "cdn/base/firstzip3.zab");
  std::string error;
  if (!startNginx(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    fs::remove_all(g_dir);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // nginx is stopped and reaped before its files and logs are removed.
  stopNginx();
  fs::remove_all(g_dir);
  // A benchmark filter can leave one side without runs, and the ratio would then divide by zero.
  if (g_oursRuns > 0 && g_curlRuns > 0)
    std::printf("base pack download / curl -o: %.2f (%.2f s / %.2f s per 1.2 GiB)\n",
                (g_oursSeconds / g_oursRuns) / (g_curlSeconds / g_curlRuns),
                g_oursSeconds / g_oursRuns, g_curlSeconds / g_curlRuns);
  return 0;
}
