#include <gtest/gtest.h>

#include "hotfix_fixture.h"

using namespace hotfixtest;
using engine::LogCapture;

namespace {

const char* kRecordingGameMain = R"(
GameMain = {}
function GameMain.Init() Probe.record('Init') end
function GameMain.OnUpdate() Probe.record('update ' .. Engine.frameCount()) end
function GameMain.OnLateUpdate() Probe.record('late ' .. Engine.frameCount()) end
function GameMain.OnApplicationPause(p) Probe.record('pause ' .. tostring(p)) end
function GameMain.OnApplicationQuit() Probe.record('quit') end
)";

std::vector<std::string> without(const std::vector<std::string>& v, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& s : v)
    if (s.rfind(prefix, 0) != 0) out.push_back(s);
  return out;
}

}  // namespace

TEST_F(HotfixTest, MainSceneLoadsModulesInOrderAndDrivesGameMainAcrossScenes) {
  writePackagedGame(kRecordingGameMain);
  auto e = makeEngine();
  LogCapture log;
  ASSERT_TRUE(e->scenes().loadSceneImmediately("Main"));
  EXPECT_EQ(records,
            (std::vector<std::string>{"load GameProtocols", "load GameUtils", "load GameTable",
                                      "load DataModels", "load GameLogic", "Init"}));
  HotfixMgr& mgr = HotfixMgr::Instance();
  EXPECT_TRUE(mgr.GameMainStarted());
  EXPECT_FALSE(mgr.LoadFailed());
  EXPECT_EQ(mgr.LocalResRootPath(), installed());
  EXPECT_EQ(mgr.StreamResRootPath(), packaged());

  records.clear();
  mgr.Init();  // a second Init does nothing
  EXPECT_TRUE(records.empty());

  e->runFrame();
  e->setPaused(true);
  e->setPaused(false);
  // The logic loads a scene of its own: the drive survives it and frames keep coming.
  e->scenes().loadScene("GameScene");
  e->runFrame();
  e->runFrame();
  EXPECT_EQ(e->scenes().activeSceneName(), "GameScene");
  e->requestQuit();
  EXPECT_EQ(records,
            (std::vector<std::string>{"update 1", "late 1", "pause true", "pause false", "update 2",
                                      "late 2", "update 3", "late 3", "quit"}));
  for (const auto& line : log.lines()) EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
}

TEST_F(HotfixTest, InstalledCopyIsUsedOnlyWhenItExistsAndItsSignatureChecksOut) {
  SigningKey otherKey;
  auto logicNamed = [](const std::string& who) {
    return recordingModule("GameLogic") + "GameMain = { Init = function() Probe.record('" + who +
           "') end }\n";
  };
  const std::string logicFile = "hotfix$gamelogic$bytes.ab";
  std::vector<uint8_t> good = signedPackage({{"GameLogic", logicNamed("installed")}});
  std::vector<uint8_t> tamperedContent = good;
  tamperedContent.back() ^= 0x01;
  std::vector<uint8_t> tamperedSignature = good;
  tamperedSignature[0] ^= 0x80;
  std::vector<uint8_t> unsignedCopy = good;
  std::fill(unsignedCopy.begin(), unsignedCopy.begin() + 64, 0);

  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> installedCopy;
    const char* expected;  // whose Init ran
  };
  const std::vector<Case> cases = {
      {"installed and signed", good, "installed"},
      {"not installed", std::nullopt, "packaged"},
      {"installed, content changed", tamperedContent, "packaged"},
      {"installed, signature changed", tamperedSignature, "packaged"},
      {"installed, no signature", unsignedCopy, "packaged"},
      {"installed, signed by another key",
       signedPackage({{"GameLogic", logicNamed("installed")}}, &otherKey), "packaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HotfixMgr::ResetForTests();
    records.clear();
    std::filesystem::remove_all(installed());
    writeAotPackage(packaged() + "/gameres");
    writeModules(packaged() + "/gameres", "");
    writeBytes(packaged() + "/gameres/" + logicFile,
               signedPackage({{"GameLogic", logicNamed("packaged")}}));
    if (c.installedCopy) writeBytes(installed() + "/" + logicFile, *c.installedCopy);

    auto e = makeEngine();
    LogCapture log;
    HotfixMgr::Instance().Init();
    EXPECT_EQ(records.back(), c.expected);
    bool rejected = c.installedCopy && std::string(c.expected) == "packaged";
    EXPECT_EQ(log.contains("hotfix package signature error:" + installed() + "/" + logicFile),
              rejected);
  }
}

