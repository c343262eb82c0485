#include "StandIn.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "engine/platform/java_bridge.h"
#include "engine/platform/native_library.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace standin {

namespace {

struct Config {
  std::string callLog;
  int initFailures = 0;
  int initFailCode = -1;
  bool loggedIn = false;
  int platformId = 1;
  int delayMs = 10;
  // These two have no environment variables: only configure fills them, and a reset empties them.
  std::map<std::string, int> codes;
  std::map<std::string, std::pair<std::string, bool>> answers;  // value, is null
};

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  // Text after the number gives the fallback: "20" reads as 20, "20ms" does not.
  return (end && *end == 0) ? static_cast<int>(n) : fallback;
}

Config fromEnvironment() {
  Config c;
  if (const char* log = std::getenv("MOSSEL_SDK_STANDIN_CALL_LOG")) c.callLog = log;
  c.initFailures = envInt("MOSSEL_SDK_STANDIN_INIT_FAILURES", 0);
  c.initFailCode = envInt("MOSSEL_SDK_STANDIN_INIT_FAIL_CODE", -1);
  c.loggedIn = envInt("MOSSEL_SDK_STANDIN_LOGGED_IN", 0) != 0;
  c.platformId = envInt("MOSSEL_SDK_STANDIN_PLATFORM_ID", 1);
  c.delayMs = envInt("MOSSEL_SDK_STANDIN_DELAY_MS", 10);
  return c;
}

using SendMessageFn = void (*)(const char*, const char*, const char*);

struct State {
  std::mutex mutex;
  Config config = fromEnvironment();
  std::deque<std::string> calls;  // deque: pointers handed out stay valid while it grows
  // One slot per entry. Map nodes stay put, so adding an entry leaves the pointers handed out for
  // others valid.
  std::map<std::string, std::string> results;
  std::ofstream logFile;
  std::string logPath;
  std::string listenerObject, listenerMethod;
  std::shared_ptr<engine::JavaProxy> immediate;  // the proxy handed to SetOrrinCallback

  // Worker: answers run in order, each after the configured delay.
  std::deque<std::function<void()>> jobs;
  // A running job has already left the queue, so an empty queue alone does not mean idle.
  bool busy = false;
  bool workerStarted = false;
  std::condition_variable wake, idle;
};

State& state() {
  static State* s = new State();  // the worker thread may run while the process exits
  return *s;
}

void writeLog(State& s, const std::string& line) {
  // The caller must hold the mutex. A path changed by configure or reset is noticed here, at the
  // next line written. logPath is set before the file is opened, so a path that fails to open is
  // not tried again until it changes.
  if (s.logPath != s.config.callLog) {
    if (s.logFile.is_open()) s.logFile.close();
    s.logPath = s.config.callLog;
    if (!s.logPath.empty()) s.logFile.open(s.logPath, std::ios::app);
  }
  if (s.logFile.is_open()) {
    s.logFile << line << '\n';
    // Flushed at each line, so that a crash does not lose the calls leading up to it.
    s.logFile.flush();
  }
}

void workerLoop() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&] { return !s.jobs.empty(); });
    auto job = std::move(s.jobs.front());
    s.jobs.pop_front();
    s.busy = true;
    // Read when the job is taken, so a new delay also applies to jobs already waiting.
    int delay = s.config.delayMs;
    // The job locks this same mutex, which is not recursive: holding it here would deadlock. It
    // also lets callers queue more during the sleep.
    lock.unlock();
    // The delay runs from taking the job, not from queuing it: three jobs queued together at 10 ms
    // go out after about 10, 20 and 30 ms.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    job();
    lock.lock();
    s.busy = false;
    if (s.jobs.empty()) s.idle.notify_all();
  }
}

void enqueue(std::function<void()> job) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.jobs.push_back(std::move(job));
  // Checked under the lock, so two first callers cannot start two workers, which would break the
  // order of the answers. The loop never ends, hence the detach.
  if (!s.workerStarted) {
    s.workerStarted = true;
    std::thread(workerLoop).detach();
  }
  s.wake.notify_one();
}

// The engine's send-message entry point, exported by the executable that loaded us.
SendMessageFn engineSendMessage() {
  // Looked up once, at the first delivery; a failed lookup is kept as well.
  static SendMessageFn fn =
      reinterpret_cast<SendMessageFn>(dlsym(RTLD_DEFAULT, "EngineSendMessage"));
  return fn;
}

void deliverListener(const std::string& message) {
  std::string object, method;
  {
    // Copied so that the lock is gone before note or send runs: note takes it again, and the
    // receiver may call an entry that does.
    std::lock_guard lock(state().mutex);
    object = state().listenerObject;
    method = state().listenerMethod;
  }
  if (object.empty()) {
    note("no listener registered; dropped: " + message);
    return;
  }
  SendMessageFn send = engineSendMessage();
  if (!send) {
    note("EngineSendMessage not found; dropped: " + message);
    return;
  }
  send(object.c_str(), method.c_str(), message.c_str());
}

void deliverImmediate(const std::string& message) {
  std::shared_ptr<engine::JavaProxy> proxy;
  {
    std::lock_guard lock(state().mutex);
    // The copy keeps the proxy alive through the call even if SetOrrinCallback replaces it
    // meanwhile.
    proxy = state().immediate;
  }
  if (!proxy) {
    note("no immediate callback set; dropped: " + message);
    return;
  }
  // An exception leaving the job would leave the worker's thread function and end the process.
  try {
    proxy->invoke("SendMessageToOrrin", {message});
  } catch (const std::exception& e) {
    note(std::string("SendMessageToOrrin threw: ") + e.what());
  } catch (...) {
    note("SendMessageToOrrin threw");
  }
}

}  // namespace

