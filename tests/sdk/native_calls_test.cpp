// The outgoing calls, checked against what the real stand-in library recorded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/log.h"
#include "sdk/IMosselSDKExtend.h"
#include "sdk/MosselSDK.h"
#include "sdk/MosselSDKNative.h"
#include "sdk_fixture.h"

using sdktest::SdkTest;

namespace {

// Fetched anew in each call and not kept in a variable, because the SDK object ends with its
// engine and each test may run under another one.
IMosselSDK* sdkObject() {
  return MosselSDKEngine::Instance();
}
// Casts across from one interface to the other on the same object. The result would be null if the
// object did not implement the extended interface.
IMosselSDKExtend* extend() {
  return dynamic_cast<IMosselSDKExtend*>(MosselSDKEngine::Instance());
}

}  // namespace

// Entry points are looked up by string at run time, so the compiler cannot notice a wrong name.
// Spellings such as HasOffelineLogin, ShowActivieView and nativeisHasJoinQQGroup are the exported
// ones and must not be tidied up.
TEST_F(SdkTest, LibraryExportsEveryEntryPointByItsExactName) {
  static const char* kEntries[] = {"MosselSDK_nativeInit",
                                   "MosselSDK_nativeDebugMode",
                                   "MosselSDK_nativeLogin",
                                   "MosselSDK_nativeSwitchUser",
                                   "MosselSDK_nativeUserCenter",
                                   "MosselSDK_nativeScanCodeLogin",
                                   "MosselSDK_nativeIsLogined",
                                   "MosselSDK_nativeHasOffelineLogin",
                                   "MosselSDK_nativeOfflineLogin",
                                   "MosselSDK_nativeHasRealNameAuth",
                                   "MosselSDK_nativeRealNameAuth",
                                   "MosselSDK_nativeGetUserInfo",
                                   "MosselSDK_nativePay",
                                   "MosselSDK_nativeShowToolbar",
                                   "MosselSDK_nativeHideToolbar",
                                   "MosselSDK_nativeGetPlatformId",
                                   "MosselSDK_nativeSetZoneId",
                                   "MosselSDK_nativeSetActivity",
                                   "MosselSDK_nativeOnEvent",
                                   "MosselSDK_nativeHasUserCenter",
                                   "MosselSDK_nativeHasSwitchUser",
                                   "MosselSDK_nativeHasQuitDialog",
                                   "MosselSDK_nativeQuitGameBtn",
                                   "MosselSDK_nativeLoginOkBramley",
                                   "MosselSDK_nativeCreateRoleBramley",
                                   "MosselSDK_nativeRoleLevelUpBramley",
                                   "MosselSDK_nativeisHasJoinQQGroup",
                                   "MosselSDK_nativejoinQQGroup",
                                   "MosselSDK_nativeLoginExtend",
                                   "MosselSDK_nativeSendMobileCode",
                                   "MosselSDK_nativeGetPimAccountList",
                                   "MosselSDK_nativeCheckActived",
                                   "MosselSDK_nativeShowActivieView",
                                   "MosselSDK_nativeCloseActiveView",
                                   "MosselSDK_nativeCallFunction",
                                   "MosselSDK_nativeShare",
                                   "MosselSDK_nativeShareWithUI",
                                   "MosselSDK_nativePushBindAccount",
                                   "MosselSDK_nativeFunLogin",
                                   "MosselSDK_nativeSetLocalLanguage",
                                   "MosselSDK_nativeOpenBaseWeb",
                                   "MosselSDK_nativeBindLocalNotification",
                                   "MosselSDK_nativeCallFuncWithSync",
                                   "MosselSDK_nativeRegister"};
  // findSymbol gives null for an unknown name where symbol throws, so one run reports every
  // missing entry instead of stopping at the first.
  auto& lib = engine::NativeLibrary::load(MosselSDKUtil::MOSSELSDK_PLATFORM);
  for (const char* name : kEntries) EXPECT_NE(lib.findSymbol(name), nullptr) << name;
}

