#include "engine/io/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/io/curl_global.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine {

namespace {

// The file a local address names: "file:///a/b%20c" and "file://localhost/a/b%20c" name
// "/a/b c"; "file://rel/x" names "rel/x" (relative to the working folder); a plain
// absolute path "/a/b" names itself, undecoded.
std::string localPathOf(const std::string& url) {
  if (!url.empty() && url[0] == '/') return url;
  std::string rest = url.substr(7);
  if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      out += rest[i];
    }
  }
  return out;
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool isLocal(const std::string& url) {
  return startsWithNoCase(url, "file://") || (!url.empty() && url[0] == '/');
}

// Local addresses serve the packaged folder only: an address that came from a
// configuration file must not make a web request read any file on the device.
bool insideFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return r == root.end() && t != target.end();
}

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::vector<uint8_t>*>(user);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

}  // namespace

// Runs every web request of one engine: a curl multi handle pumped without
// blocking in the early phase of each frame, where finished requests complete.
class WebRequestService {
 public:
  explicit WebRequestService(Engine& e) : engine_(e) {
    curlGlobalInit();
    multi_ = curl_multi_init();
    hook_ = engine_.addFrameHook(FramePhase::Early, [this] { pump(); });
  }
  ~WebRequestService() {
    engine_.removeFrameHook(hook_);
    // Requests that outlive the engine end as aborted.
    auto live = requests_;
    for (auto* r : live) abort(r, "engine shut down");
    curl_multi_cleanup(multi_);
  }

  void start(WebRequest* r, int timeoutSeconds);
  void abort(WebRequest* r, const std::string& why);

 private:
  void pump();
  void complete(WebRequest* r, CURLcode code);
  void readFile(WebRequest* r);

  Engine& engine_;
  CURLM* multi_ = nullptr;
  int hook_ = 0;
  std::vector<WebRequest*> requests_;  // in flight, in start order
};

struct WebRequest::Impl {
  WebRequestService* service = nullptr;
  CURL* easy = nullptr;  // null for file:// requests
  std::vector<uint8_t> body;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool inFlight = false;
};

std::shared_ptr<WebRequest> WebRequest::get(const std::string& url, int timeoutSeconds) {
  std::shared_ptr<WebRequest> r(new WebRequest(url));
  r->impl_ = std::make_unique<Impl>();
  Engine::current().service<WebRequestService>().start(r.get(), timeoutSeconds);
  return r;
}

WebRequest::WebRequest(std::string url) : url_(std::move(url)) {}

WebRequest::~WebRequest() {
  dispose();
}

void WebRequest::dispose() {
  if (impl_ && impl_->inFlight && impl_->service) impl_->service->abort(this, "request disposed");
}

void WebRequest::finish(WebResult result, long status, std::vector<uint8_t> body,
                        std::string error) {
  result_ = result;
  status_ = status;
  body_ = std::move(body);
  error_ = std::move(error);
  setProgress(1);
  markDone();
}

void WebRequestService::start(WebRequest* r, int timeoutSeconds) {
  WebRequest::Impl* impl = r->impl();
  impl->service = this;
  impl->inFlight = true;
  requests_.push_back(r);
  const std::string& url = r->url();
  if (isLocal(url)) return;  // read in the next early phase
  if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) return;

  CURL* h = curl_easy_init();
  impl->easy = h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PRIVATE, r);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &impl->body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl->errorBuffer);
  applyTransferPolicy(h, url);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (timeoutSeconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
  curl_multi_add_handle(multi_, h);
  int running = 0;
  curl_multi_perform(multi_, &running);  // starts name resolution and connecting at once
}

void WebRequestService::abort(WebRequest* r, const std::string& why) {
  WebRequest::Impl* impl = r->impl();
  if (!impl->inFlight) return;
  if (impl->easy) {
    curl_multi_remove_handle(multi_, impl->easy);
    curl_easy_cleanup(impl->easy);
    impl->easy = nullptr;
  }
  impl->inFlight = false;
  impl->service = nullptr;
  std::erase(requests_, r);
  r->finish(WebResult::ConnectionError, 0, {}, why);
}

void WebRequestService::readFile(WebRequest* r) {
  WebRequest::Impl* impl = r->impl();
  impl->inFlight = false;
  impl->service = nullptr;
  std::string path = localPathOf(r->url());
  if (!insideFolder(path, engine_.application().streamingAssetsPath())) {
    r->finish(WebResult::ConnectionError, 0, {}, "not in the packaged folder: " + r->url());
    return;
  }
  std::vector<uint8_t> body;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    r->finish(WebResult::ConnectionError, 0, {}, "cannot read " + r->url());
    return;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) body.insert(body.end(), buf, buf + n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed)
    r->finish(WebResult::ConnectionError, 0, {}, "cannot read " + r->url());
  else
    r->finish(WebResult::Success, 200, std::move(body), "");
}

void WebRequestService::complete(WebRequest* r, CURLcode code) {
  WebRequest::Impl* impl = r->impl();
  long status = 0;
  curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &status);
  std::string error = code == CURLE_OK       ? ""
                      : impl->errorBuffer[0] ? impl->errorBuffer
                                             : curl_easy_strerror(code);
  curl_multi_remove_handle(multi_, impl->easy);
  curl_easy_cleanup(impl->easy);
  impl->easy = nullptr;
  impl->inFlight = false;
  impl->service = nullptr;
  std::erase(requests_, r);
  if (code != CURLE_OK)
    r->finish(WebResult::ConnectionError, status, std::move(impl->body), error);
  else if (status >= 400)
    r->finish(WebResult::ProtocolError, status, std::move(impl->body),
              "HTTP/1.1 " + std::to_string(status));
  else
    r->finish(WebResult::Success, status, std::move(impl->body), "");
}

void WebRequestService::pump() {
  // Local and unsupported requests started before this frame complete now.
  auto snapshot = requests_;
  for (auto* r : snapshot) {
    if (r->impl()->easy) continue;
    std::erase(requests_, r);
    if (isLocal(r->url())) {
      readFile(r);
    } else {
      r->impl()->inFlight = false;
      r->impl()->service = nullptr;
      r->finish(WebResult::ConnectionError, 0, {}, "unsupported address " + r->url());
    }
  }
  if (requests_.empty()) return;
  int running = 0;
  curl_multi_perform(multi_, &running);
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    WebRequest* r = nullptr;
    curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &r);
    CURLcode code = m->data.result;
    if (r) complete(r, code);
  }
  for (auto* r : requests_) {
    if (!r->impl()->easy) continue;
    curl_off_t got = 0, total = 0;
    curl_easy_getinfo(r->impl()->easy, CURLINFO_SIZE_DOWNLOAD_T, &got);
    curl_easy_getinfo(r->impl()->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    if (total > 0) r->setProgress(static_cast<float>(got) / static_cast<float>(total) * 0.99f);
  }
}

}  // namespace engine
