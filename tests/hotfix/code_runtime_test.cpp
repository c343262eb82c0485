/*
 * Runs Lua code through CodeRuntime and checks what the host sees of it. Binding sets are loaded
 * first, since a new state has no globals; then text chunks run as modules, their global tables
 * are found as types and the functions in those as methods to invoke. Many chunks test themselves
 * with assert, and a failed one reaches C++ as a false result from loadModule or invoke.
 * LogCapture collects the messages that go with such failures.
 */
#include "engine/script/code_runtime.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/io/asset_package.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

using namespace engine;

namespace {

// Wraps a set name in the JSON that loadMetadata reads: json becomes {"bindings": "json"}. Nothing
// is escaped, so the name must not contain quotes.
std::string metadata(const std::string& set) {
  return R"({"bindings": ")" + set + R"("})";
}

// A precompiled chunk, as a tool would produce it.
std::string binaryChunk(const char* source) {
  // A throwaway state is enough, because luaL_loadstring compiles the source without running it.
  // The function it leaves on top of the stack is what lua_dump writes out.
  lua_State* L = luaL_newstate();
  EXPECT_EQ(luaL_loadstring(L, source), LUA_OK);
  std::string out;
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t n, void* ud) {
        // lua_dump may deliver the chunk in several pieces. The explicit length keeps zero bytes,
        // and returning 0 tells it to go on.
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        return 0;
      },
      &out, 0);
  lua_close(L);
  return out;
}

// Registers a binding set for one test only.
struct ScopedBindingSet {
  std::string name;
  // The parameter has been moved from by the time the body runs, so registration uses the member,
  // which is also what the destructor needs.
  ScopedBindingSet(std::string n, CodeRuntime::BindingSet set) : name(std::move(n)) {
    CodeRuntime::registerBindingSet(name, std::move(set));
  }
  // Registration is static and not tied to a runtime, so a set left behind would be visible to
  // later tests.
  ~ScopedBindingSet() { CodeRuntime::unregisterBindingSet(name); }
};

}  // namespace

TEST(CodeRuntimeTest, ModulesShareOneStateAndMethodsRunWithArguments) {
  Engine e;
  // One frame is run so that Engine.frameCount() gives the 1 expected in the log below.
  e.runFrame();
  LogCapture log;
  CodeRuntime rt;
  ASSERT_EQ(rt.loadAllBindings(), 0);
  auto utils = rt.loadModule(R"(
    Utils = {}
    function Utils.describe(v) return type(v) .. ":" .. tostring(v) end
  )",
                             "GameUtils");
  ASSERT_TRUE(utils);
  auto logic = rt.loadModule(R"(
    GameMain = { seen = {} }
    function GameMain.Init() print("init at frame", Engine.frameCount()) end
    function GameMain.OnApplicationPause(p)
      table.insert(GameMain.seen, Utils.describe(p))
      print("pause " .. Json.encode(GameMain.seen))
    end
    NotAType = 5
  )",
                             "GameLogic");
  ASSERT_TRUE(logic);

  CodeType main = rt.findType(logic, "GameMain");
  ASSERT_TRUE(main);
  // The global exists but holds a number; only a table counts as a type.
  EXPECT_FALSE(rt.findType(logic, "NotAType"));
  EXPECT_FALSE(rt.findType(logic, "Missing"));
  EXPECT_FALSE(rt.findMethod(main, "seen"));  // a field, not a function
  EXPECT_FALSE(rt.findMethod(main, "OnUpdate"));

  CodeMethod init = rt.findMethod(main, "Init");
  CodeMethod pause = rt.findMethod(main, "OnApplicationPause");
  ASSERT_TRUE(init && pause);
  EXPECT_EQ(pause.label(), "GameMain.OnApplicationPause");
  EXPECT_TRUE(init.invoke());
  EXPECT_TRUE(pause.invoke({true}));
  EXPECT_TRUE(pause.invoke({false}));
  // Lua's print separates its arguments with a tab.
  EXPECT_TRUE(log.has("init at frame\t1"));
  // The C++ bools arrive as Lua booleans, and the second call logs both entries because
  // GameMain.seen lives on between invocations.
  EXPECT_TRUE(log.has(R"(pause ["boolean:true","boolean:false"])"));
}

