#include <gtest/gtest.h>

#include "hotfix_fixture.h"
#include "render/HightFog.h"

using namespace hotfixtest;
using engine::LogCapture;

namespace {

// Each callback records its name, the frame ones with the frame number, so order and timing can be
// read from one list.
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
  // The scene was only requested above; the switch is complete after these two frames. No second
  // Init or load line may appear in the records.
  EXPECT_EQ(e->scenes().activeSceneName(), "GameScene");
  e->requestQuit();
  EXPECT_EQ(records,
            (std::vector<std::string>{"update 1", "late 1", "pause true", "pause false", "update 2",
                                      "late 2", "update 3", "late 3", "quit"}));
  for (const auto& line : log.lines()) EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
}

// The copies of the logic differ only in the name their Init records, so the last record tells
// which copy ran.
std::string logicNamed(const std::string& who) {
  return recordingModule("GameLogic") + "GameMain = { Init = function() Probe.record('" + who +
         "') end }\n";
}

TEST_F(HotfixTest, InstalledCopyIsUsedOnlyWhenItChecksOutForItsNameAndVersion) {
  SigningKey otherKey;
  const std::string logicFile = "hotfix$gamelogic$bytes.ab";
  const std::string utilsFile = "hotfix$gameutils$bytes.ab";
  const std::map<std::string, std::string> installedLogic = {
      {"GameLogic", logicNamed("installed")}};
  // The packaged copy is code version 2.
  std::vector<uint8_t> good = signedPackage(logicFile, installedLogic, 2);
  std::vector<uint8_t> tamperedContent = good;
  // The last byte belongs to the content and byte 0 to the signature, so each change spoils one
  // half and leaves the other intact.
  tamperedContent.back() ^= 0x01;
  std::vector<uint8_t> tamperedSignature = good;
  tamperedSignature[0] ^= 0x80;
  std::vector<uint8_t> unsignedCopy = good;
  std::fill(unsignedCopy.begin(), unsignedCopy.begin() + 64, 0);
  // Signatures made the way an older signer did: over the content alone, or over the
  // name and content of a package that carries no usable code version.
  auto rawSigned = [&](const std::string& messagePrefix, const std::vector<uint8_t>& body) {
    // The prefix is part of the signed message but is not stored, so the file still looks like any
    // other: signature, then content. An empty prefix gives a signature over the content alone.
    std::vector<uint8_t> message(messagePrefix.begin(), messagePrefix.end());
    message.insert(message.end(), body.begin(), body.end());
    std::vector<uint8_t> out = key.signature(message);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  // The length is spelled out because the text would otherwise end at its zero byte: 20 characters
  // and the zero make 21. The 25 characters of the file name and one more zero bring the prefix to
  // 47 bytes.
  const std::string namePrefix = std::string("kestrel code package\0", 21) + logicFile + '\0';
  auto withVersion = [&](const char* version) {
    auto assets = installedLogic;
    // A null pointer leaves the version asset out. Taking text instead of an int allows values
    // such as 2x, or 2147483648, which is one more than a 32-bit int can hold.
    if (version) assets["CodeVersion"] = version;
    return content(assets);
  };

  const std::string signatureError = "hotfix package signature error:";
  const std::string assetError = "hotfix asset error:GameLogic in ";
  const std::string versionError = "hotfix package version error:";
  // An empty optional means that no file is installed. An empty error means that no complaint
  // about the installed copy is expected.
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> installedCopy;
    const char* expected;  // whose Init ran
    std::string error;     // the line naming the installed copy when it is passed over
  };
  // Installed versions 3, 2 and 1 are newer than, equal to and older than the packaged one. The
  // last two rows are properly signed, so they get past the signature check and are turned down
  // for a missing asset and for their age.
  const std::vector<Case> cases = {
      {"installed, signed, same version", good, "installed", ""},
      {"installed, signed, newer", signedPackage(logicFile, installedLogic, 3), "installed", ""},
      {"not installed", std::nullopt, "packaged", ""},
      {"content changed", tamperedContent, "packaged", signatureError},
      {"signature changed", tamperedSignature, "packaged", signatureError},
      {"no signature", unsignedCopy, "packaged", signatureError},
      {"signed by another key", signedPackage(logicFile, installedLogic, 2, &otherKey), "packaged",
       signatureError},
      {"genuine package of another module under this name",
       signedPackage(utilsFile, {{"GameUtils", recordingModule("GameUtils")}}, 2), "packaged",
       signatureError},
      {"logic signed for another module's file name", signedPackage(utilsFile, installedLogic, 2),
       "packaged", signatureError},
      {"signed over the content alone", rawSigned("", withVersion("2")), "packaged",
       signatureError},
      {"signed without a code version", rawSigned(namePrefix, withVersion(nullptr)), "packaged",
       signatureError},
      {"code version not a number", rawSigned(namePrefix, withVersion("2x")), "packaged",
       signatureError},
      {"code version out of range", rawSigned(namePrefix, withVersion("2147483648")), "packaged",
       signatureError},
      {"genuine but without its module",
       signedPackage(logicFile, {{"GameUtils", recordingModule("GameUtils")}}, 3), "packaged",
       assetError},
      {"older than the packaged copy", signedPackage(logicFile, installedLogic, 1), "packaged",
       versionError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts like a first launch. The stored preferences must go too: once the second
    // case has run version 3, a later copy of version 2 could be refused for its age instead of
    // its signature.
    HotfixMgr::ResetForTests();
    engine::Prefs::deleteAll();
    records.clear();
    std::filesystem::remove_all(installed());
    writeAotPackage(packaged() + "/gameres");
    writeModules(packaged() + "/gameres", "");
    writeBytes(packaged() + "/gameres/" + logicFile,
               signedPackage(logicFile, {{"GameLogic", logicNamed("packaged")}}, 2));
    if (c.installedCopy) writeBytes(installed() + "/" + logicFile, *c.installedCopy);

    auto e = makeEngine();
    LogCapture log;
    HotfixMgr::Instance().Init();
    EXPECT_FALSE(HotfixMgr::Instance().LoadFailed());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), c.expected);
    // Each of the three messages has to be present exactly when it is the expected one. For the
    // row older than the packaged copy, the version error must name the installed file and the
    // other two must not; with an empty error all three must be absent.
    for (const auto& line : {signatureError, assetError, versionError})
      EXPECT_EQ(log.contains(line + installed() + "/" + logicFile), line == c.error) << line;
  }
}

