/*
 * Serves files over HTTP on the loopback address and distorts replies as the configured faults
 * demand. A request thread takes the matching fault, settles status and byte range, records the
 * request and hands httplib a provider that sends the body piece by piece. Faults, records,
 * listener and the stop flag live in Impl under one mutex, shared by request threads and the
 * public methods. stop() raises the flag and wakes sleeping replies before it closes the server,
 * so a long stall does not hold it up.
 */
#include "engine/io/cdn_server.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/core/text.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

// The largest piece of a body read and sent at once, and the size of each transfer's buffer.
constexpr size_t kChunk = 64 * 1024;

// Succeeds only when the whole text is the number: "", " 12" and "12x" fail. The last one still
// leaves 12 in `out`, so a caller must not use `out` after false.
template <class T>
bool number(std::string_view s, T& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::string trim(std::string_view s) {
  return std::string(trimBlanks(s));
}

std::string contentType(const fs::path& p) {
  std::string ext = p.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt" || ext == ".dis") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// The third form is how an IPv4 loopback peer appears on an IPv6 socket.
bool loopbackPeer(const std::string& addr) {
  return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1";
}

// A request path is served only when it cannot leave the root.
bool safeRelative(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  std::stringstream ss(path.substr(1));
  std::string seg;
  // Only a whole segment counts: "/a/../b" is refused, "/a..b" passes. Symbolic links are not
  // looked at here; handleFile checks the resolved path.
  while (std::getline(ss, seg, '/'))
    if (seg == "..") return false;
  return true;
}

// One satisfiable byte range, or none.
enum class RangeKind { None, Satisfiable, Unsatisfiable };

// None means that the header is ignored and the whole file is sent; `first` and `last` may have
// been changed by then. With a size of 1000, "bytes=-300" gives 700 to 999, "bytes=900-2000" gives
// 900 to 999, and "bytes=1000-" is unsatisfiable.
RangeKind parseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last) {
  const std::string unit = "bytes=";
  if (header.rfind(unit, 0) != 0) return RangeKind::None;
  std::string spec = trim(header.substr(unit.size()));
  if (spec.find(',') != std::string::npos) return RangeKind::None;  // several ranges: whole file
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return RangeKind::None;
  std::string a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  if (a.empty()) {
    int64_t suffix = 0;
    if (!number(b, suffix) || suffix < 0) return RangeKind::None;
    if (suffix == 0 || size == 0) return RangeKind::Unsatisfiable;
    // A suffix longer than the file means the whole file: 5000 of 1000 bytes starts at 0, not at
    // -4000.
    first = std::max<int64_t>(0, size - suffix);
    last = size - 1;
    return RangeKind::Satisfiable;
  }
  if (!number(a, first) || first < 0) return RangeKind::None;
  if (b.empty()) {
    last = size - 1;
  } else if (!number(b, last) || last < first) {
    return RangeKind::None;
  }
  // This also catches an empty file, where "bytes=0-" has first 0 and size 0.
  if (first >= size) return RangeKind::Unsatisfiable;
  last = std::min(last, size - 1);
  return RangeKind::Satisfiable;
}

}  // namespace

