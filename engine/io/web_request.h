#pragma once
// The engine's asynchronous GET.
//
//   auto req = engine::WebRequest::get(url, 5);
//   co_await req;                       // inside a frame task
//   if (req->result() == engine::WebResult::Success) use(req->text());
//
// Addresses: http://, https:// (verified with the system's certificate
// rules) and file:// (read from disk; how the app reads its packaged folder):
// "file://" + an absolute path, with %XX escapes decoded and anything from "?"
// or "#" on ignored; "file://localhost/..." is the same. A plain absolute path
// ("/..." without a scheme) is read as it stands, as on a desktop player.
// Local addresses reach only files inside the packaged folder
// (Application::streamingAssetsPath, links resolved); any other file is a
// ConnectionError without being opened.
// Requests run in the background on libcurl's multi interface; a request is
// done in the early phase of a frame (engine/core/engine.h), never blocking one.
// timeoutSeconds 0 means no time-out.
//
// Redirects are followed (http and https only). A file:// request is done in
// the next early phase, with status 200 when the file was read.
//
// result(): Success for a transfer that completed with a status below 400
// (file://: the file was read); ProtocolError for a completed transfer with
// a status of 400 or more; ConnectionError when no reply arrived (refused,
// time-out, unreadable file, unsupported scheme). dispose() aborts a request
// in flight; it is then done with ConnectionError. Dropping the last reference
// to a request in flight disposes it; requests still in flight when the engine
// ends are disposed too. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/async_operation.h"

namespace engine {

enum class WebResult { InProgress, Success, ConnectionError, ProtocolError };

class WebRequest : public AsyncOperation {
 public:
  static std::shared_ptr<WebRequest> get(const std::string& url, int timeoutSeconds = 0);
  ~WebRequest() override;

  const std::string& url() const { return url_; }
  WebResult result() const { return result_; }
  long responseCode() const { return status_; }
  const std::vector<uint8_t>& data() const { return body_; }
  std::string text() const { return std::string(body_.begin(), body_.end()); }  // UTF-8
  const std::string& error() const { return error_; }
  void dispose();

  // For the transfer machinery.
  struct Impl;
  Impl* impl() const { return impl_.get(); }
  void finish(WebResult result, long status, std::vector<uint8_t> body, std::string error);

 private:
  explicit WebRequest(std::string url);
  std::string url_;
  WebResult result_ = WebResult::InProgress;
  long status_ = 0;
  std::vector<uint8_t> body_;
  std::string error_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