TEST_F(HotfixTest, CodeOlderThanTheNewestThatRanIsRefusedAndTheKeptCopyRunsInItsPlace) {
  const std::string logicFile = "hotfix$gamelogic$bytes.ab";
  const std::string tableFile = "hotfix$gametable$bytes.ab";
  writePackagedGame("");
  writeBytes(packaged() + "/gameres/" + logicFile,
             signedPackage(logicFile, {{"GameLogic", logicNamed("packaged 1")}}, 1));
  struct Step {
    const char* what;
    int installedVersion;  // of the installed logic package
    const char* expected;  // whose Init ran
    bool passedOver;       // the installed copy is too old: the kept copy runs
  };
  // Installed 3 that ran is kept: it runs in place of what is older.
  const Step steps[] = {
      {"a pack installs version 3", 3, "installed 3", false},
      {"a later pack brings version 2 back", 2, "installed 3", true},
      {"and the same again on the next start", 2, "installed 3", true},
      {"version 3 itself may run again", 3, "installed 3", false},
      {"version 4 runs", 4, "installed 4", false},
      {"version 3 is now too old", 3, "installed 4", true},
  };
  auto installLogic = [&](int version) {
    writeBytes(installed() + "/" + logicFile,
               signedPackage(logicFile,
                             {{"GameLogic", logicNamed("installed " + std::to_string(version))}},
                             version));
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    installLogic(step.installedVersion);
    LogCapture log;
    EXPECT_EQ(startAndSayWhoseInitRan(), step.expected);
    EXPECT_EQ(log.contains("hotfix package version error:" + installed() + "/" + logicFile),
              step.passedOver);
    EXPECT_EQ(log.contains("hotfix package kept copy:"), step.passedOver);
  }
  // What ran is kept per package file: the other modules still take their version 1.
  installLogic(4);
  writeBytes(installed() + "/" + tableFile,
             signedPackage(tableFile, {{"GameTable", recordingModule("GameTable")}}, 1));
  LogCapture log;
  EXPECT_EQ(startAndSayWhoseInitRan(), "installed 4");
  EXPECT_FALSE(log.contains("hotfix package version error:"));
  EXPECT_FALSE(log.contains("hotfix package signature error:"));
}

