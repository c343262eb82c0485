/*
 * Runs one GET on a curl multi handle that the calling thread drives itself: send(), read() and
 * receive() call pumpOnce(), and curl hands over headers and body through callbacks during those
 * calls. send() pumps until onHeader() has seen the blank line of the final reply. Body bytes go
 * to onBody(), which writes straight into the buffer read() has lent it and keeps the surplus in
 * overflow_ for a later read. When that store is full the transfer pauses until the next read() or
 * receive(). abort() may come from another thread, so it touches just an atomic flag and, under
 * wakeMutex_, the multi handle.
 */
#include "engine/io/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "engine/core/text.h"
#include "engine/io/curl_global.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

std::string trim(std::string_view s) {
  return std::string(trimBlanks(s));
}

// Cut to whole milliseconds and never below 0, so 0.7 ms left already gives 0, which the waiting
// loops take as the time-out.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

struct HttpRequest::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  static size_t body(char* data, size_t size, size_t count, void* user) {
    return static_cast<HttpRequest*>(user)->onBody(data, size * count);
  }
  static size_t header(char* data, size_t size, size_t count, void* user) {
    return static_cast<HttpRequest*>(user)->onHeader(data, size * count);
  }
};

HttpRequest::HttpRequest(std::string url) : url_(std::move(url)) {}

HttpRequest::~HttpRequest() {
  close();
}

void HttpRequest::setBufferLimit(size_t bytes) {
  bufferLimit_ = std::max<size_t>(bytes, 64 * 1024);
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (auto it = headers_.rbegin(); it != headers_.rend(); ++it)
    if (equalsNoCase(it->first, name)) return it->second;
  return std::nullopt;
}

size_t HttpRequest::onHeader(const char* data, size_t len) {
  std::string_view line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new reply (after a 1xx or a redirect): forget the previous one's headers.
    headers_.clear();
    size_t sp = line.find(' ');
    status_ =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1)).c_str());
    return len;
  }
  // The blank line closes a header block. A 1xx block, or a 3xx one with a Location, is followed
  // by another, so send() keeps waiting; a 304 without Location is final.
  if (trim(line).empty()) {
    bool interim = status_ / 100 == 1;
    bool redirect = status_ / 100 == 3 && header("Location").has_value();
    if (!interim && !redirect) {
      headersDone_ = true;
      auto length = header("Content-Length");
      auto encoding = header("Transfer-Encoding");
      contentLength_ = -1;
      // A chunked reply leaves the length at -1 even if it also names one, and so does a value
      // with trailing characters such as 12x.
      if (length && !(encoding && !equalsNoCase(*encoding, "identity"))) {
        char* end = nullptr;
        long long v = std::strtoll(length->c_str(), &end, 10);
        if (end && *end == '\0' && v >= 0) contentLength_ = v;
      }
    }
    return len;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    headers_.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return len;
}

size_t HttpRequest::onBody(const char* data, size_t len) {
  if (aborted_) return 0;  // makes curl end the transfer
  size_t destRoom = dest_ ? destLen_ - destFilled_ : 0;
  // With nothing held, a chunk is taken whatever its size, since a refused one would come back
  // just as large. Otherwise, with a limit of 65536, 60000 held and no reader's buffer, a chunk of
  // 16384 is refused because 76384 is over.
  size_t held = overflow_.size() - overflowHead_;
  // Hold the chunk back in curl (it delivers it again after unpausing) rather than grow past the
  // limit.
  if (held > 0 && len > destRoom && held + (len - destRoom) > bufferLimit_) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Filling the reader's buffer first keeps the byte order: read() lends it only once overflow_ is
  // drained, and bytes spill over only once it is full.
  size_t direct = std::min(destRoom, len);
  if (direct) {
    std::memcpy(dest_ + destFilled_, data, direct);
    destFilled_ += direct;
  }
  if (direct < len) {
    if (overflowHead_ > 0 && overflowHead_ == overflow_.size()) {
      overflow_.clear();
      overflowHead_ = 0;
    } else if (overflowHead_ > bufferLimit_ / 2) {
      // Bytes already read are dropped only past half the limit, 128 KiB of 256, so that moving
      // the rest is not paid for on each chunk.
      overflow_.erase(overflow_.begin(), overflow_.begin() + static_cast<long>(overflowHead_));
      overflowHead_ = 0;
    }
    // As bytes, so the copy is one block move rather than a conversion per element.
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    overflow_.insert(overflow_.end(), bytes + direct, bytes + len);
  }
  peakBuffered_ = std::max(peakBuffered_, overflow_.size() - overflowHead_);
  checkBuffers();
  return len;
}