// Items may come in any order, empty ones are skipped, and a repeated key keeps its last value.
// The first bad item ends the parse, and `error` names it.
std::optional<CdnFault> CdnFault::parse(const std::string& text, std::string& error) {
  CdnFault f;
  std::stringstream ss(text);
  std::string item;
  bool any = false;
  while (std::getline(ss, item, ',')) {
    item = trim(item);
    if (item.empty()) continue;
    any = true;
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    // A key without "=" gets an empty value, so "whole" is accepted while a bare "drop" fails in
    // number().
    std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    bool ok = true;
    if (key == "prefix") {
      ok = !value.empty() && value.front() == '/';
      f.prefix = value;
    } else if (key == "drop") {
      ok = number(value, f.dropAfter) && f.dropAfter >= 0;
    } else if (key == "stall") {
      size_t colon = value.find(':');
      ok = colon != std::string::npos && number(value.substr(0, colon), f.stallAfter) &&
           f.stallAfter >= 0 && number(value.substr(colon + 1), f.stallSeconds) &&
           f.stallSeconds >= 0;
    } else if (key == "whole") {
      ok = value.empty();
      f.ignoreRange = true;
    } else if (key == "status") {
      ok = number(value, f.status) && f.status >= 100 && f.status <= 599;
    } else if (key == "throttle") {
      ok = number(value, f.throttle) && f.throttle > 0;
    } else if (key == "nolength") {
      ok = value.empty();
      f.noContentLength = true;
    } else if (key == "times") {
      ok = number(value, f.times) && f.times > 0;
    } else {
      // An unknown key makes the line invalid, so a misspelt fault is reported rather than
      // ignored.
      ok = false;
    }
    if (!ok) {
      error = "bad fault item \"" + item + "\"";
      return std::nullopt;
    }
  }
  if (!any) {
    error = "empty fault";
    return std::nullopt;
  }
  return f;
}

// Uses the syntax of parse() and leaves out what is at its default. A drop or stall at 0 is
// written, since -1 is what stands for none there.
std::string CdnFault::toString() const {
  std::string s = "prefix=" + prefix;
  if (dropAfter >= 0) s += ",drop=" + std::to_string(dropAfter);
  if (stallAfter >= 0) {
    std::ostringstream secs;
    // The stream prints 30 where std::to_string would print 30.000000.
    secs << stallSeconds;
    s += ",stall=" + std::to_string(stallAfter) + ":" + secs.str();
  }
  if (ignoreRange) s += ",whole";
  if (status) s += ",status=" + std::to_string(status);
  if (throttle) s += ",throttle=" + std::to_string(throttle);
  if (noContentLength) s += ",nolength";
  if (times) s += ",times=" + std::to_string(times);
  return s;
}

struct CdnServer::Impl {
  CdnServerOptions options;
  httplib::Server http;
  std::thread thread;
  int port = 0;
  fs::path root;

  // Guards stopping, faults, requests and listener. It is not recursive, so code holding it must
  // not call a method that locks it.
  mutable std::mutex mutex;
  std::condition_variable wake;  // stalled and throttled replies wait on it
  bool stopping = false;
  bool started = false;
  std::vector<CdnFault> faults;
  std::vector<CdnRequestRecord> requests;
  std::function<void(const CdnRequestRecord&)> listener;

