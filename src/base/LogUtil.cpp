#include "base/LogUtil.h"

#include <chrono>

#include "engine/core/log.h"

std::string LogUtil::Excerpt(std::string_view text) {
  if (text.size() <= kExcerptBytes) return std::string(text);
  size_t cut = kExcerptBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string LogUtil::Prefix() {
  using namespace std::chrono;
  // Zone offsets are whole minutes, so the millisecond of local time is that of UTC.
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000;
  char text[] = {'[',
                 static_cast<char>('0' + ms / 100),
                 static_cast<char>('0' + ms / 10 % 10),
                 static_cast<char>('0' + ms % 10),
                 ']',
                 '\0'};
  return text;
}

bool LogUtil::Allowed(bool error) {
  if (s_LogUserId != 0 && s_LogUserId != s_UserId) return false;
  return error ? mLogError : mLog;
}

void LogUtil::Write(bool error, const std::string& text) {
  if (text.empty()) return;
  std::string line = Prefix();
  line += error ? "[Error]" : "[Log]";
  line += text;
  if (error)
    engine::Log::error(line);
  else
    engine::Log::info(line);
}

void LogUtil::ResetForTests() {
  mLog = false;
  mLogError = false;
  s_LogUserId = 0;
  s_UserId = 0;
}