Arg Arg::str(const char* s) {
  return Arg{s ? json(s) : "null"};
}

Arg Arg::num(long long n) {
  return Arg{std::to_string(n)};
}

std::string json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string userJson() {
  // platformId takes the lock, so this must not be called with the mutex held.
  return "{\"userId\":\"10001\",\"userName\":\"desktop\",\"token\":\"tk-10001\",\"platformId\":" +
         std::to_string(platformId()) + "}";
}

void record(const std::string& entry, const std::vector<Arg>& args) {
  // Written like a call: a login with 1 and a null extra gives MosselSDK_nativeLogin(1, null).
  std::string line = entry + "(";
  for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i].text;
  line += ")";
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.calls.push_back(line);
  writeLog(s, line);
}

void note(const std::string& line) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Goes to the log file only, so notes do not add to callCount.
  writeLog(s, "# " + line);
}

bool configure(const std::string& key, const char* value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Config& c = s.config;
  auto number = [&](int& out) {
    if (!value) return false;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    // Refused before out is written, so a bad value keeps the old setting.
    if (!*value || !end || *end) return false;
    out = static_cast<int>(n);
    return true;
  };
  int flag = 0;
  if (key == "callLog") {
    c.callLog = value ? value : "";
    return true;
  }
  if (key == "initFailures") return number(c.initFailures);
  if (key == "initFailCode") return number(c.initFailCode);
  if (key == "platformId") return number(c.platformId);
  if (key == "delayMs") return number(c.delayMs);
  if (key == "loggedIn") {
    if (!number(flag)) return false;
    c.loggedIn = flag != 0;
    return true;
  }
  // Searching back from position 0 tests the start of the key alone. The rest is taken as the
  // entry name without a check that such an entry exists.
  if (key.rfind("code.", 0) == 0) {
    int code = 0;
    if (!number(code)) return false;
    c.codes[key.substr(5)] = code;
    return true;
  }
  if (key.rfind("answer.", 0) == 0) {
    // The flag keeps a null answer apart from an empty one.
    c.answers[key.substr(7)] = {value ? value : "", value == nullptr};
    return true;
  }
  return false;
}

void reset() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Queued jobs and the immediate callback survive a reset. A listener message still waiting is
  // dropped with a note unless a listener is registered again in time. Pointers from call and
  // keepResult are no longer valid after this.
  s.config = fromEnvironment();
  s.calls.clear();
  s.results.clear();
  s.listenerObject.clear();
  s.listenerMethod.clear();
}

int platformId() {
  std::lock_guard lock(state().mutex);
  return state().config.platformId;
}

bool loggedIn() {
  std::lock_guard lock(state().mutex);
  return state().config.loggedIn;
}

void setLoggedIn(bool on) {
  std::lock_guard lock(state().mutex);
  state().config.loggedIn = on;
}

int takeInitResult() {
  std::lock_guard lock(state().mutex);
  Config& c = state().config;
  if (c.initFailures <= 0) return 0;
  --c.initFailures;
  // With initFailCode at 0 the failure is used up, yet the init counts as a success.
  return c.initFailCode;
}

int codeFor(const std::string& entry) {
  std::lock_guard lock(state().mutex);
  auto it = state().config.codes.find(entry);
  return it == state().config.codes.end() ? 0 : it->second;
}

bool answerFor(const std::string& entry, std::string& value, bool& isNull) {
  std::lock_guard lock(state().mutex);
  auto it = state().config.answers.find(entry);
  if (it == state().config.answers.end()) return false;
  value = it->second.first;
  isNull = it->second.second;
  return true;
}

const char* keepResult(const std::string& entry, const std::string& value) {
  std::lock_guard lock(state().mutex);
  std::string& slot = state().results[entry];
  slot = value;
  return slot.c_str();
}

void setListener(const char* object, const char* method) {
  std::lock_guard lock(state().mutex);
  state().listenerObject = object ? object : "";
  state().listenerMethod = method ? method : "";
}

void postResult(int what, int code, const std::string& payload) {
  // The payload is not escaped and may hold & or =, so it has to stay last.
  postListener("what=" + std::to_string(what) + "&code=" + std::to_string(code) +
               "&msg=" + payload);
}

void postListener(const std::string& message) {
  enqueue([message] { deliverListener(message); });
}

void postImmediate(const std::string& message) {
  enqueue([message] { deliverImmediate(message); });
}

bool waitIdle(int timeoutMs) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  return s.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return s.jobs.empty() && !s.busy; });
}

size_t callCount() {
  std::lock_guard lock(state().mutex);
  return state().calls.size();
}

const char* call(size_t index) {
  std::lock_guard lock(state().mutex);
  return index < state().calls.size() ? state().calls[index].c_str() : nullptr;
}

}  // namespace standin

// The platform-side class "com.mossel.sdk.MessageUtils": the engine installs it in its Java
// bridge when it loads this library.
STANDIN_EXPORT void EngineNativeOnLoad(engine::NativeHost* host) {
  host->registerJavaStatic(
      "com.mossel.sdk.MessageUtils", "SetOrrinCallback",
      [](const engine::JavaArgs& args) -> engine::JavaValue {
        std::shared_ptr<engine::JavaProxy> proxy;
        // A missing argument or one of another type leaves proxy null, which clears the callback.
        if (!args.empty())
          if (auto* p = std::get_if<std::shared_ptr<engine::JavaProxy>>(&args[0])) proxy = *p;
        standin::record("com.mossel.sdk.MessageUtils.SetOrrinCallback",
                        {standin::Arg{proxy ? "<" + proxy->interfaceName() + ">" : "null"}});
        // Locked only after record, which takes the same mutex itself.
        std::lock_guard lock(standin::state().mutex);
        standin::state().immediate = proxy;
        return {};
      });
}
