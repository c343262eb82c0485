/*
 * Serves bodies from memory to HTTP clients on the loopback interface and records what they asked
 * for. The test thread fills the path table while the catch-all GET handler reads it on server
 * threads, so both sides take the same mutex. The handler records the path and query before the
 * lookup, which is why requests that end in 404 are recorded too. Construction returns only once
 * the listener runs, so addresses from url() can be requested at once.
 */
#pragma once
// A loopback static file server standing in for the CDN, run on its own thread.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace configtest {

class CdnServer {
 public:
  CdnServer() {
    // Idle connections are dropped after one second, so the join in the destructor is not held up
    // for long by a client that keeps its connection open.
    server_.set_keep_alive_timeout(1);
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(req.path);
      auto q = req.target.find('?');
      queries_[req.path] = q == std::string::npos ? std::string() : req.target.substr(q + 1);
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/json");
    });
    // Binding before the thread starts fixes the port, so url() never reads it while it changes.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~CdnServer() {
    server_.stop();
    thread_.join();
  }

  // "http://127.0.0.1:port" + path.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void put(const std::string& path, const std::string& body, int status = 200) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = {status, body};
  }
  void remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
  }
  // Serves every file below `dir` under `prefix` + its relative path.
  void putTree(const std::filesystem::path& dir, const std::string& prefix) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // put() locks for each file; holding the non-recursive mutex around this loop would
      // deadlock.
      put(prefix + std::filesystem::relative(entry.path(), dir).generic_string(), text.str());
    }
  }
  // Paths requested so far, in order.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // The query (after "?") of the last request for `path`.
  std::string query(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = queries_.find(path);
    return it == queries_.end() ? std::string() : it->second;
  }
  // Leaves the recorded queries in place, so query() still answers for requests made earlier.
  void clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  struct File {
    int status;
    std::string body;
  };
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
  std::vector<std::string> requests_;
  std::map<std::string, std::string> queries_;
};

}  // namespace configtest
