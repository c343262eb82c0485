// Listener messages through the engine's send-message facility, and the hub's events.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/messaging.h"
#include "sdk/MosselSDK.h"
#include "sdk/MosselSDKEngine.h"
#include "sdk_fixture.h"

using sdktest::SdkTest;
using sdktest::Subscription;

namespace {

// Subscribes to all seventeen events and writes down what they were raised with.
class Recorder {
 public:
  // The events are static members of MosselSDKEngine and outlive this object, and each handler
  // captures this. So every add is paired with an entry in removers_ that undoes it.
  Recorder() {
    using E = MosselSDKEngine;
    one(E::OnInitComplete, "OnInitComplete");
    one(E::OnLogoutComplete, "OnLogoutComplete");
    one(E::OnQuitGameButtonComplete, "OnQuitGameButtonComplete");
    one(E::OnCheckActivedComplete, "OnCheckActivedComplete");
    two(E::OnLoginComplete, "OnLoginComplete");
    two(E::OnPayComplete, "OnPayComplete");
    two(E::OnOfflineLoginComplete, "OnOfflineLoginComplete");
    two(E::OnActiveResultComplete, "OnActiveResultComplete");
    two(E::OnMobileCodeComplete, "OnMobileCodeComplete");
    two(E::OnCallFunctionComplete, "OnCallFunctionComplete");
    two(E::OnShareComplete, "OnShareComplete");
    two(E::OnPushComplete, "OnPushComplete");
    two(E::OnRecordComplete, "OnRecordComplete");
    two(E::OnVoiceComplete, "OnVoiceComplete");
    two(E::OnBarrageComplete, "OnBarrageComplete");
    // Neither helper fits a handler with three arguments, so this one is written out. The type
    // name is recorded between code and payload.
    auto t = E::OnLoginCompleteWithType.add(
        [this](int c, const std::string& type, const std::string& j) {
          add("OnLoginCompleteWithType(" + std::to_string(c) + "," + type + "," + j + ")");
        });
    removers_.push_back([t] { MosselSDKEngine::OnLoginCompleteWithType.remove(t); });
    auto i = E::OnImmediateMessage.add(
        [this](const std::string& j) { add("OnImmediateMessage(" + j + ")"); });
    removers_.push_back([i] { MosselSDKEngine::OnImmediateMessage.remove(i); });
  }
  // Runs while mutex_ and seen_ still exist. Without it the static events would go on calling
  // handlers that point at a destroyed recorder.
  ~Recorder() {
    for (auto& r : removers_) r();
  }
  // Returns what was recorded and empties the list in one locked step, so the next call sees only
  // events raised since this one.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  // The handler copies name because the parameter is gone when the event is raised. The remover
  // keeps only a reference to the event, which therefore has to outlive the recorder.
  template <class Event>
  void one(Event& event, std::string name) {
    auto t = event.add([this, name](int c) { add(name + "(" + std::to_string(c) + ")"); });
    removers_.push_back([&event, t] { event.remove(t); });
  }
  template <class Event>
  void two(Event& event, std::string name) {
    auto t = event.add([this, name](int c, const std::string& j) {
      add(name + "(" + std::to_string(c) + "," + j + ")");
    });
    removers_.push_back([&event, t] { event.remove(t); });
  }
  // Takes the lock because OnImmediateMessage can be raised on another thread than the one that
  // calls take().
  void add(std::string s) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(s));
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::vector<std::function<void()>> removers_;
};

// Delivers before returning, with no frame run, so a test can check the result on the next line.
// The two names are the game object and the listener method.
void send(const std::string& message) {
  engine::Messaging::sendNow("__MosselSDK(Singleton)", "MosselSDKListener", message);
}

using Seen = std::vector<std::string>;

}  // namespace