TEST_F(HotfixTest, PackageThatVerifiesNowhereStopsLoadingAndGameMainIsNotCalled) {
  struct Case {
    const char* what;
    std::string package;  // whose copies are spoiled
    std::vector<std::string> loaded;
  };
  const std::vector<Case> cases = {
      {"logic module",
       "hotfix$gamelogic$bytes.ab",
       {"load GameProtocols", "load GameUtils", "load GameTable", "load DataModels"}},
      {"a module the logic needs", "hotfix$gameutils$bytes.ab", {"load GameProtocols"}},
      {"metadata", "aots$bytes.ab", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HotfixMgr::ResetForTests();
    records.clear();
    std::filesystem::remove_all(installed());
    writePackagedGame(kRecordingGameMain);
    // Both copies spoiled: the packaged one changed, the installed one signed by a stranger.
    std::string packagedPath = packaged() + "/gameres/" + c.package;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(engine::Files::readAll(packagedPath, bytes));
    bytes[bytes.size() / 2] ^= 0x20;
    writeBytes(packagedPath, bytes);
    SigningKey stranger;
    writeBytes(installed() + "/" + c.package,
               stranger.sign(std::vector<uint8_t>(bytes.begin() + 64, bytes.end())));

    auto e = makeEngine();
    LogCapture log;
    e->scenes().loadSceneImmediately("Main");
    e->runFrame();
    EXPECT_EQ(records, c.loaded);
    EXPECT_TRUE(HotfixMgr::Instance().LoadFailed());
    EXPECT_FALSE(HotfixMgr::Instance().GameMainStarted());
    EXPECT_TRUE(log.has("hotfix package error:" + c.package));
    EXPECT_TRUE(log.contains("hotfix package signature error:" + packagedPath));
    EXPECT_TRUE(log.contains("hotfix package signature error:" + installed() + "/" + c.package));
  }
}

TEST_F(HotfixTest, MissingSigningKeyLoadsNothingUnlessUnsignedCodeIsAllowed) {
  // Unsigned packages: the content alone, with a zero prefix.
  auto writeUnsigned = [&] {
    std::map<std::string, std::string> aot;
    for (auto name : AOTGenericReferences::PatchedAOTAssemblyList)
      aot[std::string(name)] = R"({"bindings": ")" + std::string(name) + R"("})";
    engine::AssetPackageWriter w;
    for (const auto& [n, t] : aot) w.addText(n, t);
    ASSERT_TRUE(w.write(packaged() + "/gameres/aots$bytes.ab", 64));
    for (const auto& [file, asset] : modulePackages()) {
      engine::AssetPackageWriter m;
      m.addText(asset, recordingModule(asset) + (asset == "GameLogic" ? kRecordingGameMain : ""));
      ASSERT_TRUE(m.write(packaged() + "/gameres/" + file, 64));
    }
  };
  writeUnsigned();
  std::filesystem::remove(packaged() + "/codesign_public.pem");
  {
    auto e = makeEngine();
    LogCapture log;
    HotfixMgr::Instance().Init();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(HotfixMgr::Instance().LoadFailed());
    EXPECT_TRUE(log.has("hotfix signing key error:" + packaged() + "/codesign_public.pem"));
  }
  HotfixMgr::ResetForTests();
  HotfixMgr::AllowUnsignedCode = true;
  {
    auto e = makeEngine();
    LogCapture log;
    HotfixMgr::Instance().Init();
    EXPECT_TRUE(HotfixMgr::Instance().GameMainStarted());
    EXPECT_EQ(records.back(), "Init");
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front().level, engine::LogLevel::Warning);
    EXPECT_TRUE(log.contains("hotfix unsigned code allowed"));
  }
}