TEST(CodeRuntimeTest, ErrorsInGameCodeAreLoggedWithTracebackAndTheHostCarriesOn) {
  LogCapture log;
  CodeRuntime rt;
  ASSERT_EQ(rt.loadAllBindings(), 0);
  auto m = rt.loadModule(R"(
    GameMain = { n = 0 }
    local function deep() error("boom " .. GameMain.n) end
    function GameMain.OnUpdate() GameMain.n = GameMain.n + 1; deep() end
    function GameMain.Table() error({}) end
    function GameMain.Count() return GameMain.n end
  )",
                         "GameLogic");
  auto type = rt.findType(m, "GameMain");
  auto update = rt.findMethod(type, "OnUpdate");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(update.invoke());
  auto texts = log.texts();
  // One log entry per failed call: message and traceback arrive together.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[2].find("code error in GameMain.OnUpdate: GameLogic:3: boom 3"),
            std::string::npos);
  EXPECT_NE(texts[2].find("stack traceback:"), std::string::npos);
  EXPECT_NE(texts[2].find("in upvalue 'deep'"), std::string::npos);

  EXPECT_FALSE(rt.findMethod(type, "Table").invoke());
  EXPECT_TRUE(log.contains("(error object is a table value)"));

  // A module that fails while running is reported as not loaded; the state stays usable.
  EXPECT_FALSE(rt.loadModule("GameMain.n = 100; error('half way')", "Broken"));
  EXPECT_FALSE(rt.loadModule("this is not lua", "Garbage"));
  // The module name doubles as the chunk name, so a syntax error points to the module and its
  // line.
  EXPECT_TRUE(log.contains("code module Garbage not loaded: Garbage:1:"));
  EXPECT_TRUE(rt.findMethod(type, "Count").invoke());
}

TEST(CodeRuntimeTest, BinaryChunksAreRefusedFromTheHostAndFromGameCode) {
  LogCapture log;
  CodeRuntime rt;
  ASSERT_EQ(rt.loadAllBindings(), 0);
  std::string bin = binaryChunk("Injected = true");
  // Proves that the helper really produced a binary chunk, which starts with this signature;
  // otherwise the refusal below could have another cause.
  ASSERT_EQ(bin.substr(0, 4), "\x1bLua");
  auto m = rt.loadModule(bin, "GameLogic");
  EXPECT_FALSE(m);
  EXPECT_TRUE(log.contains("code module GameLogic not loaded:"));
  EXPECT_TRUE(log.contains("binary chunk"));

  // Lua's own load must refuse the output of string.dump and yet compile plain text. The results
  // are stored while the module loads and asserted later, in check().
  ASSERT_TRUE(rt.loadModule(R"(
    Probe = {}
    local f, err = load(string.dump(function() return 1 end))
    Probe.refused = (f == nil) and err:find("binary") ~= nil
    Probe.text = load("return 41 + 1")()
    Probe.nofiles = (dofile == nil) and (loadfile == nil) and (io == nil) and (os == nil)
    function Probe.check()
      assert(Probe.refused, "binary load was accepted")
      assert(Probe.text == 42)
      assert(Probe.nofiles, "file access is reachable")
    end
  )",
                            "Probe"));
  // A module handle can be put together by hand from a name and a loaded flag; the ASSERT above
  // has made sure that the module is there.
  CodeModule probe{"Probe", true};
  EXPECT_TRUE(rt.findMethod(rt.findType(probe, "Probe"), "check").invoke());
}

