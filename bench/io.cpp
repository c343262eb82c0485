// Throughput of the engine's I/O services: the HTTP body stream over loopback,
// preference saves, asset package loads.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "engine/io/asset_package.h"
#include "engine/io/http_client.h"
#include "engine/io/prefs.h"

namespace {

// Serves one connection: any request gets `size` bytes.
class OneShotServer {
 public:
  // The port in addr stays 0, so bind lets the kernel pick a free one and getsockname reads it
  // back for url(). Listening starts before the thread does, so a client may connect as soon as
  // the constructor returns.
  explicit OneShotServer(uint64_t size) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, size] {
      int c = ::accept(listen_, nullptr, nullptr);
      // The destructor's shutdown of the listening socket ends a pending accept with an error, so
      // a server that was never contacted can still be joined.
      if (c < 0) return;
      char req[4096];
      (void)::recv(c, req, sizeof req, 0);
      std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                         "\r\nConnection: close\r\n\r\n";
      (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      std::string block(256 * 1024, 'b');
      for (uint64_t sent = 0; sent < size;) {
        // The last block is cut to what is left; a size of 64 MiB goes out as 256 full blocks if
        // no send is partial.
        size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - sent));
        ssize_t w = ::send(c, block.data(), n, MSG_NOSIGNAL);
        // MSG_NOSIGNAL turns a client that hung up into a failed send, which ends the loop here
        // instead of killing the process with SIGPIPE.
        if (w <= 0) break;
        sent += static_cast<uint64_t>(w);
      }
      ::close(c);
    });
  }
  ~OneShotServer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pack"; }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

void BM_HttpStreamRead(benchmark::State& state) {
  const uint64_t size = 64ull * 1024 * 1024;
  std::vector<char> buf(2048000);  // the pack downloaders' buffer
  for (auto _ : state) {
    // A server answers one connection, so each iteration needs its own, and its setup is part of
    // the measured time. It is declared before req so that req is destroyed first, ahead of the
    // join in the server's destructor.
    OneShotServer server(size);
    engine::HttpRequest req(server.url());
    if (req.send() != engine::HttpError::None) state.SkipWithError("no reply");
    uint64_t total = 0;
    for (;;) {
      auto r = req.read(buf.data(), buf.size());
      if (r.status != engine::HttpReadStatus::Data) break;
      total += r.bytes;
    }
    // The read loop stops at any status but Data, so the end of the body and a failure look alike
    // there; the byte total tells them apart.
    if (total != size) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
// Wall time is used because this thread also waits for the server thread, which its own CPU time
// would leave out.
BENCHMARK(BM_HttpStreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string tempPath(const std::string& name) {
  // The process id keeps benchmark processes running side by side off each other's files.
  return (std::filesystem::temp_directory_path() / (name + std::to_string(getpid()))).string();
}

void BM_PrefsSave(benchmark::State& state) {
  std::string path = tempPath("kl_bench_prefs_");
  engine::Prefs::open(path);
  int i = 0;
  for (auto _ : state) {
    // The counter runs on across iterations, so every save has changed values: with 100 keys, key0
    // gets 1, then 101.
    for (int k = 0; k < state.range(0); ++k) engine::Prefs::setInt("key" + std::to_string(k), ++i);
    engine::Prefs::save();
  }
  engine::Prefs::close();
  std::filesystem::remove(path);
  // Removing a side file that does not exist just returns false.
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
}
BENCHMARK(BM_PrefsSave)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_AssetPackageLoad(benchmark::State& state) {
  std::string path = tempPath("kl_bench_pkg_");
  engine::AssetPackageWriter w;
  for (int k = 0; k < 6; ++k)
    w.add("module" + std::to_string(k), std::vector<uint8_t>(4 << 20, static_cast<uint8_t>(k)));
  w.write(path, 64);
  for (auto _ : state) {
    auto pkg = engine::AssetPackage::open(path, 64);
    auto bytes = pkg->loadBytes("module5");
    benchmark::DoNotOptimize(bytes);
  }
  // Only one 4 MiB module of the six is counted, as only that one is loaded; the time also
  // includes opening the package.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (4 << 20));
  std::filesystem::remove(path);
}
BENCHMARK(BM_AssetPackageLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
