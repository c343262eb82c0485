#pragma once
// The blocking HTTP client: one GET whose reply body is read as a stream.
//
//   engine::HttpRequest req(url);
//   req.setRangeFrom(held);               // "Range: bytes=<held>-" when held > 0
//   req.setTimeout(300 * 1000);           // for obtaining the reply
//   if (req.send() != engine::HttpError::None) fail(req.error());
//   if (req.statusCode() > 206) fail();
//   int64_t missing = req.contentLength(); // -1: unknown
//   auto r = req.read(buffer, bufferSize); // r.bytes, r.status
//
// send() blocks until the status line and headers of the final reply have
// arrived (redirects are followed, http and https only; https is verified with
// the system's certificate rules), the connection fails, or the time-out
// passes. Any status is a reply: a 404 is None from send() with statusCode() 404.
//
// read(buf, n) blocks until at least one byte is available and returns what is
// available, up to n bytes (status Data, bytes > 0). It returns bytes == 0 with
// status End at the end of the body, Timeout when no byte arrived within the
// read time-out (the stream stays usable: a later read may get data), Error
// when the transfer broke (connection lost, body shorter than announced), and
// Aborted after abort(). Memory stays bounded whatever the body's size: the
// client holds at most about the buffer limit of received bytes (it pauses the
// transfer when the reader falls behind), so a reader that stops reading makes
// the server wait, not the process grow.
//
// Threads: one thread uses a request (send, read, close); abort() may be called
// from any thread and wakes a blocked send() or read().
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class HttpError {
  None,
  InvalidRequest,   // not an http:// or https:// address, or send() called twice
  ConnectionError,  // refused, unreachable, TLS failure, connection closed before a reply
  Timeout,          // no reply within the time-out
  Aborted,          // abort() was called
};

enum class HttpReadStatus { Data, End, Timeout, Error, Aborted };

struct HttpReadResult {
  size_t bytes = 0;
  HttpReadStatus status = HttpReadStatus::Data;
};

class HttpRequest {
 public:
  explicit HttpRequest(std::string url);
  ~HttpRequest();  // aborts a transfer still running
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Settings, before send().
  void setRangeFrom(int64_t offset) { rangeFrom_ = offset; }  // sent when > 0
  // For obtaining the reply (connecting included); default 100 s, 0: wait forever.
  void setTimeout(int milliseconds) { timeoutMs_ = milliseconds; }
  // For each read(); default 30 s, 0: wait forever.
  void setReadTimeout(int milliseconds) { readTimeoutMs_ = milliseconds; }
  void setBufferLimit(size_t bytes);  // at least 64 KiB; default 256 KiB

  HttpError send();

  // The reply (after a successful send()).
  long statusCode() const { return status_; }
  // Content-Length of the reply; -1 when the reply does not announce one.
  int64_t contentLength() const { return contentLength_; }
  // Case-insensitive; the last value when a header is repeated.
  std::optional<std::string> header(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  HttpReadResult read(void* buffer, size_t n);
  // Takes in what has already arrived, without waiting, up to the buffer limit, so that
  // the next read() finds it held. For a reader that reads every few frames: the receiving
  // then happens in the frames between the reads instead of inside them. Does nothing
  // before a reply, after the end of the body or after abort(); errors show at read().
  void receive();

  // Stops the transfer; pending and later send() and read() answer Aborted.
  void abort();
  // Releases the connection. Reads answer Aborted afterwards.
  void close();

  const std::string& url() const { return url_; }
  // Why send() or read() failed, for log lines.
  const std::string& error() const { return error_; }
  // Most received bytes held at once; for tests of the memory bound.
  size_t peakBuffered() const { return peakBuffered_; }

  struct Impl;

 private:
  size_t onBody(const char* data, size_t len);
  size_t onHeader(const char* data, size_t len);
  void pumpOnce(int waitMs);
  HttpReadResult takeBuffered(void* buffer, size_t n);
  HttpReadResult endResult();
  // Asserts the bookkeeping of the caller's buffer and the held-back bytes (checked builds).
  void checkBuffers() const;

  std::string url_;
  int64_t rangeFrom_ = 0;
  int timeoutMs_ = 100000;
  int readTimeoutMs_ = 30000;
  size_t bufferLimit_ = 256 * 1024;

  std::unique_ptr<Impl> impl_;
  std::mutex wakeMutex_;  // guards the transfer handle's life against abort() from another thread
  std::atomic<bool> aborted_{false};
  bool sent_ = false;
  bool headersDone_ = false;
  bool done_ = false;
  int doneCode_ = 0;
  bool paused_ = false;

  long status_ = 0;
  int64_t contentLength_ = -1;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string error_;

  std::vector<uint8_t> overflow_;  // received, not yet read
  size_t overflowHead_ = 0;
  uint8_t* dest_ = nullptr;  // the reader's buffer while read() waits
  size_t destLen_ = 0;
  size_t destFilled_ = 0;
  size_t peakBuffered_ = 0;
};

}  // namespace engine
