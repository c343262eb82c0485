#pragma once
// State of the desktop SDK stand-in: configuration, the record of calls, and
// the worker thread that answers asynchronous operations.
#include <memory>
#include <string>
#include <vector>

namespace standin {

// One argument of a recorded call.
struct Arg {
  static Arg str(const char* s);
  static Arg num(long long n);
  std::string text;  // as written in the record: "quoted", null or a number
};

// Records one call: "Name(arg, arg, ...)", to the in-process list and to the call log file.
void record(const std::string& entry, const std::vector<Arg>& args = {});
void note(const std::string& line);  // a "# ..." line of the call log only

// Configuration (see docs/sdk-stand-in.md).
bool configure(const std::string& key, const char* value);
void reset();
int platformId();
bool loggedIn();
void setLoggedIn(bool on);
// Failure code of this init, or 0 when it succeeds (counts down the configured failures).
int takeInitResult();
// The configured code of the message an entry answers with; 0 unless set.
int codeFor(const std::string& entry);
// A configured raw answer of an entry: false when none; `isNull` for a configured null string.
bool answerFor(const std::string& entry, std::string& value, bool& isNull);
// Keeps a string result alive for the caller: valid until the same entry answers again.
const char* keepResult(const std::string& entry, const std::string& value);

void setListener(const char* object, const char* method);
// Queues a listener message "what=K&code=C&msg=PAYLOAD", sent later from the worker thread.
void postResult(int what, int code, const std::string& payload);
void postListener(const std::string& message);
void postImmediate(const std::string& message);
bool waitIdle(int timeoutMs);

size_t callCount();
const char* call(size_t index);

std::string json(const std::string& s);  // a JSON string literal
std::string userJson();

}  // namespace standin