// Each operation makes exactly one native call, with the arguments in the native order.
TEST_F(SdkTest, OperationsPassTheirArgumentsInTheNativeOrder) {
  // The value of b contains the separator =, which calls for the longer encoding. The pairs are
  // followed by a keysplit entry with 3|9, and these numbers match the lengths of "a=1" and
  // "a=1&b=x=y".
  const MosselSDKMap special{{"a", "1"}, {"b", "x=y"}};
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expected;
  };
  // In the expected text strings are quoted, while numbers and null are bare. The same kind of
  // argument can sit in different places: the level is fifth for RoleLevelUpBramley but third for
  // LoginOkBramley and CreateRoleBramley, and as all are strings a swap would compile. The price
  // -600 and the rate 2147483647 show that negative and largest int values pass unchanged.
  const Case cases[] = {
      {"Pay: zone, product, name, price, rate, extra",
       [] { sdkObject()->Pay(MosselPayInfo("z9", "p.gem", "Gems", -600, 2147483647, "ex")); },
       R"(MosselSDK_nativePay("z9", "p.gem", "Gems", -600, 2147483647, "ex"))"},
      {"RoleLevelUpBramley: level fifth",
       [] { sdkObject()->RoleLevelUpBramley("r1", "Ann", "z1", "Zone", "42", {}); },
       R"(MosselSDK_nativeRoleLevelUpBramley("r1", "Ann", "z1", "Zone", "42", ""))"},
      {"LoginOkBramley: level third, map encoded",
       [&] { sdkObject()->LoginOkBramley("r1", "Ann", "42", "z1", "Zone", special); },
       R"(MosselSDK_nativeLoginOkBramley("r1", "Ann", "42", "z1", "Zone", "a=1&b=x=y&<<<<keysplit>>>>=3|9"))"},
      {"CreateRoleBramley: level third",
       [] {
         // A single ordinary pair is encoded as k=v, with no keysplit entry after it.
         sdkObject()->CreateRoleBramley("r1", "Ann", "1", "z1", "Zone", {{"k", "v"}});
       },
       R"(MosselSDK_nativeCreateRoleBramley("r1", "Ann", "1", "z1", "Zone", "k=v"))"},
      {"null strings travel as null pointers",
       [] {
         // A missing string must reach the library as null and not as "". The empty map in the
         // same call does become "", so both forms appear side by side.
         sdkObject()->LoginOkBramley(std::nullopt, "Ann", std::nullopt, "z", std::nullopt, {});
       },
       R"(MosselSDK_nativeLoginOkBramley(null, "Ann", null, "z", null, ""))"},
      {"Login: bool as 1", [] { sdkObject()->Login(true, std::nullopt); },
       R"(MosselSDK_nativeLogin(1, null))"},
      {"OnPimEvent: bool as 0", [] { sdkObject()->OnPimEvent("g", "launch", "{}", 3, false); },
       R"(MosselSDK_nativeOnEvent("g", "launch", "{}", 3, 0))"},
      {"Share: int, string, int",
       [] { dynamic_cast<MosselSDK*>(sdkObject())->Share(7, "{\"t\":1}", 2); },
       R"(MosselSDK_nativeShare(7, "{\"t\":1}", 2))"},
      {"ShareWithUI", [] { extend()->ShareWithUI("p", 5); },
       R"(MosselSDK_nativeShareWithUI("p", 5))"},
      {"LoginExtend",
       [] {
         extend()->LoginExtend(3, {{"k", "v"}});
       },
       R"(MosselSDK_nativeLoginExtend(3, "k=v"))"},
      {"FunLogin: the map as its only argument", [&] { extend()->FunLogin(special); },
       R"(MosselSDK_nativeFunLogin("a=1&b=x=y&<<<<keysplit>>>>=3|9"))"},
      {"CheckActived", [] { extend()->CheckActived("u", "c", "a"); },
       R"(MosselSDK_nativeCheckActived("u", "c", "a"))"},
      {"SetLocalLanguage", [] { extend()->SetLocalLanguage("en"); },
       R"(MosselSDK_nativeSetLocalLanguage("en"))"},
      {"odd name: HasOffelineLogin", [] { sdkObject()->HasOfflineLogin(); },
       "MosselSDK_nativeHasOffelineLogin()"},
      {"odd name: ShowActivieView", [] { extend()->ShowActivieView(); },
       "MosselSDK_nativeShowActivieView()"},
      {"odd name: isHasJoinQQGroup", [] { sdkObject()->isHasJoinQQGroup(); },
       "MosselSDK_nativeisHasJoinQQGroup()"},
      {"odd name: joinQQGroup", [] { sdkObject()->joinQQGroup(); },
       "MosselSDK_nativejoinQQGroup()"},
      {"toolbar", [] { sdkObject()->ShowToolBar(); }, "MosselSDK_nativeShowToolbar()"},
  };
  for (const auto& c : cases) {
    // The count grows over all cases, so only the difference matters. Exactly one more call rules
    // out hidden helper calls, which a look at the last call alone would miss.
    int before = sdk.callCount();
    c.call();
    EXPECT_EQ(sdk.callCount(), before + 1) << c.what;
    EXPECT_EQ(sdk.lastCall(), c.expected) << c.what;
  }
}