TEST_F(HotfixTest, ErrorEveryFrameIsLoggedWithTracebackAndTheHostKeepsRunning) {
  // No OnLateUpdate: frames and pauses arrive, after-frame calls do not.
  writePackagedGame(R"(
GameMain = { frames = 0 }
function GameMain.Init() Probe.record('Init') end
local function step()
  GameMain.frames = GameMain.frames + 1
  Probe.record('frame ' .. GameMain.frames)
  local broken = nil
  return broken.field
end
function GameMain.OnUpdate() step() end
function GameMain.OnApplicationPause(p) Probe.record('pause ' .. tostring(p)) end
)");
  auto e = makeEngine();
  LogCapture log;
  e->scenes().loadSceneImmediately("Main");
  const long frames = e->run({.maxFrames = 5});
  e->setPaused(true);
  e->setPaused(false);
  e->runFrame();
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(without(records, "load "),
            (std::vector<std::string>{"Init", "frame 1", "frame 2", "frame 3", "frame 4", "frame 5",
                                      "pause true", "pause false", "frame 6"}));
  size_t errors = 0;
  for (const auto& line : log.lines()) {
    if (line.text.rfind("code error in GameMain.OnUpdate:", 0) != 0) continue;
    ++errors;
    EXPECT_EQ(line.level, engine::LogLevel::Error);
    EXPECT_NE(line.text.find("attempt to index a nil value (local 'broken')"), std::string::npos);
    EXPECT_NE(line.text.find("stack traceback:"), std::string::npos);
    EXPECT_NE(line.text.find("in upvalue 'step'"), std::string::npos) << line.text;
  }
  EXPECT_EQ(errors, 6u);
}

TEST_F(HotfixTest, MetadataProblemsAreLoggedAndLoadingGoesOn) {
  std::map<std::string, std::string> aot;
  for (auto name : AOTGenericReferences::PatchedAOTAssemblyList)
    aot[std::string(name)] = R"({"bindings": ")" + std::string(name) + R"("})";
  aot.erase("json");                         // missing asset
  aot["lua.core"] = R"({"bindings": "x"})";  // unknown set
  aot["engine.assetpackage"] = "\x1bLua";    // malformed
  writeBytes(packaged() + "/gameres/aots$bytes.ab", signedPackage(aot));
  writeModules(packaged() + "/gameres", R"(
GameMain = {}
function GameMain.Init()
  Probe.record('Init ' .. tostring(Json) .. ' ' .. tostring(string) .. ' ' .. type(Engine))
end
)");
  auto e = makeEngine();
  LogCapture log;
  HotfixMgr::Instance().Init();
  EXPECT_EQ(records.back(), "Init nil nil table");
  std::vector<std::string> errors;
  for (const auto& t : log.texts())
    if (t.find("load aot") != std::string::npos) errors.push_back(t.substr(5));  // "[fff]"
  EXPECT_EQ(errors, (std::vector<std::string>{"[Error]load aot error:lua.core",
                                              "[Error]load aot error:engine.assetpackage",
                                              "[Error]load aot ab error:json"}));
  EXPECT_FALSE(HotfixMgr::Instance().LoadFailed());
}

TEST_F(HotfixTest, DesktopBuildReadsTheLocalAssetFolderAndNeedsNoMetadata) {
  writeModules(packaged() + "/gameres", R"(
GameMain = { Init = function() Probe.record('Init ' .. Json.encode({1})) end }
)");
  const std::string local = (root_ / "data").string() + "/../Assetbundle/Local/Res1.2.0";
  writeBytes(
      local + "/hotfix$gamelogic$bytes.ab",
      signedPackage({{"GameLogic", recordingModule("GameLogic") +
                                       "GameMain = { Init = function() "
                                       "Probe.record('desktop ' .. Json.encode({1})) end }"}}));
  auto e = makeEngine(engine::PlatformKind::Desktop);
  HotfixMgr::Instance().Init();
  EXPECT_EQ(HotfixMgr::Instance().LocalResRootPath(), local);
  EXPECT_EQ(records.back(), "desktop [1]");
}