  // Sleeps until `until` or until the server stops; false when it stopped.
  bool sleepUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex);
    // wait_until returns the predicate's value, hence the negation. When stopping is already set
    // it returns without sleeping, so a stop before the wait is not missed.
    return !wake.wait_until(lock, until, [&] { return stopping; });
  }

  // The longest matching prefix wins: with "/" and "/a" set, "/a/1" takes the second. Prefixes are
  // compared as plain text, so "/a" matches "/ab" too.
  std::optional<CdnFault> takeFault(const std::string& path) {
    std::lock_guard lock(mutex);
    auto best = faults.end();
    for (auto it = faults.begin(); it != faults.end(); ++it)
      if (path.rfind(it->prefix, 0) == 0 &&
          (best == faults.end() || it->prefix.size() > best->prefix.size()))
        best = it;
    if (best == faults.end()) return std::nullopt;
    CdnFault f = *best;
    // The copy is made before the count falls, so the last use of a times=1 fault is still
    // recorded as times=1. A count of 0 is never lowered and the fault stays.
    if (best->times > 0 && --best->times == 0) faults.erase(best);
    return f;
  }

  void record(CdnRequestRecord r) {
    std::function<void(const CdnRequestRecord&)> l;
    {
      std::lock_guard lock(mutex);
      requests.push_back(r);
      // The listener is copied and called after the lock is released, so it may itself call
      // requests() or addFault() without a deadlock.
      l = listener;
    }
    if (l) l(r);
  }

  void addFault(const CdnFault& f) {
    std::lock_guard lock(mutex);
    // Keeps one fault per prefix, so takeFault never has to choose between two matches of the same
    // length.
    std::erase_if(faults, [&](const CdnFault& g) { return g.prefix == f.prefix; });
    faults.push_back(f);
  }

  void handleControl(const httplib::Request& req, httplib::Response& res) {
    if (!loopbackPeer(req.remote_addr)) {
      res.status = 403;
      res.set_content("forbidden\n", "text/plain");
      return;
    }
    if (req.method == "POST") {
      std::string error;
      if (!addFaultsText(req.body, error)) {
        res.status = 400;
        res.set_content(error + "\n", "text/plain");
        return;
      }
    } else if (req.method == "DELETE") {
      std::lock_guard lock(mutex);
      faults.clear();
    }
    // Each accepted method ends here, so POST and DELETE answer with the faults as they are after
    // the change. The lock is taken anew because addFaultsText locks for itself.
    std::string list;
    {
      std::lock_guard lock(mutex);
      for (const auto& f : faults) list += f.toString() + "\n";
    }
    res.status = 200;
    res.set_content(list, "text/plain");
  }

  bool addFaultsText(const std::string& text, std::string& error) {
    // All lines are parsed before the first fault is added, which is what makes a bad line leave
    // the faults untouched. Text with only blank lines succeeds and adds nothing.
    std::vector<CdnFault> parsed;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
      if (trim(line).empty()) continue;
      auto f = CdnFault::parse(line, error);
      if (!f) return false;
      parsed.push_back(*f);
    }
    for (const auto& f : parsed) addFault(f);
    return true;
  }

  void handleFile(const httplib::Request& req, httplib::Response& res);
};