void HttpRequest::checkBuffers() const {
  // The read position never passes the held bytes, the caller's buffer is never overfilled,
  // and there is a buffer wherever bytes may go.
  assert(overflowHead_ <= overflow_.size());
  assert(destFilled_ <= destLen_);
  assert(destLen_ == 0 || dest_ != nullptr);
}

void HttpRequest::pumpOnce(int waitMs) {
  if (!impl_ || done_) return;
  int running = 0;
  curl_multi_perform(impl_->multi, &running);
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(impl_->multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    done_ = true;
    doneCode_ = m->data.result;
    if (doneCode_ != CURLE_OK)
      error_ = impl_->errorBuffer[0] ? impl_->errorBuffer
                                     : curl_easy_strerror(static_cast<CURLcode>(doneCode_));
  }
  // No wait once there is something to act on: the end, the final headers for send(), or bytes in
  // the lent buffer for read().
  if (done_ || waitMs <= 0 || (headersDone_ && (destFilled_ > 0 || !dest_))) return;
  curl_multi_poll(impl_->multi, nullptr, 0, waitMs, nullptr);
  curl_multi_perform(impl_->multi, &running);
}

HttpError HttpRequest::send() {
  if (sent_) {
    error_ = "request already sent";
    return HttpError::InvalidRequest;
  }
  sent_ = true;
  if (url_.rfind("http://", 0) != 0 && url_.rfind("https://", 0) != 0) {
    error_ = "unsupported address " + url_;
    return HttpError::InvalidRequest;
  }
  curlGlobalInit();
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    impl_ = std::make_unique<Impl>();
    impl_->multi = curl_multi_init();
    impl_->easy = curl_easy_init();
  }
  CURL* h = impl_->easy;
  curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Impl::body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Impl::header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->errorBuffer);
  applyTransferPolicy(h, url_);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
  std::string range;
  if (rangeFrom_ > 0) {
    range = std::to_string(rangeFrom_) + "-";
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  }
  curl_multi_add_handle(impl_->multi, h);

  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (!headersDone_ && !done_ && !aborted_) {
    // Slices of at most 200 ms make the loop look at the flags and the deadline again; with 120 ms
    // left it waits 120.
    int wait = 200;
    if (timeoutMs_ > 0) {
      wait = std::min(wait, msLeft(deadline));
      if (wait == 0) {
        error_ = "no reply within " + std::to_string(timeoutMs_) + " ms";
        close();
        return HttpError::Timeout;
      }
    }
    pumpOnce(wait);
  }
  if (aborted_) {
    error_ = "aborted";
    return HttpError::Aborted;
  }
  if (!headersDone_) {
    if (error_.empty()) error_ = "connection closed before a reply";
    close();
    return HttpError::ConnectionError;
  }
  return HttpError::None;
}

HttpReadResult HttpRequest::takeBuffered(void* buffer, size_t n) {
  size_t held = overflow_.size() - overflowHead_;
  size_t take = std::min(held, n);
  std::memcpy(buffer, overflow_.data() + overflowHead_, take);
  overflowHead_ += take;
  if (overflowHead_ == overflow_.size()) {
    overflow_.clear();
    overflowHead_ = 0;
  }
  checkBuffers();
  return {take, HttpReadStatus::Data};
}

HttpReadResult HttpRequest::endResult() {
  if (doneCode_ == CURLE_OK) return {0, HttpReadStatus::End};
  return {0, HttpReadStatus::Error};
}

