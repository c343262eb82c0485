/*
 * Prepares libcurl once per process and sets the engine's redirect, protocol and certificate
 * options on a handle.
 */
#include "engine/io/curl_global.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <string_view>

namespace engine {

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyTransferPolicy(CURL* h, const std::string& url) {
  constexpr std::string_view kSecure = "https://";
  bool secure = url.size() >= kSecure.size();
  for (size_t i = 0; secure && i < kSecure.size(); ++i)
    secure = std::tolower(static_cast<unsigned char>(url[i])) == kSecure[i];
  // Keeps libcurl from using signals for timeouts, which do not go well with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 32L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
}

}  // namespace engine
