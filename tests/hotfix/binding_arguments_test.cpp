// Game code calling the launcher's bindings with arguments they refuse.
#include <gtest/gtest.h>

#include <string>

#include "engine/script/code_runtime.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "hotfix/GameServiceBindings.h"
#include "hotfix/HotfixBindings.h"
#include "sdk/MosselSDKEngine.h"
#include "base/GlobalUtil.h"
#include "base/PrefsUtil.h"

namespace {

class BindingArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HotfixBindings::RegisterLauncherBindings();
    HotfixBindings::RegisterGameServiceBindings();
    ASSERT_EQ(runtime.loadAllBindings(), 0);
    engine::Prefs::deleteAll();
  }
  void TearDown() override { engine::Prefs::deleteAll(); }

  // What the chunk returns, as text.
  std::string run(const std::string& chunk) {
    engine::LogCapture log;
    auto module = runtime.loadModule("Result = tostring(" + chunk + ")", "test");
    EXPECT_TRUE(module) << chunk;
    lua_State* L = runtime.state();
    lua_getglobal(L, "Result");
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return out;
  }

  engine::Engine engine;  // the game's code always runs with one
  engine::CodeRuntime runtime;
};

// Every refused call is a Lua error that names the argument; the sanitizer build also
// checks that no C++ object of the binding was left behind when it was raised.
TEST_F(BindingArgumentsTest, RefusedArgumentsRaiseErrorsAndLeaveNothingBehind) {
  const std::string longName = "string.rep('n', 200)";  // beyond the short-string buffer
  struct Case {
    std::string call;
    std::string error;  // part of the message
  };
  const Case cases[] = {
      {"SDK.On(" + longName + ", 5)", "bad argument #2"},
      {"SDK.On(nil, function() end)", "bad argument #1"},
      {"SDK.On(" + longName + ", function() end)", "unknown SDK event"},
      {"SDK.Off(" + longName + ", 'x')", "bad argument #2"},
      {"SDK.Off(" + longName + ", 1.5)", "number has no integer representation"},
      {"PrefsUtil.SetInt('k', 2147483648)", "32-bit integer range"},
      {"PrefsUtil.SetInt('k', -2147483649)", "32-bit integer range"},
      {"PrefsUtil.SetInt('k', 2^40)", "32-bit integer range"},
      {"PrefsUtil.SetInt('k', math.maxinteger)", "32-bit integer range"},
      {"PrefsUtil.GetInt('k', 4294967296)", "32-bit integer range"},
      {"PrefsUtil.SetInt('k', 'x')", "bad argument #2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string result = run("(select(2, pcall(function() return " + c.call + " end)))");
    EXPECT_NE(result.find(c.error), std::string::npos) << result;
  }
  EXPECT_FALSE(engine::Prefs::hasKey("k"));
  EXPECT_TRUE(MosselSDKEngine::OnLoginComplete.empty());
}

// Every host function of every set, called with argument lists it does not expect: each
// call answers or raises a Lua error, and (in the sanitizer build) leaves nothing behind.
TEST_F(BindingArgumentsTest, EveryHostFunctionSurvivesArgumentsItDoesNotExpect) {
  const std::string sweep = R"(
    local long = string.rep("x", 300)
    local argLists = {{}, {nil, nil}, {long, long}, {{}, {}}, {1.5, 2.5}, {long, 5}, {long, {}},
                      {2^53, long}, {true, false}, {print, print}, {-1, -2^63}}
    local calls, tables = 0, 0
    for _, name in ipairs({"LogUtil", "PrefsUtil", "GlobalUtil", "SDK", "Updater", "Engine",
                           "Json", "AssetPackage"}) do
      local t = _G[name]
      if type(t) == "table" then
        tables = tables + 1
        for _, fn in pairs(t) do
          if type(fn) == "function" then
            for _, args in ipairs(argLists) do
              pcall(fn, table.unpack(args, 1, 2))
              calls = calls + 1
            end
          end
        end
      end
    end
    return tables .. " " .. calls)";
  const std::string result = run("(function() " + sweep + " end)()");
  EXPECT_EQ(result.substr(0, 2), "8 ") << result;
  EXPECT_GT(std::stoi(result.substr(2)), 400) << result;
  GlobalUtil::ResetForTests();
}

TEST_F(BindingArgumentsTest, Int32EdgesAreStoredExactly) {
  EXPECT_EQ(run("(PrefsUtil.SetInt('max', 2147483647))"), "nil");
  EXPECT_EQ(run("(PrefsUtil.SetInt('min', -2147483648))"), "nil");
  EXPECT_EQ(PrefsUtil::GetInt("max", 0), 2147483647);
  EXPECT_EQ(PrefsUtil::GetInt("min", 0), -2147483648);
  EXPECT_EQ(run("PrefsUtil.GetInt('absent', -2147483648)"), "-2147483648");
  EXPECT_EQ(run("SDK.Off('Login', SDK.On('Login', function() end))"), "true");
}

}  // namespace
