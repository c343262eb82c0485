#pragma once
// The system's own log lines: "[fff][Log]text" and "[fff][Error]text", where
// fff is the millisecond part of the current time. Both kinds are off until
// the remote configuration switches them on, and a non-zero `LogUserId`
// limits them to the player whose `UserId` matches.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/GlobalUtil.h"

class LogUtil {
 public:
  static inline bool mLog = false;
  static inline bool mLogError = false;

  static uint64_t LogUserId() { return s_LogUserId; }
  static void SetLogUserId(uint64_t v) { s_LogUserId = v; }
  static uint64_t UserId() { return s_UserId; }
  static void SetUserId(uint64_t v) { s_UserId = v; }

  template <class... Args>
  static void Log(const Args&... args) {
    if (Allowed(false)) Write(false, GlobalUtil::StringBuilder(args...));
  }
  template <class... Args>
  static void LogFormat(std::string_view str, const Args&... args) {
    if (Allowed(false)) Write(false, GlobalUtil::Format(str, args...));
  }
  template <class... Args>
  static void LogError(const Args&... args) {
    if (Allowed(true)) Write(true, GlobalUtil::StringBuilder(args...));
  }
  template <class... Args>
  static void LogErrorFormat(std::string_view str, const Args&... args) {
    if (Allowed(true)) Write(true, GlobalUtil::Format(str, args...));
  }

  // Text from outside (a server's reply, a configuration file, an error message quoting
  // them) as it goes into a log line: whole when short, else its first kExcerptBytes bytes
  // (never cutting a UTF-8 sequence) + "... (<size> bytes)".
  static constexpr size_t kExcerptBytes = 200;
  static std::string Excerpt(std::string_view text);

  // "[" + the current millisecond as three digits + "]".
  static std::string Prefix();
  static void ResetForTests();

 private:
  static bool Allowed(bool error);
  static void Write(bool error, const std::string& text);

  static inline uint64_t s_LogUserId = 0;
  static inline uint64_t s_UserId = 0;
};
