// The Lua test suites of the component binding sets (tests/hotfix/lua/<set>.lua), run by the
// host: each suite gets a fresh engine and a runtime holding only the Lua libraries and the
// one set under test, so every set also stands on its own.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "audio/RegionColliderCallback.h"
#include "audio/UISoundCallback.h"
#include "base/EncodingUtil.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object_templates.h"
#include "engine/io/prefs.h"
#include "engine/platform/java_bridge.h"
#include "engine/render/shader.h"
#include "engine/script/code_binder.h"
#include "engine/script/code_runtime.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "hotfix/AOTGenericReferences.h"
#include "hotfix/ComponentBindings.h"
#include "hotfix/HotfixMgr.h"
#include "quality/QualityMgr.h"
#include "quality/SDEFINE.h"
#include "render/FXAAFeature.h"
#include "sdk/AndroidInterface.h"

namespace {

using namespace engine;

// The path starts at the source tree, so the working directory does not matter. A file that cannot
// be opened gives an empty string, not an error. An empty chunk is valid Lua and loads, so it
// takes the later check for empty results to notice a suite that ran no tests.
std::string readSuite(const std::string& name) {
  std::ifstream in(std::string(KL_SOURCE_DIR) + "/tests/hotfix/lua/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Puts each captured message on its own line, so that a failed assertion about a module can show
// what was logged up to then.
std::string joined(const LogCapture& log) {
  std::string out;
  for (const auto& t : log.texts()) out += t + "\n";
  return out;
}

// A fresh 1024-bit RSA key pair as the helpers take keys: Base64 of the X.509 public key and
// of the PKCS #1 private key.
std::tuple<std::string, std::string> rsaKeyPair() {
  // The deleter frees the key on every way out, also when an encoding below throws.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
  if (!key) throw std::runtime_error("no RSA key");
  // With a null output pointer the OpenSSL writers allocate the buffer themselves and return its
  // length, or a negative number on failure. The bytes are therefore copied before OPENSSL_free,
  // and a failed encoding ends as the Base64 of no bytes.
  auto der = [&](auto write) {
    unsigned char* out = nullptr;
    int n = write(key.get(), &out);
    std::string bytes(reinterpret_cast<char*>(out), n > 0 ? n : 0);
    OPENSSL_free(out);
    return EncodingUtil::Base64Encode(bytes);
  };
  // The public key comes first and the private key second; both are strings, so a swap would still
  // compile. The lambdas give the two writers one signature for the helper above.
  return {der([](EVP_PKEY* k, unsigned char** o) { return i2d_PUBKEY(k, o); }),
          der([](EVP_PKEY* k, unsigned char** o) { return i2d_PrivateKey(k, o); })};
}

// One report from a Lua test. Reports are only collected while Lua runs and are turned into
// expectations after the runtime and the engine are gone.
struct Result {
  std::string name;
  bool ok;
  std::string message;
};

// A row of a list: three labels, as the item views of the game's lists are built.
void registerTemplates(Engine& e) {
  // The callback runs for each instantiation of "Row" and hands back the root object. The template
  // belongs to this engine's service, so each new engine needs its own registration before a
  // script asks for a row.
  e.service<ObjectTemplates>().registerTemplate("Row", [](Transform* parent) {
    auto* row = GameObject::createWithTransform<ui::RectTransform>("Row", parent);
    static_cast<ui::RectTransform*>(row->transform())->setSizeDelta({100, 100});
    // The labels are children of the row and are told apart by these names, so a script that looks
    // one up depends on the spelling.
    for (const char* label : {"Name", "Power", "Level"})
      GameObject::createWithTransform<ui::RectTransform>(label, row->transform())
          ->addComponent<ui::Text>();
    return row;
  });
}

// One run: the binding set to load and the script that tests it. Two runs may share a set, as
// ui.lua and ui_controls.lua do with "kestrel.ui".
struct Suite {
  const char* set;
  const char* file;
};

class LuaSuiteTest : public ::testing::TestWithParam<Suite> {};

// Loads one set, runs its script and then checks what is left over. The nested scopes fix the
// order of the teardown: the runtime ends first, the static slots are looked at, the engine ends,
// and only then are the reports and the callback count judged.
TEST_P(LuaSuiteTest, PassesAndReleasesEveryCallback) {
  // The sets have to be registered before loadMetadata can find them by name. This runs again for
  // every parameter, so registering has to bear repetition within one process.
  HotfixBindings::RegisterComponentBindings();
  // The native plugin's clipboard, as a phone keeps it.
  std::string clipboard;
  // Both handlers hold a reference to the local string while the bridge's registry is static. They
  // have to be unregistered before this function returns.
  JavaBridge::registerStatic(AndroidInterface::aj(), "getClipboard",
                             [&](const JavaArgs&) { return JavaValue(clipboard); });
  JavaBridge::registerStatic(AndroidInterface::aj(), "setClipboard", [&](const JavaArgs& a) {
    clipboard = std::get<std::string>(a.at(0));
    return JavaValue();
  });
  // The count is shared by the whole process, so the test compares it with this starting value and
  // does not expect zero.
  const long callbacksBefore = binding::liveCallbacks();
  std::vector<Result> results;
  {
    Engine e;
    // Screenshots the platform takes land in a scratch folder.
    e.application().setPersistentDataPath(std::filesystem::temp_directory_path().string());
    registerTemplates(e);
    {
      // Declared in a scope of its own inside the engine's, so that the Lua state closes while the
      // engine still exists and the slots can be checked between the two.
      CodeRuntime runtime;
      // The Lua libraries go first and the set under test last. For the first suite the last
      // metadata text is {"bindings": "kestrel.scene"}; a return of 0 means that it was loaded.
      for (const char* set : {"lua.base", "lua.core", GetParam().set}) {
        ASSERT_EQ(runtime.loadMetadata(std::string("{\"bindings\": \"") + set + "\"}"), 0) << set;
      }
      // Capturing starts after the sets are loaded, so messages from loading them cannot satisfy a
      // script's question about the log.
      LogCapture log;
      // This table is how the scripts report results and reach engine state that they check. Its
      // functions refer to locals of this test, so they are meant to be called only by the modules
      // run below.
      binding::Table(runtime.state(), "Test")
          .fn("report",
              [&results](std::string name, bool ok, std::string message) {
                results.push_back({std::move(name), ok, std::move(message)});
              })
          .fn("liveCallbacks", [] { return binding::liveCallbacks(); })
          .fn("runFrame", [&e] { e.runFrame(); })
          .fn("logged", [&log](std::string_view part) { return log.contains(part); })
          .fn("clearLog", [&log] { log.clear(); })
          .fn("globalFloat",
              [](std::string_view name) {
                return Shader::getGlobalFloat(Shader::propertyToID(name));
              })
          .fn("globalVector",
              [](std::string_view name) {
                return Shader::getGlobalVector(Shader::propertyToID(name));
              })
          .fn("rsaKeyPair", rsaKeyPair)
          .fn("click",
              [&e](float x, float y) {
                e.service<ui::EventSystem>().click({x, y});
              })
          .fn("keyword", [](const std::string& name) { return Shader::isKeywordEnabled(name); })
          .fn("makeQualityMgr",
              [](std::string config) {
                // The script gets the host object and not the component, and so reaches the
                // quality manager through its game object.
                auto* host = GameObject::create("QualityHost");
                host->addComponent<QualityMgr>()->LoadJson(config);
                return host;
              })
          .fn("prefInt", [](std::string key) { return Prefs::getInt(key, -1); })
          .fn("maximumLOD", [] { return Shader::globalMaximumLOD(); })
          .fn("fxaa", [] { return FXAAFeature::EnableFXAA; })
          .fn("lastAppRequest", [&e] {
            // Gives the kind and argument of the latest request. Before the first request both are
            // empty strings, because calling back() on an empty list would be undefined.
            const auto& r = e.application().requests();
            return r.empty()
                       ? std::tuple<std::string, std::string>{}
                       : std::tuple<std::string, std::string>{r.back().kind, r.back().argument};
          });
      // The order matters: the harness comes first, the suite builds on it, and RunTests() can run
      // only when both are loaded. A chunk that fails to load or run stops the test here, with the
      // log as the explanation.
      ASSERT_TRUE(runtime.loadModule(readSuite("harness.lua"), "harness"));
      ASSERT_TRUE(runtime.loadModule(readSuite(GetParam().file), GetParam().file)) << joined(log);
      ASSERT_TRUE(runtime.loadModule("RunTests()", "run")) << joined(log);
    }
    // The runtime is gone: the static slots let go of its functions.
    EXPECT_FALSE(UISoundCallback::mAction);
    // Both slots are static and outlive the runtime. A Lua function left in one of them would
    // later be called on a closed Lua state.
    EXPECT_FALSE(RegionColliderCallback::_onTriggerEnterCallback);
  }
  // From here on the bridge no longer holds handlers that refer to the local clipboard.
  JavaBridge::unregisterClass(AndroidInterface::aj());
  // Without this check a suite that reported nothing would pass, since the loop below would have
  // nothing to look at.
  EXPECT_FALSE(results.empty());
  for (const Result& r : results) EXPECT_TRUE(r.ok) << r.name << ": " << r.message;
  // Compared only after the runtime and the engine are destroyed, because objects of either may
  // hold callbacks until then.
  EXPECT_EQ(binding::liveCallbacks(), callbacksBefore);
}

INSTANTIATE_TEST_SUITE_P(
    BindingSets, LuaSuiteTest,
    ::testing::Values(Suite{"kestrel.scene", "scene.lua"}, Suite{"kestrel.render", "render.lua"},
                      Suite{"kestrel.ui", "ui.lua"}, Suite{"kestrel.terrain", "terrain.lua"},
                      Suite{"kestrel.data", "data.lua"}, Suite{"kestrel.ui", "ui_controls.lua"},
                      Suite{"kestrel.quality", "quality.lua"},
                      Suite{"kestrel.platform", "platform.lua"}),
    [](const auto& info) {
      // Names the run after the script, so "ui_controls.lua" becomes "ui_controls". Set names
      // would not do: "kestrel.ui" occurs twice, and test names may not contain a dot.
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

}  // namespace

namespace {

// Every function of every component set called with argument lists it does not expect, on
// live and destroyed objects of every class, and every field assigned values of every kind:
// each call answers or raises a Lua error, and (in the sanitizer build) leaves nothing behind.
TEST(ComponentBindingSweep, EveryFunctionAndFieldSurvivesWhatItDoesNotExpect) {
  HotfixBindings::RegisterComponentBindings();
  const long callbacksBefore = binding::liveCallbacks();
  {
    // The engine, runtime and log capture share one scope here and are destroyed in reverse order,
    // so the runtime again ends before the engine.
    Engine e;
    e.application().setPersistentDataPath(std::filesystem::temp_directory_path().string());
    registerTemplates(e);
    CodeRuntime runtime;
    // Unlike the suites, the sweep loads all sets into one runtime, so that functions of one set
    // also meet objects of another.
    for (const char* set :
         {"lua.base", "lua.core", "kestrel.scene", "kestrel.render", "kestrel.ui",
          "kestrel.terrain", "kestrel.data", "kestrel.quality", "kestrel.platform"})
      ASSERT_EQ(runtime.loadMetadata(std::string("{\"bindings\": \"") + set + "\"}"), 0) << set;
    // The captured messages are not checked; the sweep is judged by its call count and by the
    // callbacks left.
    LogCapture quiet;
    // This module only builds the objects and defines Sweep; nothing is swept yet. Trying
    // AddComponent with every global table's name under pcall keeps just the names that give a
    // component. There are 20 values, the first of them nil, and each function gets neighbouring
    // pairs: step 19 passes go and deadT, step 20 deadT and nil. Everything and SweepCanvas are
    // globals so that a later module can destroy them.
    ASSERT_TRUE(runtime.loadModule(R"lua(
      local go = GameObject.CreateUI("Everything")
      Everything = go
      local objects = {go, go.transform}
      local lua = {_G = true, string = true, table = true, math = true, utf8 = true, coroutine = true}
      local names = {}
      for name, t in pairs(_G) do
        if type(t) == "table" and not lua[name] then names[#names + 1] = name end
      end
      table.sort(names)
      for _, name in ipairs(names) do
        local ok, c = pcall(go.AddComponent, go, name)
        if ok and c then objects[#objects + 1] = c end
      end
      -- Grids inside a real scroll view, so that their calls reach past the set-up checks.
      local canvas = GameObject.CreateUI("SweepCanvas")
      canvas:AddComponent("Canvas")
      local view = GameObject.CreateUI("View", canvas.transform)
      view.transform.sizeDelta = {x = 300, y = 300}
      local scroll = view:AddComponent("ScrollRect")
      local content = GameObject.CreateUI("Content", view.transform).transform
      scroll:SetContent(content)
      local grid = content.gameObject:AddComponent("LoopGridEx", {ConstraintCount = 1})
      for i = 1, 4 do GameObject.Instantiate("Row", content) end
      grid.Length = 50
      grid:RePosition()
      local other = GameObject.CreateUI("Other", view.transform).transform
      for i = 1, 4 do GameObject.Instantiate("Row", other) end
      local custom = view:AddComponent("LoopCustomGridEx", {mRTrans = other})
      custom:AddLoopCustomGridItem({x = 300, y = 100}, true)
      SweepCanvas = canvas
      for _, o in ipairs({canvas, scroll, content, grid, other, custom}) do objects[#objects + 1] = o end
      local dead = GameObject.Create("Dead")
      local deadT = dead.transform
      objects[#objects + 1] = dead
      objects[#objects + 1] = deadT
      for _, plain in ipairs({"Row", 3, {}, false}) do objects[#objects + 1] = plain end
      local long = string.rep("x", 300)
      local values = {nil, true, 0, -1, 1.5, 2^53, -2^63, 1e300, 0/0, 2147483647, -2147483648, 65535,
                      long, "", {}, {x = 1, y = "y"}, {x = 1e30, y = -1e30, z = 0/0},
                      print, go, deadT}
      local calls = 0
      -- Dead first, so that the live objects meet a destroyed one among the arguments.
      GameObject.Destroy(dead)
      -- The functions that end objects run last, so that the others meet live ones first.
      local function callAll(ending)
        for _, name in ipairs(names) do
          for key, fn in pairs(_G[name]) do
            if type(fn) == "function" and (key == "Destroy" or key == "Dispose") == ending then
              for _, self in ipairs(objects) do
                for i = 1, #values + 1 do
                  pcall(fn, self, values[i], values[(i % #values) + 1])
                  calls = calls + 1
                end
              end
            end
          end
        end
      end
      Sweep = function()
        callAll(false)
        for _, obj in ipairs(objects) do
          local mt = type(obj) == "userdata" and getmetatable(obj) or {__setters = {}, __getters = {}}
          for key in pairs(mt.__setters) do
            for i = 1, #values + 1 do
              pcall(function() obj[key] = values[i] end)
              calls = calls + 1
            end
          end
          for key in pairs(mt.__getters) do
            pcall(function() return obj[key] end)
          end
        end
        callAll(true)
        return calls
      end
    )lua",
                                   "sweep"));
    // This frame has to lie between the two modules, so that the sweep holds handles to an object
    // that is really gone.
    e.runFrame();  // the dead object goes
    ASSERT_TRUE(runtime.loadModule("Calls = Sweep()", "run"));
    lua_getglobal(runtime.state(), "Calls");
    // Since pcall swallows each error, the count is the proof that the loops ran. The 14 objects
    // listed by hand and 21 steps give 294 calls per function, so 35 functions already make 10290.
    EXPECT_GT(lua_tointeger(runtime.state(), -1), 10000);
    lua_pop(runtime.state(), 1);
    // Gives work that the calls left for later frames a chance to run while the runtime still
    // exists.
    for (int i = 0; i < 3; ++i) e.runFrame();
    // The sweep's last pass calls Destroy on these objects too, so this module also shows that
    // destroying an object again raises no error.
    ASSERT_TRUE(runtime.loadModule("GameObject.Destroy(Everything) GameObject.Destroy(SweepCanvas)",
                                   "end"));
    e.runFrame();
  }
  EXPECT_EQ(binding::liveCallbacks(), callbacksBefore);
  // The sweep switched the notch and stored choices: later tests start from none.
  SDEFINE::ResetForTests();
  for (const char* key : {"GameQuality", "GameFrameRate60"}) Prefs::deleteKey(key);
}

}  // namespace

namespace {

// The launcher registers the component sets, and the metadata list names each of them, so
// that phones load them from "aots$bytes.ab" like the others.
TEST(ComponentBindingSets, AreRegisteredByTheLoaderAndNamedInTheMetadataList) {
  HotfixMgr::ResetForTests();
  // Other tests in this process may have registered the sets. Removing them first makes sure that
  // a set found below was registered by the launcher.
  for (const char* set :
       {HotfixBindings::kSceneSet, HotfixBindings::kRenderSet, HotfixBindings::kUISet,
        HotfixBindings::kTerrainSet, HotfixBindings::kDataSet, HotfixBindings::kQualitySet,
        HotfixBindings::kPlatformSet})
    CodeRuntime::unregisterBindingSet(set);
  // The returned instance is not needed: creating it is what registers the sets.
  HotfixMgr::Instance();
  for (const char* set :
       {HotfixBindings::kSceneSet, HotfixBindings::kRenderSet, HotfixBindings::kUISet,
        HotfixBindings::kTerrainSet, HotfixBindings::kDataSet, HotfixBindings::kQualitySet,
        HotfixBindings::kPlatformSet}) {
    EXPECT_TRUE(CodeRuntime::hasBindingSet(set)) << set;
    const auto& list = AOTGenericReferences::PatchedAOTAssemblyList;
    EXPECT_NE(std::find(list.begin(), list.end(), set), list.end()) << set;
  }
  HotfixMgr::ResetForTests();
}

}  // namespace
