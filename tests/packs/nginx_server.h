/*
 * Writes a small nginx configuration, spawns the binary with it and waits until the port accepts
 * connections. start() either returns true with the server reachable or fills in the reason. pid_
 * is positive just while there is a child to stop, and the destructor relies on that to end and
 * reap it.
 */
#pragma once
// A real nginx serving a folder on 127.0.0.1, started and stopped by a test.
// The configuration, logs and pid file live in a temporary folder of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/free_port.h"
#include "tools/tool_runner.h"

extern char** environ;

namespace packtest {

class NginxServer {
 public:
  static constexpr const char* kBinary = "/usr/sbin/nginx";

  // Lets a test find out beforehand whether nginx can be run on this machine.
  static bool available() { return ::access(kBinary, X_OK) == 0; }

  // Serves `root`; `error` says why when it could not start.
  bool start(const std::string& root, std::string& error) {
    port_ = testsupport::freeLoopbackPort();
    std::filesystem::path dir = tmp_.path();
    // nginx gets its own writable temporary folders here, as its built-in defaults may need other
    // rights.
    for (const char* sub : {"logs", "body", "proxy", "fastcgi", "uwsgi", "scgi"})
      std::filesystem::create_directories(dir / sub);
    std::string conf = (dir / "nginx.conf").string();
    // Without daemon and master mode the spawned process is the server itself, so pid_ is the
    // right one to wait for and signal. The stream closes at the end of the statement, so the file
    // is complete before nginx reads it.
    std::ofstream(conf) << "daemon off;\n"
                        << "master_process off;\n"
                        << "worker_processes 1;\n"
                        << "error_log " << (dir / "logs/error.log").string() << ";\n"
                        << "pid " << (dir / "nginx.pid").string() << ";\n"
                        << "events { worker_connections 64; }\n"
                        << "http {\n"
                        << "  access_log off;\n"
                        << "  client_body_temp_path " << (dir / "body").string() << ";\n"
                        << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
                        << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
                        << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
                        << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
                        << "  server {\n"
                        << "    listen 127.0.0.1:" << port_ << ";\n"
                        << "    root " << root << ";\n"
                        << "    location / { }\n"
                        << "  }\n"
                        << "}\n";
    std::string prefix = dir.string() + "/";
    // The array points into `prefix` and `conf`, which therefore have to live until the spawn
    // returns.
    const char* argv[] = {kBinary, "-p", prefix.c_str(), "-c", conf.c_str(), nullptr};
    if (posix_spawn(&pid_, kBinary, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      error = "cannot run nginx";
      // The pid is unspecified after a failed spawn, so it is reset to keep the destructor from
      // signalling it.
      pid_ = -1;
      return false;
    }
    // 500 rounds with 10 ms of sleep give nginx about five seconds to come up.
    for (int i = 0; i < 500; ++i) {
      if (accepts()) return true;
      int status = 0;
      // With WNOHANG the call returns 0 while nginx still runs. Once it returns the pid, the child
      // is reaped and the number may be reused, so pid_ is cleared.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error = "nginx exited: " + tooltest::readFile(dir / "logs/error.log");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The process is still running here; pid_ is kept so that the destructor ends it.
    error = "nginx does not accept connections";
    return false;
  }

  ~NginxServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      // Waits for the exit, so nginx is gone before tmp_, destroyed after this body, is cleaned
      // up.
      waitpid(pid_, &status, 0);
    }
  }

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  bool accepts() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A completed connect is proof enough that nginx listens; no request is sent.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  tooltest::TempDir tmp_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace packtest