TEST_F(HotfixTest, ModuleThatCannotLoadStopsTheSequence) {
  struct Case {
    const char* what;
    std::string code;  // of GameTable
    const char* line;
  };
  lua_State* L = luaL_newstate();
  luaL_loadstring(L, "Probe.record('load GameTable')");
  std::string binary;
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t n, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        return 0;
      },
      &binary, 0);
  lua_close(L);
  const std::vector<Case> cases = {
      {"binary chunk", binary, "hotfix module error:GameTable"},
      {"syntax error", "GameTable = {", "hotfix module error:GameTable"},
      {"asset missing", "", "hotfix asset error:GameTable in hotfix$gametable$bytes.ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HotfixMgr::ResetForTests();
    records.clear();
    writePackagedGame(kRecordingGameMain);
    std::map<std::string, std::string> assets;
    if (!c.code.empty()) assets["GameTable"] = c.code;
    writeBytes(packaged() + "/gameres/hotfix$gametable$bytes.ab", signedPackage(assets));
    auto e = makeEngine();
    LogCapture log;
    HotfixMgr::Instance().Init();
    EXPECT_EQ(records, (std::vector<std::string>{"load GameProtocols", "load GameUtils"}));
    EXPECT_TRUE(log.has(c.line));
    EXPECT_TRUE(HotfixMgr::Instance().LoadFailed());
    HotfixMgr::Instance().OnUpdate();  // forwarders stay quiet
    EXPECT_EQ(records.size(), 2u);
  }
}

TEST_F(HotfixTest, GameLogicReachesTheLauncherServices) {
  GlobalUtil::SetZipLocalVersion(7);
  GlobalUtil::SetLantype(LanType::tw);
  LogUtil::mLog = true;
  writeAotPackage(packaged() + "/gameres");
  writeModules(packaged() + "/gameres", R"(
GameMain = {}
function GameMain.Init()
  LogUtil.Log('zip ', GlobalUtil.ZipLocalVersion(), ' lan ', GlobalUtil.Lantype(), nil, ' id ',
              GlobalUtil.GAME_ID())
  LogUtil.LogError('bad ', 1.5)
  PrefsUtil.SetString('k', 'v')
  PrefsUtil.SetInt('n', 3)
  GlobalUtil.SetLoginToken('token-1')
  local pkg = assert(AssetPackage.open(Probe.path, 64))
  Probe.record(PrefsUtil.GetString('k', '') .. PrefsUtil.GetInt('n', 0) ..
               PrefsUtil.GetInt('absent', 9) .. ' ' .. pkg:loadText('GameTable'):sub(1, 12) ..
               ' ' .. tostring(pkg:loadText('nothing')))
  pkg:unload()
  Probe.record(tostring(pcall(pkg.loadText, pkg, 'GameTable')))
  assert(not pcall(PrefsUtil.SetInt, 'n', 'not a number'))
end
)");
  HotfixBindings::AddLauncherBinding("test.path", [this](lua_State* L) {
    lua_getglobal(L, "Probe");
    std::string path = packaged() + "/gameres/hotfix$gametable$bytes.ab";
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
  });
  auto e = makeEngine();
  LogCapture log;
  HotfixMgr::Instance().Init();
  HotfixBindings::RemoveLauncherBinding("test.path");
  EXPECT_EQ(without(records, "load "), (std::vector<std::string>{"v39 Probe.record nil", "true"}));
  EXPECT_EQ(GlobalUtil::LoginToken, "token-1");
  bool logLine = false, errorLine = false;
  for (const auto& t : log.texts()) {
    logLine |= t.size() > 5 && t.substr(5) == "[Log]zip 7 lan 2 id 5304";
    errorLine |= t.size() > 5 && t.substr(5) == "[Error]bad 1.5";
  }
  EXPECT_TRUE(logLine);
  EXPECT_TRUE(errorLine);
  for (const auto& t : log.texts()) EXPECT_EQ(t.find("code error"), std::string::npos) << t;
}