TEST(CodeRuntimeTest, MetadataNamesABindingSet) {
  // Raises a Lua error in the middle of binding, which loadMetadata has to turn into a return
  // code.
  ScopedBindingSet failing("test.failing", [](lua_State* L) { luaL_error(L, "cannot bind"); });
  struct Case {
    std::string bytes;
    int expected;
  };
  // The cases run in order on one runtime, so the second lua.base meets a set that is already
  // loaded. The explicit length 6 keeps the trailing zero byte, which a plain literal would lose.
  const std::vector<Case> cases = {
      {metadata("lua.base"), 0},
      {metadata("lua.base"), 0},  // again: already there
      {metadata("json"), 0},
      {metadata("no.such.set"), CodeRuntime::kMetadataUnknownSet},
      {"", CodeRuntime::kMetadataMalformed},
      {"lua.base", CodeRuntime::kMetadataMalformed},
      {R"(["lua.base"])", CodeRuntime::kMetadataMalformed},
      {R"({"bindings": 3})", CodeRuntime::kMetadataMalformed},
      {R"({"bindings": ""})", CodeRuntime::kMetadataMalformed},
      {std::string("\x1bLua\x54\x00", 6), CodeRuntime::kMetadataMalformed},
      {metadata("test.failing"), CodeRuntime::kMetadataSetFailed},
  };
  LogCapture log;
  CodeRuntime rt;
  for (const auto& c : cases) EXPECT_EQ(rt.loadMetadata(c.bytes), c.expected) << c.bytes;
  EXPECT_TRUE(rt.hasBindings("lua.base"));
  EXPECT_TRUE(rt.hasBindings("json"));
  EXPECT_FALSE(rt.hasBindings("lua.core"));
  // A set that failed does not count as loaded, although its name is registered.
  EXPECT_FALSE(rt.hasBindings("test.failing"));
  EXPECT_TRUE(log.contains("cannot bind"));

  // Only what was loaded is there: string library and Engine are absent.
  auto m = rt.loadModule("Probe = { f = function() return string.upper('x') end }", "Probe");
  ASSERT_TRUE(m);
  // The module itself loads, because Lua looks up the global string only when f runs.
  EXPECT_FALSE(rt.findMethod(rt.findType(m, "Probe"), "f").invoke());
  EXPECT_TRUE(log.contains("attempt to index a nil value (global 'string')"));

  // A fresh state has no globals at all.
  CodeRuntime bare;
  // Without lua.base even print is nil, so the chunk compiles but fails when it runs.
  EXPECT_FALSE(bare.loadModule("print('hello')", "Bare"));
}

TEST(CodeRuntimeTest, HostBindingSetsCallbacksAndExceptions) {
  // Declared ahead of everything that captures them by reference, because the host functions can
  // be called for as long as a handle keeps the state alive.
  std::vector<std::string> received;
  CodeMethod callback;
  ScopedBindingSet host("test.host", [&](lua_State* L) {
    CodeRuntime::pushGlobalTable(L, "Host");
    // Each of these calls finds the table at index -1, so setHostFunction has to leave the stack
    // as it was. The 0 returned by the function is its number of Lua results.
    CodeRuntime::setHostFunction(L, -1, "send", [&](lua_State* L) {
      received.push_back(luaL_checkstring(L, 1));
      return 0;
    });
    CodeRuntime::setHostFunction(
        L, -1, "fail", [](lua_State*) -> int { throw std::runtime_error("host refused"); });
    CodeRuntime::setHostFunction(L, -1, "subscribe", [&](lua_State* L) {
      // Turns the Lua function in argument 1 into a handle that outlasts the call. The label is
      // what error messages show for it.
      callback = CodeRuntime::functionAt(L, 1, "Host callback");
      return 0;
    });
    // Removes the table pushed at the start, leaving the stack balanced.
    lua_pop(L, 1);
  });
  LogCapture log;
  // Held by pointer so that the runtime can be destroyed halfway while the callback is still in
  // use.
  auto rt = std::make_unique<CodeRuntime>();
  ASSERT_EQ(rt->loadMetadata(metadata("lua.base")), 0);
  ASSERT_EQ(rt->loadMetadata(metadata("test.host")), 0);
  ASSERT_TRUE(rt->loadModule(R"(
    Host.subscribe(function(x) Host.send("got " .. x) end)
    local ok, err = pcall(Host.fail)
    Host.send(tostring(ok) .. " " .. err)
  )",
                             "Client"));
  ASSERT_TRUE(callback);
  EXPECT_TRUE(callback.invoke({std::string("hello")}));
  rt.reset();  // the handle keeps the state alive
  EXPECT_TRUE(callback.invoke({std::string("after")}));
  EXPECT_FALSE(callback.invoke({}));  // nil .. string raises, logged under the callback's label
  EXPECT_TRUE(log.contains("code error in Host callback:"));
  // The pcall result comes first because it is sent while the module loads. A C++ exception
  // reaches Lua as its bare message, and the call without an argument adds nothing, since joining
  // the string fails before Host.send runs.
  EXPECT_EQ(received, (std::vector<std::string>{"false host refused", "got hello", "got after"}));
}

