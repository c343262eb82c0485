#pragma once
// libcurl's process-wide set-up, done once before the first handle is made.
#include <curl/curl.h>

namespace engine {
void curlGlobalInit();
// The rules every transfer of the engine follows: redirects (at most 32) only
// to http or https, so a redirect cannot turn a web address into a local file
// read or another protocol; certificates verified with the system's rules.
void applyTransferPolicy(CURL* handle);
}
