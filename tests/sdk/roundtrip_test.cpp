// Whole trips through the real library: call, answer from the library's thread, event.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "engine/core/game_object.h"
#include "engine/core/scene_manager.h"
#include "sdk/MosselSDK.h"
#include "sdk/OrrinCallbackUtils.h"
#include "sdk_fixture.h"

using sdktest::SdkTest;
using sdktest::Subscription;

TEST_F(SdkTest, InitRoundTripRaisesOnInitCompleteOnTheNextFrame) {
  std::vector<int> codes;
  // Starts as the id of no thread, so the comparison at the end also fails if the handler did not
  // run.
  std::thread::id raisedOn;
  Subscription s(MosselSDKEngine::OnInitComplete, [&](int code) {
    codes.push_back(code);
    raisedOn = std::this_thread::get_id();
  });
  // The immediate channel is set up once per process, so the expected calls depend on earlier
  // tests. This must be read before InitPimSDK, which does the set-up.
  bool firstSetUp = !OrrinCallbackUtils::initialised();
  MosselSDKEngine::Instance()->InitPimSDK("1001", "Kestrel", false);

  std::vector<std::string> expected;
  if (firstSetUp)
    expected.push_back(
        "com.mossel.sdk.MessageUtils.SetOrrinCallback(<com.mossel.sdk.OrrinCallbackInterface>)");
  // Registration has to come before nativeInit, because the library needs to know the receiver
  // before it can post the answer.
  expected.push_back(
      R"x(MosselSDK_nativeRegister("__MosselSDK(Singleton)", "MosselSDKListener"))x");
  expected.push_back(R"(MosselSDK_nativeInit("1001", "Kestrel", 0))");
  // Compares the complete list, so an additional call or another order fails as well.
  EXPECT_EQ(sdk.calls(), expected);
  EXPECT_TRUE(codes.empty()) << "answers come later, never inside the call";

  // Waiting first gives the check after it its meaning: the library has finished, and the handler
  // still has not run. Without the wait, an empty list could just mean that the answer was late.
  ASSERT_EQ(sdk.waitIdle(10000), 1);
  EXPECT_TRUE(codes.empty()) << "posted messages wait for the next frame";
  e.runFrame();
  EXPECT_EQ(codes, std::vector<int>{0});
  // The answer comes from the library's thread, yet the handler runs on the thread that runs the
  // frame.
  EXPECT_EQ(raisedOn, std::this_thread::get_id());
}

// With two failures configured, the first two attempts report -3 and the third reports 0.
TEST_F(SdkTest, InitFailsTheConfiguredTimesThenSucceeds) {
  sdk.configure("initFailures", "2");
  sdk.configure("initFailCode", "-3");
  std::vector<int> codes;
  Subscription s(MosselSDKEngine::OnInitComplete, [&](int code) { codes.push_back(code); });
  for (int attempt = 0; attempt < 3; ++attempt) {
    MosselSDKEngine::Instance()->InitPimSDK("1001", "Kestrel", true);
    // Each answer is delivered before the next attempt, so every code belongs to one known
    // attempt.
    deliver();
  }
  EXPECT_EQ(codes, (std::vector<int>{-3, -3, 0}));
}