// The fault is taken before the file is looked up, so a request for a missing file also uses up
// one of its times. Each return goes through finish(), which sets the status and records the
// request.
void CdnServer::Impl::handleFile(const httplib::Request& req, httplib::Response& res) {
  // Ranges are answered here, with the faults in mind; the library must not apply them again.
  const_cast<httplib::Request&>(req).ranges.clear();

  CdnRequestRecord rec;
  rec.method = req.method;
  rec.path = req.path;
  size_t q = req.target.find('?');
  if (q != std::string::npos) rec.query = req.target.substr(q + 1);
  rec.range = req.get_header_value("Range");

  std::optional<CdnFault> fault = takeFault(req.path);
  if (fault) rec.fault = fault->toString();
  auto finish = [&](int status) {
    res.status = status;
    rec.status = status;
    record(rec);
  };

  if (fault && fault->status) {
    res.set_content("status " + std::to_string(fault->status) + " forced\n", "text/plain");
    return finish(fault->status);
  }

  std::error_code ec;
  fs::path file;
  bool found = false;
  if (safeRelative(req.path)) {
    // Resolves symbolic links, so a link that leads out of the root gives a relative path starting
    // with ".." and ends as 404. The comparison is purely textual and relies on start() having
    // made root canonical.
    file = fs::weakly_canonical(root / req.path.substr(1), ec);
    auto rel = file.lexically_relative(root);
    found = !ec && !rel.empty() && *rel.begin() != ".." && fs::is_regular_file(file, ec);
  }
  if (!found) {
    res.set_content("not found\n", "text/plain");
    return finish(404);
  }
  int64_t size = int64_t(fs::file_size(file, ec));
  if (ec) {
    res.set_content("cannot read\n", "text/plain");
    return finish(500);
  }

  int64_t first = 0, last = size - 1;
  int status = 200;
  if (!rec.range.empty() && !(fault && fault->ignoreRange)) {
    switch (parseRange(rec.range, size, first, last)) {
      case RangeKind::None:
        // parseRange may have stored a value before it gave up: "bytes=500-x" leaves first at 500.
        first = 0;
        last = size - 1;
        break;
      case RangeKind::Satisfiable:
        status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                            std::to_string(last) + "/" + std::to_string(size));
        break;
      case RangeKind::Unsatisfiable:
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("", "text/plain");
        return finish(416);
    }
  }
  res.set_header("Accept-Ranges", "bytes");
  // Both ends are inclusive, so 700 to 999 is 300 bytes; an empty file has last -1 and length 0.
  const int64_t length = last - first + 1;

  struct Transfer {
    std::ifstream in;
    int64_t first, length, sent = 0;
    bool stalled = false;
    CdnFault fault;
    std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
    std::vector<char> buffer;
  };
  // The provider runs after this handler has returned, so the state must outlive it. It is shared
  // because std::function needs a copyable callable and an ifstream cannot be copied.
  auto t = std::make_shared<Transfer>();
  t->in.open(file, std::ios::binary);
  t->first = first;
  t->length = length;
  // Without a fault the default one stays, whose values switch nothing on, so the pump needs no
  // separate case.
  if (fault) t->fault = *fault;
  t->buffer.resize(kChunk);
  if (!t->in) {
    res.set_content("cannot read\n", "text/plain");
    return finish(500);
  }

  // Sends the next piece of the body; false ends the reply (and closes the connection).
  auto pump = [this, t](httplib::DataSink& sink) -> bool {
    const CdnFault& f = t->fault;
    if (f.dropAfter >= 0 && t->sent >= f.dropAfter) return false;
    if (f.stallAfter >= 0 && !t->stalled && t->sent >= f.stallAfter) {
      // Marked before the sleep, so the stall happens once and the next call goes on sending.
      t->stalled = true;
      auto until = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(f.stallSeconds));
      if (!sleepUntil(until)) return false;
    }
    // Pieces are cut to end exactly at a fault's byte. With drop=4096,stall=1000:30 and a longer
    // file, the first call sends 1000 bytes, the second sleeps 30 s and sends 3096, and the third
    // returns false.
    int64_t n = std::min<int64_t>(t->length - t->sent, kChunk);
    if (f.dropAfter >= 0) n = std::min(n, f.dropAfter - t->sent);
    if (f.stallAfter >= 0 && !t->stalled && f.stallAfter > t->sent)
      n = std::min(n, f.stallAfter - t->sent);
    // About a twentieth of a second's bytes per piece keeps the flow even: throttle=65536 gives
    // 3276. The lower bound of 1 keeps a throttle below 20 from giving empty pieces.
    if (f.throttle > 0) n = std::min<int64_t>(n, std::max<int64_t>(1, f.throttle / 20));
    t->in.seekg(t->first + t->sent);
    t->in.read(t->buffer.data(), n);
    // A file that shrank since its size was taken gives a short read; the reply ends rather than
    // sending stale buffer bytes.
    if (t->in.gcount() != n) return false;
    if (!sink.write(t->buffer.data(), size_t(n))) return false;
    t->sent += n;
    if (f.throttle > 0) {
      // The due time comes from all bytes sent since the start, so small delays do not add up: at
      // 65536 per second, 131072 bytes are due after 2 s.
      auto due = t->begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(double(t->sent) / f.throttle));
      if (!sleepUntil(due)) return false;
    }
    {
      // Without a stall or throttle nothing above looks at the flag, so a long plain transfer
      // notices a stop here.
      std::lock_guard lock(mutex);
      if (stopping) return false;
    }
    return true;
  };

  std::string type = contentType(file);
  if (fault && fault->noContentLength) {
    res.set_header("Connection", "close");
    res.set_content_provider(type, [t, pump](size_t, httplib::DataSink& sink) {
      // With no length announced, httplib cannot tell where the body ends, so the provider has to
      // say so. An empty file is done on the first call.
      if (t->sent >= t->length) {
        sink.done();
        return true;
      }
      return pump(sink);
    });
  } else if (length == 0) {
    // Only an empty file comes here, as a satisfiable range holds at least one byte.
    res.set_content("", type);
  } else {
    res.set_content_provider(size_t(length), type, [pump](size_t, size_t, httplib::DataSink& sink) {
      return pump(sink);
    });
  }
  // Recorded before the body goes out, so a reply that is later dropped still shows 200 or 206.
  finish(status);
}