// The native side answers with an int, of which only the lowest eight bits decide. 256 is 0x100
// with low byte 0, so it is false; 257 is 0x101 and true; -256 also ends in a zero byte and is
// false. Any other low byte counts as true, as 2 shows.
TEST_F(SdkTest, BooleanResultsCountOnlyTheLowByte) {
  struct Case {
    const char* raw;
    bool expected;
  };
  const Case cases[] = {{"0", false},  {"1", true},     {"256", false},
                        {"257", true}, {"-256", false}, {"2", true}};
  for (const auto& c : cases) {
    // Both entries get the same answer, so a call without arguments and one with arguments are
    // held to the same conversion.
    sdk.configure("answer.MosselSDK_nativeIsLogined", c.raw);
    sdk.configure("answer.MosselSDK_nativeCallFunction", c.raw);
    EXPECT_EQ(sdkObject()->IsLogined(), c.expected) << c.raw;
    EXPECT_EQ(extend()->CallFunction("f", {}), c.expected) << c.raw;
  }
  // An int result is not cut down to a byte, and its sign survives.
  sdk.configure("answer.MosselSDK_nativeGetPlatformId", "-7");
  EXPECT_EQ(sdkObject()->GetPlatformId(), -7);
}

// Null and empty are different answers: null becomes nullopt, while "" becomes a string that is
// present but has no characters.
TEST_F(SdkTest, StringResultsAreCopiedAndNullStaysNull) {
  sdk.configure("answer.MosselSDK_nativeGetUserInfo", nullptr);
  EXPECT_EQ(sdkObject()->GetUserInfo(), std::nullopt);
  sdk.configure("answer.MosselSDK_nativeGetUserInfo", "");
  EXPECT_EQ(sdkObject()->GetUserInfo(), std::optional<std::string>(""));
  sdk.configure("answer.MosselSDK_nativeCallFuncWithSync", "{\"v\":1}");
  // The result must own its characters. If it only pointed into the library's buffer, the second
  // call would turn the first answer into {"v":2}.
  auto first = extend()->CallFuncWithSync("f", {});
  sdk.configure("answer.MosselSDK_nativeCallFuncWithSync", "{\"v\":2}");
  extend()->CallFuncWithSync("f", {});  // the library reuses its buffer
  EXPECT_EQ(first, std::optional<std::string>("{\"v\":1}"));
}