TEST_F(SdkTest, ImmediateMessagesArriveOnThePlatformThread) {
  // Guards both seen and thread, as the handler writes them on another thread while the test reads
  // them here.
  std::mutex m;
  std::vector<std::string> seen;
  std::thread::id thread;
  Subscription s(MosselSDKEngine::OnImmediateMessage, [&](const std::string& json) {
    std::lock_guard lock(m);
    seen.push_back(json);
    thread = std::this_thread::get_id();
  });
  MosselSDKEngine::Instance()->InitPimSDK("1001", "Kestrel", false);
  ASSERT_EQ(sdk.waitIdle(10000), 1);  // no frame needed: this channel does not go through the loop
  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], R"({"event":"init","gameId":"1001"})");
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(SdkTest, SecondRegisterReplacesTheCallbackAndSetsUpOnce) {
  bool firstSetUp = !OrrinCallbackUtils::initialised();
  std::vector<std::string> first, second;
  // Both callbacks refer to local vectors, so neither may stay registered after the test. Only the
  // one registered last may receive messages.
  OrrinCallbackUtils::Register([&](const std::string& m) { first.push_back(m); });
  OrrinCallbackUtils::Register([&](const std::string& m) { second.push_back(m); });
  int setUps = 0;
  // rfind with position 0 matches only at the start of the text, so this counts calls whose
  // recorded form begins with the set-up method.
  for (auto& c : sdk.calls())
    if (c.rfind("com.mossel.sdk.MessageUtils.SetOrrinCallback", 0) == 0) ++setUps;
  EXPECT_EQ(setUps, firstSetUp ? 1 : 0);
  EXPECT_TRUE(OrrinCallbackUtils::initialised());
  sdk.postImmediate("ping");
  ASSERT_EQ(sdk.waitIdle(10000), 1);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, std::vector<std::string>{"ping"});
  // Leave the bridge's own callback in place for later tests.
  OrrinCallbackUtils::Register([](const std::string& m) { MosselSDKEngine::ImmediateMessage(m); });
}

TEST_F(SdkTest, InstanceIsOneComponentOnOnePersistentObject) {
  IMosselSDK* a = MosselSDKEngine::Instance();
  IMosselSDK* b = MosselSDKEngine::Instance();
  EXPECT_EQ(a, b);
  EXPECT_NE(dynamic_cast<IMosselSDKExtend*>(a), nullptr);
  // Counts root objects by name, since find returns a single object and would not reveal a
  // duplicate.
  auto countObjects = [] {
    int n = 0;
    for (auto* go : engine::Engine::current().scenes().rootObjects())
      if (go->name() == "__MosselSDK(Singleton)") ++n;
    return n;
  };
  EXPECT_EQ(countObjects(), 1);
  auto* go = engine::GameObject::find("__MosselSDK(Singleton)");
  ASSERT_NE(go, nullptr);
  EXPECT_TRUE(go->persistent());
  EXPECT_EQ(go->getComponents<MosselSDK>().size(), 1u);

  // Loading another scene clears ordinary objects. The SDK object has to survive with the same
  // address and without a second copy being created.
  e.scenes().registerScene("Other", [] { engine::GameObject::create("thing"); });
  e.scenes().loadSceneImmediately("Other");
  EXPECT_EQ(MosselSDKEngine::Instance(), a);
  EXPECT_EQ(countObjects(), 1);
}

TEST_F(SdkTest, ActionsAnswerWithTheirKindAndPayload) {
  MosselSDKEngine::Instance()->InitPimSDK("1001", "Kestrel", false);
  // Takes the init answer out of the way before the handlers below are subscribed.
  deliver();
  std::vector<std::string> seen;
  Subscription pay(MosselSDKEngine::OnPayComplete, [&](int c, const std::string& j) {
    seen.push_back("pay " + std::to_string(c) + " " + j);
  });
  Subscription login(MosselSDKEngine::OnLoginComplete, [&](int c, const std::string& j) {
    seen.push_back("login " + std::to_string(c) + " " + j);
  });
  Subscription call(MosselSDKEngine::OnCallFunctionComplete, [&](int c, const std::string& j) {
    seen.push_back("call " + std::to_string(c) + " " + j);
  });
  IMosselSDK* sdkObject = MosselSDKEngine::Instance();
  // Before the login there is no user, which shows as false and as a null string, not an empty
  // one.
  EXPECT_FALSE(sdkObject->IsLogined());
  EXPECT_EQ(sdkObject->GetUserInfo(), std::nullopt);
  sdkObject->Login(false, "");
  deliver();
  EXPECT_TRUE(sdkObject->IsLogined());
  ASSERT_TRUE(sdkObject->GetUserInfo().has_value());

  // Makes the payment fail. The code -2 must appear twice, as the event's code and inside the
  // payload.
  sdk.configure("code.MosselSDK_nativePay", "-2");
  sdkObject->Pay(MosselPayInfo("z1", "gem", "Gems", 600, 10, "x"));
  // The direct result is available at once, while the event with the payload follows on delivery.
  EXPECT_TRUE(dynamic_cast<IMosselSDKExtend*>(sdkObject)->CallFunction("share", {}));
  deliver();
  // Stops here on a wrong count, because the lines below index the list.
  ASSERT_EQ(seen.size(), 3u);
  // Only the beginning is compared, so further user fields do not matter.
  EXPECT_TRUE(seen[0].starts_with("login 0 {\"userId\":\"10001\"")) << seen[0];
  EXPECT_EQ(seen[1], "pay -2 {\"error\":\"failed\",\"code\":-2}");
  EXPECT_EQ(seen[2], "call 0 {\"functionName\":\"share\",\"result\":\"ok\"}");
}