TEST_F(SdkTest, ListenerRaisesTheEventOfEachKind) {
  MosselSDKEngine::Instance();
  Recorder rec;
  struct Case {
    std::string message;
    Seen expected;
  };
  // Kinds 7 and 4 report the kind instead of the code: what=4&code=-9 gives
  // OnQuitGameButtonComplete(4). Login kinds raise the typed event first and then the plain one.
  // Text before what= is skipped, " +3 " is read as 3, and a payload may contain a line break.
  // Kinds 2 and 1000 raise nothing. Type names are compared letter by letter, so their spelling is
  // part of the contract.
  const Case cases[] = {
      {"what=8&code=0&msg=", {"OnInitComplete(0)"}},
      {"what=3&code=-2&msg={\"order\":1,\n\"state\":\"x\"}",
       {"OnPayComplete(-2,{\"order\":1,\n\"state\":\"x\"})"}},
      {"what=7&code=0&msg=", {"OnLogoutComplete(7)"}},
      {"what=4&code=-9&msg=bye", {"OnQuitGameButtonComplete(4)"}},
      {"what=33&code=0&msg={}",
       {"OnLoginCompleteWithType(0,BRAMLEY_ACCOUNT_BIND,{})", "OnLoginComplete(0,{})"}},
      {"what=1&code=5&msg=j",
       {"OnLoginCompleteWithType(5,BRAMLEY_LOGIN,j)", "OnLoginComplete(5,j)"}},
      {"what=25&code=0&msg=j",
       {"OnLoginCompleteWithType(0,BRAMLEY_SCANCODE_LOGIN,j)", "OnLoginComplete(0,j)"}},
      {"what=34&code=0&msg=j",
       {"OnLoginCompleteWithType(0,BRAMLEY_REALNAME_AUTH,j)", "OnLoginComplete(0,j)"}},
      {"what=38&code=0&msg=j",
       {"OnLoginCompleteWithType(0,BRAMLEY_THIRD_PARY_LOGIN,j)", "OnLoginComplete(0,j)"}},
      {"prefix\nline what=32&code= +3 &msg=p", {"OnOfflineLoginComplete(3,p)"}},
      {"what=48&code=1&msg=", {"OnCheckActivedComplete(1)"}},
      {"what=49&code=0&msg=a", {"OnActiveResultComplete(0,a)"}},
      {"what=53&code=0&msg=a", {"OnMobileCodeComplete(0,a)"}},
      {"what=81&code=0&msg=a", {"OnCallFunctionComplete(0,a)"}},
      {"what=82&code=0&msg=a", {"OnShareComplete(0,a)"}},
      {"what=83&code=0&msg=a", {"OnRecordComplete(0,a)"}},
      {"what=84&code=0&msg=a", {"OnVoiceComplete(0,a)"}},
      {"what=85&code=0&msg=a", {"OnBarrageComplete(0,a)"}},
      {"what=97&code=0&msg=a", {"OnPushComplete(0,a)"}},
      {"what=100&code=0&msg={\"i\":1}", {"OnImmediateMessage({\"i\":1})"}},
      {"what=2&code=0&msg=a", {}},
      {"what=1000&code=0&msg=a", {}},
  };
  for (const auto& c : cases) {
    send(c.message);
    EXPECT_EQ(rec.take(), c.expected) << c.message;
  }
}

// There are two separate outcomes. Text without the listener form is reported on standard output
// and leaves no exception in the log, while a field that is not a decimal number ends as a logged
// exception.
TEST_F(SdkTest, MalformedMessagesRaiseNothing) {
  MosselSDKEngine::Instance();
  Recorder rec;
  engine::LogCapture log;
  testing::internal::CaptureStdout();
  send("no listener form here");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.ends_with(" Exception caught.\n")) << out;
  EXPECT_FALSE(log.contains("Exception in message"));  // kind 1000 is simply not dispatched

  // A word as the kind, a hexadecimal code and an empty code each fail to parse. Clearing the log
  // first makes each input prove its own entry.
  for (const char* bad : {"what=eight&code=0&msg=", "what=8&code=0x1&msg=", "what=8&code=&msg="}) {
    log.clear();
    send(bad);
    EXPECT_TRUE(log.contains("Exception in message __MosselSDK(Singleton).MosselSDKListener"))
        << bad;
  }
  EXPECT_EQ(rec.take(), Seen{});
}