HttpReadResult HttpRequest::read(void* buffer, size_t n) {
  // close() leaves sent_ set and impl_ empty, also when send() failed and closed by itself, so
  // those reads end here.
  if (aborted_ || (sent_ && !impl_)) return {0, HttpReadStatus::Aborted};
  if (!headersDone_) {
    error_ = "read before a reply";
    return {0, HttpReadStatus::Error};
  }
  if (n == 0) return {0, HttpReadStatus::Data};
  size_t held = 0;
  if (overflow_.size() > overflowHead_) {
    held = takeBuffered(buffer, n).bytes;
    if (held == n || done_) return {held, HttpReadStatus::Data};
  } else if (done_) {
    return endResult();
  }

  // For n = 1000 with 300 held, curl may write 700 bytes from offset 300. This must be set before
  // unpausing, which can call onBody() at once.
  dest_ = static_cast<uint8_t*>(buffer) + held;
  destLen_ = n - held;
  destFilled_ = 0;
  if (paused_) {
    // Cleared first, because onBody() may run inside the call below and set it again.
    paused_ = false;
    curl_easy_pause(impl_->easy, CURLPAUSE_CONT);  // may deliver data at once
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_);
  bool timedOut = false;
  while (held == 0 && destFilled_ == 0 && !done_ && !aborted_) {
    int wait = 200;
    if (readTimeoutMs_ > 0) {
      wait = std::min(wait, msLeft(deadline));
      if (wait == 0) {
        timedOut = true;
        break;
      }
    }
    pumpOnce(wait);
  }
  // Then whatever has arrived meanwhile, without waiting for more: a read after a pause
  // fills the buffer instead of returning only the piece held back.
  for (size_t before = SIZE_MAX;
       destFilled_ != before && destFilled_ < destLen_ && !done_ && !aborted_ && !paused_;) {
    before = destFilled_;
    pumpOnce(0);
  }
  checkBuffers();
  size_t got = held + destFilled_;
  assert(got <= n);
  // From here on onBody() must not write into the caller's memory; later bytes go to overflow_.
  dest_ = nullptr;
  destLen_ = destFilled_ = 0;
  // Bytes win over an abort or a broken transfer; a later read() reports those.
  if (got > 0) return {got, HttpReadStatus::Data};
  if (aborted_) return {0, HttpReadStatus::Aborted};
  if (timedOut) {
    error_ = "no data within " + std::to_string(readTimeoutMs_) + " ms";
    return {0, HttpReadStatus::Timeout};
  }
  if (overflow_.size() > overflowHead_) return takeBuffered(buffer, n);
  return endResult();
}

void HttpRequest::receive() {
  if (!impl_ || !headersDone_ || done_ || aborted_) return;
  if (paused_) {
    paused_ = false;
    curl_easy_pause(impl_->easy, CURLPAUSE_CONT);  // may deliver the held-back piece at once
  }
  for (size_t before = SIZE_MAX; !paused_ && !done_ && !aborted_;) {
    const size_t held = overflow_.size() - overflowHead_;
    if (held == before || held >= bufferLimit_) break;
    before = held;
    pumpOnce(0);
  }
}

void HttpRequest::abort() {
  // The flag goes up before the wake-up, so the woken loop sees it; the lock keeps close() from
  // freeing the multi handle meanwhile.
  aborted_ = true;
  std::lock_guard<std::mutex> lock(wakeMutex_);
  if (impl_ && impl_->multi) curl_multi_wakeup(impl_->multi);
}

void HttpRequest::close() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  if (!impl_) return;
  if (impl_->easy) {
    // curl wants the easy handle taken out of the multi handle before either is cleaned up.
    curl_multi_remove_handle(impl_->multi, impl_->easy);
    curl_easy_cleanup(impl_->easy);
  }
  curl_multi_cleanup(impl_->multi);
  impl_.reset();
  overflow_.clear();
  overflow_.shrink_to_fit();
  overflowHead_ = 0;
}

}  // namespace engine