CdnServer::CdnServer(CdnServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

CdnServer::~CdnServer() {
  stop();
}

bool CdnServer::start(std::string& error) {
  Impl& m = *impl_;
  if (m.started) {
    error = "already started";
    return false;
  }
  std::error_code ec;
  m.root = fs::weakly_canonical(m.options.root, ec);
  if (ec || !fs::is_directory(m.root, ec)) {
    error = "not a folder: " + m.options.root;
    return false;
  }
  // Slow readers (a launcher reading once per frame) must not be cut off by the server.
  m.http.set_write_timeout(120, 0);
  m.http.set_read_timeout(30, 0);
  // An idle kept-alive connection holds up stop() for this long.
  m.http.set_keep_alive_timeout(1);
  // Headers and body go out in separate writes; with Nagle's algorithm the body
  // of every reply on a kept-alive connection waits for the client's delayed ACK
  // (40 ms on Linux), as no real CDN would make it wait.
  m.http.set_tcp_nodelay(true);
  // A stalled or throttled reply occupies its worker throughout, so the pool has to be large
  // enough to answer others meanwhile.
  m.http.new_task_queue = [] { return new httplib::ThreadPool(32); };
  if (m.options.control) {
    auto control = [&m](const httplib::Request& req, httplib::Response& res) {
      m.handleControl(req, res);
    };
    // Registered before the catch-all below, because httplib takes the first matching handler and
    // ".*" would claim GET here too.
    m.http.Get("/__faults", control);
    m.http.Post("/__faults", control);
    m.http.Delete("/__faults", control);
  }
  m.http.Get(".*",
             [&m](const httplib::Request& req, httplib::Response& res) { m.handleFile(req, res); });
  // Binding happens on the caller's thread, so a failure can be returned in `error` and the port
  // is known before start() returns.
  if (m.options.port > 0) {
    if (!m.http.bind_to_port("127.0.0.1", m.options.port)) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(m.options.port);
      return false;
    }
    m.port = m.options.port;
  } else {
    m.port = m.http.bind_to_any_port("127.0.0.1");
    if (m.port <= 0) {
      error = "cannot listen on 127.0.0.1";
      return false;
    }
  }
  m.started = true;
  m.thread = std::thread([&m] { m.http.listen_after_bind(); });
  // A stop() before the accept loop runs would be lost, so wait until it does.
  while (!m.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void CdnServer::stop() {
  Impl& m = *impl_;
  if (!m.started) return;
  {
    // Set under the mutex, so that a reply between testing the flag and falling asleep cannot miss
    // the wake-up.
    std::lock_guard lock(m.mutex);
    m.stopping = true;
  }
  m.wake.notify_all();
  m.http.stop();
  if (m.thread.joinable()) m.thread.join();
  m.started = false;
}

bool CdnServer::running() const {
  return impl_->started;
}
int CdnServer::port() const {
  return impl_->port;
}
// Useful only after start() has bound a port; before that the port is 0.
std::string CdnServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

void CdnServer::addFault(const CdnFault& fault) {
  impl_->addFault(fault);
}

bool CdnServer::addFaults(const std::string& text, std::string& error) {
  return impl_->addFaultsText(text, error);
}

void CdnServer::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<CdnFault> CdnServer::faults() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->faults;
}

std::vector<CdnRequestRecord> CdnServer::requests() const {
  // Returns a copy, so the caller can walk through it while new requests are recorded.
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void CdnServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

// A request already in record() may still call the previous listener after this returns, so what
// that one uses must live on for a while.
void CdnServer::setRequestListener(std::function<void(const CdnRequestRecord&)> listener) {
  std::lock_guard lock(impl_->mutex);
  impl_->listener = std::move(listener);
}

}  // namespace engine