TEST_F(SdkTest, PushBindAccountSkipsTheCallForAMissingOpenId) {
  engine::LogCapture log;
  // The default-constructed string is the null case and the other is empty. Both are treated as
  // missing.
  for (const MosselSDKString& id : {MosselSDKString(), MosselSDKString("")}) {
    int before = sdk.callCount();
    extend()->PushBindAccount(id);
    EXPECT_EQ(sdk.callCount(), before);
  }
  // One entry for each skipped call, with the same text for null and empty. The trailing space
  // belongs to the logged message.
  EXPECT_EQ(log.count("openId is null "), 2u);
  // A real id does go through, which shows that the guard blocks only missing ones.
  extend()->PushBindAccount("oid");
  EXPECT_EQ(sdk.lastCall(), R"(MosselSDK_nativePushBindAccount("oid"))");
}

TEST_F(SdkTest, CallLogFileRecordsEveryCall) {
  // The process id keeps test processes that run at the same time from sharing one file.
  auto path =
      std::filesystem::temp_directory_path() / ("sdk-calls-" + std::to_string(::getpid()) + ".log");
  // The checks below read the first two lines, so a leftover file must not be there when logging
  // starts.
  std::filesystem::remove(path);
  sdk.configure("callLog", path.c_str());
  sdkObject()->SetZoneId("z1");
  extend()->OpenBaseWeb(std::nullopt);
  sdk.configure("callLog", "");
  std::ifstream in(path);
  std::string a, b;
  // Calls are written one per line in the order they were made, in the same notation that lastCall
  // uses.
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, R"(MosselSDK_nativeSetZoneId("z1"))");
  EXPECT_EQ(b, "MosselSDK_nativeOpenBaseWeb(null)");
  std::filesystem::remove(path);
}

// Runs first in its own process under ctest; in a whole-suite run the library is already loaded.
TEST(SdkLoading, MissingLibraryRaisesAndIsTriedAgain) {
  // Stands before the skip, so this part is checked in whole-suite runs too.
  EXPECT_THROW(engine::NativeLibrary::open("/nonexistent/libNope.so"), engine::NativeLibraryError);
  // The failing path can only be reached while nothing has been loaded in this process.
  if (MosselSDKNative::libraryLoaded()) GTEST_SKIP() << "library loaded by an earlier test";
  engine::Engine e;
  // An existing folder without the library makes the lookup itself fail, not the access to the
  // folder.
  auto empty = std::filesystem::temp_directory_path() / ("sdk-empty-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  engine::NativeLibrary::setSearchFolder(empty.string());
  try {
    MosselSDKEngine::Instance()->IsLogined();
    ADD_FAILURE() << "no error without the library";
  } catch (const engine::NativeLibraryError& err) {
    // The message has to name the file that was looked for, so that a wrong installation can be
    // recognised from the error alone.
    EXPECT_NE(std::string(err.what()).find("libMosselSDKProtocol.so"), std::string::npos);
  }
  // With the right folder the same call succeeds. A failed load must therefore not be remembered
  // as final.
  engine::NativeLibrary::setSearchFolder(KL_BINARY_DIR "/native");
  EXPECT_NO_THROW(MosselSDKEngine::Instance()->IsLogined());
  std::filesystem::remove_all(empty);
}

TEST(SdkLoading, MissingEntryNamesTheEntry) {
  // This test has no fixture, so it sets the search folder itself and does not depend on which
  // tests ran before.
  engine::NativeLibrary::setSearchFolder(KL_BINARY_DIR "/native");
  auto& lib = engine::NativeLibrary::load(MosselSDKUtil::MOSSELSDK_PLATFORM);
  try {
    // Unlike findSymbol, symbol reports an unknown name by throwing, and the error carries that
    // name.
    lib.symbol("MosselSDK_nativeNoSuchThing");
    ADD_FAILURE() << "no error for a missing entry";
  } catch (const engine::NativeLibraryError& err) {
    EXPECT_NE(std::string(err.what()).find("MosselSDK_nativeNoSuchThing"), std::string::npos);
  }
}