// Only an ending engine destroys the SDK object; the next engine gets a live one, never a dangling
// pointer.
TEST(SdkInstance, ANewEngineGetsALiveSdkObject) {
  {
    // Ends with the block and takes its SDK object with it, so a pointer cached from here would
    // dangle.
    engine::Engine first;
    ASSERT_NE(MosselSDKEngine::Instance(), nullptr);
  }
  engine::Engine second;
  IMosselSDK* sdk = MosselSDKEngine::Instance();
  // Finds the object through the engine, independently of Instance(), so the two results can be
  // compared.
  auto* go = engine::GameObject::find("__MosselSDK(Singleton)");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(dynamic_cast<IMosselSDK*>(go->getComponent<MosselSDK>()), sdk);
}

// A set-up that failed (no platform class yet) is not taken as done: the next Register sets up.
TEST(SdkImmediateChannel, FailedSetUpIsTriedAgain) {
  // Needs a process in which the channel is untouched. If it were already set up, or the class
  // already known, the first Register could not fail.
  if (OrrinCallbackUtils::initialised() ||
      engine::JavaBridge::hasClass(OrrinCallbackUtils::kMessageUtilsClass))
    GTEST_SKIP() << "the channel was set up by an earlier test";
  std::vector<std::string> seen;
  auto callback = [&](const std::string& m) { seen.push_back(m); };
  EXPECT_THROW(OrrinCallbackUtils::Register(callback), engine::JavaException);
  EXPECT_FALSE(OrrinCallbackUtils::initialised());

  // Keeps the proxy beyond the set-up call, so the test can later call it as the platform would.
  std::shared_ptr<engine::JavaProxy> held;
  // Supplies the static method that the first attempt did not find. It does nothing but store the
  // proxy it is given.
  engine::JavaBridge::registerStatic(OrrinCallbackUtils::kMessageUtilsClass,
                                     OrrinCallbackUtils::kSetCallbackMethod,
                                     [&](const engine::JavaArgs& args) -> engine::JavaValue {
                                       held = std::get<std::shared_ptr<engine::JavaProxy>>(args[0]);
                                       return {};
                                     });
  OrrinCallbackUtils::Register(callback);
  EXPECT_TRUE(OrrinCallbackUtils::initialised());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->interfaceName(), "com.mossel.sdk.OrrinCallbackInterface");
  // Calls the interface method by name on this thread, and the text must reach the callback passed
  // to Register.
  held->invoke("SendMessageToOrrin", {std::string("hello")});
  EXPECT_EQ(seen, std::vector<std::string>{"hello"});
  // Removes the substitute class, whose handler refers to a local variable. The channel still
  // counts as set up, so the Register after it needs no class.
  engine::JavaBridge::unregisterClass(OrrinCallbackUtils::kMessageUtilsClass);
  OrrinCallbackUtils::Register([](const std::string&) {});  // drops the captures of this test
}
