/*
 * Runs libcurl's global set-up once per process, whichever thread calls first.
 */
#include "engine/curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace engine {

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace engine