TEST_F(HotfixTest, APackBringingThePackagedLogicBackNeverTakesTheNewerLogicThatRan) {
  const std::string logicFile = "hotfix$gamelogic$bytes.ab";
  const std::string kept = installed() + "/" + logicFile + "\\kept";
  writePackagedGame("");
  const std::vector<uint8_t> packagedLogic =
      signedPackage(logicFile, {{"GameLogic", logicNamed("packaged 1")}}, 1);
  writeBytes(packaged() + "/gameres/" + logicFile, packagedLogic);
  auto logic = [&](int version) {
    return signedPackage(
        logicFile, {{"GameLogic", logicNamed("installed " + std::to_string(version))}}, version);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* expected;  // whose Init ran
  };
  const std::vector<Step> steps = {
      {"a pack installs version 3", [&] { writeBytes(installed() + "/" + logicFile, logic(3)); },
       "installed 3"},
      {"the next pack's \"update\" is the packaged logic",
       [&] { writeBytes(installed() + "/" + logicFile, packagedLogic); }, "installed 3"},
      {"the installed copy is gone",
       [&] { std::filesystem::remove(installed() + "/" + logicFile); }, "installed 3"},
      {"a kept copy that does not check out is no floor",
       [&] {
         std::vector<uint8_t> spoilt = logic(3);
         spoilt.back() ^= 1;
         writeBytes(kept, spoilt);
       },
       "packaged 1"},
      {"version 5 runs and is kept", [&] { writeBytes(installed() + "/" + logicFile, logic(5)); },
       "installed 5"},
      {"version 4 after 5: the kept 5 runs and stays kept",
       [&] { writeBytes(installed() + "/" + logicFile, logic(4)); }, "installed 5"},
      {"the packaged logic installed again",
       [&] { writeBytes(installed() + "/" + logicFile, packagedLogic); }, "installed 5"},
      {"nothing kept: the packaged copy is the floor again", [&] { std::filesystem::remove(kept); },
       "packaged 1"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(startAndSayWhoseInitRan(), step.expected);
  }
  // The kept copy is the checked bytes of what ran, byte for byte.
  writeBytes(installed() + "/" + logicFile, logic(6));
  EXPECT_EQ(startAndSayWhoseInitRan(), "installed 6");
  std::vector<uint8_t> keptBytes;
  ASSERT_TRUE(engine::Files::readAll(kept, keptBytes));
  EXPECT_EQ(keptBytes, logic(6));
}

TEST_F(HotfixTest, PackageThatVerifiesNowhereStopsLoadingAndGameMainIsNotCalled) {
  struct Case {
    const char* what;
    std::string package;  // whose copies are spoiled
    // The modules that still run before the failure; the metadata is needed first, so with it
    // spoiled the list is empty.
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
    SigningKey stranger;
    // The stranger signs the intact content, taken from byte 64 on, before the packaged bytes are
    // changed. So the installed copy fails for its signer alone and the packaged one for its bytes
    // alone.
    writeBytes(installed() + "/" + c.package,
               stranger.sign(c.package, std::vector<uint8_t>(bytes.begin() + 64, bytes.end())));
    bytes[bytes.size() / 2] ^= 0x20;
    writeBytes(packagedPath, bytes);

    auto e = makeEngine();
    LogCapture log;
    e->scenes().loadSceneImmediately("Main");
    // A frame is run as well, to show that the update callbacks stay silent after a failed load.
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
    // The 64 bytes in front keep the content at the same offset as in a signed package.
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
  // The failed first start has to be forgotten before the second one, and the flag has to be set
  // before Init reads the packages.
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
  // Each frame raises the counter and records it before it fails, so five frames give frame 1 to
  // frame 5, and the one after the pause gives frame 6.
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
    // Other lines are skipped. OnUpdate calls step without returning its result, so this is no
    // tail call and both functions stay in the traceback.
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
  writeBytes(packaged() + "/gameres/aots$bytes.ab", signedPackage("aots$bytes.ab", aot));
  writeModules(packaged() + "/gameres", R"(
GameMain = {}
function GameMain.Init()
  Probe.record('Init ' .. tostring(Json) .. ' ' .. tostring(string) .. ' ' .. type(Engine))
end
)");
  auto e = makeEngine();
  LogCapture log;
  HotfixMgr::Instance().Init();
  // Json and string are nil because their sets did not load, while Engine is there. The Lua above
  // keeps to tostring, type and the .. operator, which work without the string library.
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
  // The manager is expected to return this path as built, with the .. left in, so it is compared
  // as text. The data folder exists from set-up, which lets the .. resolve.
  const std::string local = (root_ / "data").string() + "/../Assetbundle/Local/Res1.2.0";
  writeBytes(
      local + "/hotfix$gamelogic$bytes.ab",
      signedPackage("hotfix$gamelogic$bytes.ab",
                    {{"GameLogic", recordingModule("GameLogic") +
                                       "GameMain = { Init = function() "
                                       "Probe.record('desktop ' .. Json.encode({1})) end }"}}));
  auto e = makeEngine(engine::PlatformKind::Desktop);
  HotfixMgr::Instance().Init();
  EXPECT_EQ(HotfixMgr::Instance().LocalResRootPath(), local);
  // Json.encode works although no metadata package was written, and the word desktop shows that
  // the local copy won.
  EXPECT_EQ(records.back(), "desktop [1]");
}

TEST_F(HotfixTest, ModuleThatCannotLoadStopsTheSequence) {
  struct Case {
    const char* what;
    std::string code;  // of GameTable
    const char* line;
  };
  lua_State* L = luaL_newstate();
  // The chunk is compiled but not run, so the missing Probe does not matter here. As source text
  // the same code would load, so the first case fails only for being binary.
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
  // Empty code means a package without its asset, which is reported as a package error; code that
  // is there but cannot load is a module error.
  const std::vector<Case> cases = {
      {"binary chunk", binary, "hotfix module error:GameTable"},
      {"syntax error", "GameTable = {", "hotfix module error:GameTable"},
      {"asset missing", "", "hotfix package error:hotfix$gametable$bytes.ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HotfixMgr::ResetForTests();
    records.clear();
    writePackagedGame(kRecordingGameMain);
    std::map<std::string, std::string> assets;
    if (!c.code.empty()) assets["GameTable"] = c.code;
    writeBytes(packaged() + "/gameres/hotfix$gametable$bytes.ab",
               signedPackage("hotfix$gametable$bytes.ab", assets));
    auto e = makeEngine();
    LogCapture log;
    HotfixMgr::Instance().Init();
    // GameTable comes third, so two modules have run and neither DataModels nor GameLogic follows.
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
  // The Probe table comes from the fixture's own binding, which has to have run before this one
  // adds a field to it.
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
  // TearDown removes only the fixture's binding, so this one is taken out here.
  HotfixBindings::RemoveLauncherBinding("test.path");
  // The stored v and 3 and the default 9 join to v39; the first 12 characters of the GameTable
  // source are Probe.record; the absent asset gives nil. Reading from the unloaded package raises
  // no error, hence true.
  EXPECT_EQ(without(records, "load "), (std::vector<std::string>{"v39 Probe.record nil", "true"}));
  EXPECT_EQ(GlobalUtil::LoginToken, "token-1");
  bool logLine = false, errorLine = false;
  for (const auto& t : log.texts()) {
    // The size check keeps substr from throwing on short lines. The nil argument adds nothing to
    // the text.
    logLine |= t.size() > 5 && t.substr(5) == "[Log]zip 7 lan 2 id 5304";
    errorLine |= t.size() > 5 && t.substr(5) == "[Error]bad 1.5";
  }
  EXPECT_TRUE(logLine);
  EXPECT_TRUE(errorLine);
  for (const auto& t : log.texts()) EXPECT_EQ(t.find("code error"), std::string::npos) << t;
}

TEST_F(HotfixTest, GameCodeOpensOnlySignedPackagesInsideTheResourceFolders) {
  const std::string outside = (root_ / "outside").string();
  const std::string dataFile = "ui$atlas$bytes.ab";
  const std::map<std::string, std::string> data = {{"atlas", "sprites"}};
  writeBytes(installed() + "/" + dataFile, signedPackage(dataFile, data));
  writeBytes(packaged() + "/gameres/" + dataFile, signedPackage(dataFile, data));
  writeBytes(installed() + "/renamed.ab", signedPackage(dataFile, data));
  writeBytes(outside + "/" + dataFile, signedPackage(dataFile, data));
  // An empty package is enough, since the refusal comes from the missing signature.
  ASSERT_TRUE(engine::AssetPackageWriter().write(installed() + "/unsigned.ab", 64));
  // The file is there to create the sub folder, which serves both the path with .. and the case of
  // opening a folder.
  writeText(installed() + "/sub/keep", "");
  // The link lies inside the allowed folder but its target does not, so looking at the path text
  // alone would accept it.
  std::filesystem::create_symlink(outside, installed() + "/linked");

  struct Case {
    const char* what;
    std::string path;
    std::string offset;  // Lua expression, "nil" for none
    const char* result;  // "sprites" or a part of the message
  };
  // From Res1.2.0 two steps up lead through the persistent folder to the root, so /../../outside
  // reaches the very folder named directly in the row before it.
  const std::vector<Case> cases = {
      {"installed", installed() + "/" + dataFile, "nil", "sprites"},
      {"packaged", packaged() + "/gameres/" + dataFile, "nil", "sprites"},
      {"with the offset of a signed package", installed() + "/" + dataFile, "64", "sprites"},
      {"through . and ..", installed() + "/sub/../" + dataFile, "nil", "sprites"},
      {"outside the resource folders", outside + "/" + dataFile, "nil", "outside the resource"},
      {"climbing out with ..", installed() + "/../../outside/" + dataFile, "nil",
       "outside the resource"},
      {"through a link that leads out", installed() + "/linked/" + dataFile, "nil",
       "outside the resource"},
      {"signed for another file name", installed() + "/renamed.ab", "nil", "does not match"},
      {"unsigned", installed() + "/unsigned.ab", "nil", "does not match"},
      {"another content offset", installed() + "/" + dataFile, "0", "starts at byte 64"},
      {"missing", installed() + "/none.ab", "nil", "no such package"},
      {"a folder", installed() + "/sub", "nil", "no such package"},
  };
  // Builds one Lua block for each case. The offset goes in as a bare expression, and each block
  // records either the asset's text or the message, so result i belongs to case i.
  std::string lua = "GameMain = {}\nfunction GameMain.Init()\n";
  for (const auto& c : cases)
    lua += "  do local p, m = AssetPackage.open('" + c.path + "', " + c.offset +
           ")\n    Probe.record(p and p:loadText('atlas') or m) end\n";
  lua += "end\n";
  writePackagedGame(lua);

  auto e = makeEngine();
  HotfixMgr::Instance().Init();
  std::vector<std::string> results = without(records, "load ");
  ASSERT_EQ(results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_NE(results[i].find(cases[i].result), std::string::npos) << results[i];
  }
}

namespace {

// On a phone the component sets come from the metadata package like the others, and the
// game's logic builds scene objects with the library's components and reads its data.
TEST_F(HotfixTest, GameLogicBuildsTheSceneWithTheComponentLibrary) {
  writePackagedGame(R"(
GameMain = {}
function GameMain.Init()
  local go = GameObject.Create('Fog')
  go:AddComponent('HightFog', {HightFogPower = 2})
  local doc, why = TbXml.Load('')
  Probe.record(tostring(doc) .. ' ' .. type(why) .. ' ' .. NBolan.Calucate('1+2*3'))
end
)");
  auto e = makeEngine();
  HotfixMgr::Instance().Init();
  // Multiplication binds first, giving 1 + 6, and the result is a float, hence 7.0.
  EXPECT_EQ(without(records, "load "), (std::vector<std::string>{"nil string 7.0"}));
  // The object is looked up from the host side, to show that the value in the Lua table reached
  // the real component.
  engine::GameObject* go = engine::GameObject::find("Fog");
  ASSERT_NE(go, nullptr);
  ASSERT_NE(go->getComponent<HightFog>(), nullptr);
  EXPECT_EQ(go->getComponent<HightFog>()->HightFogPower, 2);
}

}  // namespace
