#pragma once
// libcurl's process-wide set-up, done once before the first handle is made.
#include <curl/curl.h>

#include <string>

namespace engine {
void curlGlobalInit();
// The rules every transfer of the engine follows, for a transfer of `url`:
// redirects (at most 32) only to http or https, so a redirect cannot turn a web
// address into a local file read or another protocol, and only to https when
// `url` is https, so a verified address never continues in the clear;
// certificates verified with the system's rules.
void applyTransferPolicy(CURL* handle, const std::string& url);
}  // namespace engine