TEST(CodeRuntimeTest, JsonBindingsEncodeAndDecode) {
  LogCapture log;
  CodeRuntime rt;
  ASSERT_EQ(rt.loadAllBindings(), 0);
  // An empty table could be a list or an object and is written as {}. Whole numbers decode to Lua
  // integers and null to nil. Functions, cycles and NaN have no JSON form, so encode must raise an
  // error for them.
  ASSERT_TRUE(rt.loadModule(R"(
    T = {}
    function T.check()
      assert(Json.encode({1, 2, "x"}) == '[1,2,"x"]')
      assert(Json.encode({a = true}) == '{"a":true}')
      assert(Json.encode({}) == '{}')
      assert(Json.encode(1.5) == '1.5')
      local v = Json.decode('{"n": 7, "list": [1, {"k": "v"}], "f": 0.25, "z": null}')
      assert(v.n == 7 and math.type(v.n) == "integer")
      assert(v.list[2].k == "v" and v.f == 0.25 and v.z == nil)
      local cyclic = {}; cyclic.self = cyclic
      for _, bad in ipairs({print, cyclic, 0/0}) do
        assert(not pcall(Json.encode, bad))
      end
      assert(not pcall(Json.decode, "{"))
    end
  )",
                            "T"));
  EXPECT_TRUE(rt.findMethod(rt.findType({"T", true}, "T"), "check").invoke());
}

TEST(CodeRuntimeTest, AssetPackagesOpenOnlyThroughTheHostsOpener) {
  LogCapture log;
  CodeRuntime rt;
  ASSERT_EQ(rt.loadAllBindings(), 0);
  // T.open keeps the message in a global table, where the chunks loaded later can inspect it.
  ASSERT_TRUE(rt.loadModule(R"(
    T = {}
    function T.open(offset)
      local p, m = AssetPackage.open('/any/where.ab', offset)
      assert(p == nil, 'opened')
      T.message = m
    end
  )",
                            "T"));
  CodeMethod open = rt.findMethod(rt.findType({"T", true}, "T"), "open");
  // No opener: nothing opens, whatever the path.
  EXPECT_TRUE(open.invoke());
  EXPECT_TRUE(
      rt.loadModule("assert(T.message:find('no asset packages can be opened here'))", "c1"));
  // Records what the host is asked for, so the test can tell a refusal by the opener from a call
  // that never reached it.
  std::vector<std::pair<std::string, std::optional<uint64_t>>> asked;
  rt.setPackageOpener([&](const std::string& path, std::optional<uint64_t> offset,
                          std::string& error) -> std::unique_ptr<AssetPackage> {
    asked.emplace_back(path, offset);
    error = "refused by the host";
    return nullptr;
  });
  // The method handle from before still works and now meets the new opener, so the opener is
  // looked up at each call.
  EXPECT_TRUE(open.invoke());
  EXPECT_TRUE(open.invoke({7LL}));
  EXPECT_FALSE(open.invoke({-1LL}));  // a negative offset is an error in the caller
  // A missing offset arrives as nullopt and not as 0, so the two can be told apart. There is no
  // third entry: the negative offset was rejected before the opener was asked.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::optional<uint64_t>>>{
                       {"/any/where.ab", std::nullopt}, {"/any/where.ab", 7}}));
  EXPECT_TRUE(rt.loadModule("assert(T.message:find('refused by the host'))", "check"));
}