// A login message has to be harmless with no handler on either event, and a plain handler has to
// work without a typed one. A kind that has no login name gives UNKNOWN.
TEST_F(SdkTest, LoginTypeNameIsComputedOnlyWithTypedHandlers) {
  MosselSDKEngine::Instance();
  EXPECT_NO_THROW(send("what=33&code=0&msg=j"));  // no handler on either event
  // Declared before the subscription, so the vector captured by reference is destroyed after it.
  Seen seen;
  Subscription s(MosselSDKEngine::OnLoginComplete,
                 [&](int c, const std::string&) { seen.push_back("plain " + std::to_string(c)); });
  send("what=33&code=0&msg=j");
  EXPECT_EQ(seen, Seen{"plain 0"});
  EXPECT_EQ(MosselSDKEngine::LoginTypeName(2), "UNKNOWN");
}

// Handler b records itself and then throws, so c is not reached and the list ends as a, b.
TEST_F(SdkTest, HandlersRunInSubscriptionOrderAndAThrowStopsTheRest) {
  MosselSDKEngine::Instance();
  Seen seen;
  Subscription a(MosselSDKEngine::OnPayComplete,
                 [&](int, const std::string&) { seen.push_back("a"); });
  Subscription b(MosselSDKEngine::OnPayComplete, [&](int, const std::string&) {
    seen.push_back("b");
    throw std::runtime_error("handler b failed");
  });
  Subscription c(MosselSDKEngine::OnPayComplete,
                 [&](int, const std::string&) { seen.push_back("c"); });
  // Starts at -1 so that the 0 carried by the second message can be told from no call at all.
  int inits = -1;
  Subscription i(MosselSDKEngine::OnInitComplete, [&](int code) { inits = code; });

  // Both messages come from the library's thread; the throw must not lose the second one.
  engine::LogCapture log;
  // This test does not call InitPimSDK, so the listener has to be registered here before the
  // library posts to it.
  dynamic_cast<MosselSDK*>(MosselSDKEngine::Instance())->SetListener("MosselSDKListener");
  sdk.postListener("what=3&code=0&msg=");
  sdk.postListener("what=8&code=0&msg=");
  deliver();
  EXPECT_EQ(seen, (Seen{"a", "b"}));
  EXPECT_TRUE(log.contains("handler b failed"));
  EXPECT_EQ(inits, 0);
  e.runFrame();  // the frame loop carries on
}

TEST(MosselSDKEventTest, SubscriptionsFromManyThreadsAreNeverLost) {
  MosselSDKEvent<std::function<void(int)>> event;
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  // Raises without pause while the other threads change the handler list, so iteration overlaps
  // with add and remove.
  std::thread raiser([&] {
    while (!stop) event.raise(1);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int n = 0; n < 400; ++n) {
        // Odd rounds remove their own token and even rounds keep theirs. Each thread thus leaves
        // 200 of its 400 handlers, 800 for the four threads.
        auto token = event.add([&](int v) { calls += v; });
        if (n % 2) {
          EXPECT_TRUE(event.remove(token));
        }
      }
    });
  for (auto& t : threads) t.join();
  // Stopped only after the adding threads are done, so raising covers their whole run. The raiser
  // must be joined before calls is reset, or a late raise would add to the count.
  stop = true;
  raiser.join();
  EXPECT_EQ(event.size(), 4u * 200u);
  calls = 0;
  // Each of the 800 remaining handlers adds the value 1 once, so a lost or doubled subscription
  // would change the sum.
  event.raise(1);
  EXPECT_EQ(calls, 800);
  EXPECT_FALSE(event.remove(123456));
}
