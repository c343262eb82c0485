#pragma once
// A main scene over temporary packaged and persistent folders, with code
// packages signed by a key made for the test.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/io/asset_package.h"
#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "engine/script/signature.h"
#include "hotfix/AOTGenericReferences.h"
#include "hotfix/HotfixBindings.h"
#include "hotfix/HotfixDrive.h"
#include "hotfix/HotfixInit.h"
#include "hotfix/HotfixMgr.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"

namespace hotfixtest {

// Owns one freshly generated Ed25519 key, so two instances stand for two different signers.
// Copying is off because the destructor frees the key.
class SigningKey {
 public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
  ~SigningKey() { EVP_PKEY_free(key_); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string publicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is
    // freed.
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
  }
  std::string privatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the PEM is unencrypted and sign() can pass it on without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio, key_, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
  }
  // The bare 64-byte signature of `message`.
  std::vector<uint8_t> signature(const std::vector<uint8_t>& message) const {
    std::vector<uint8_t> out(64);
    size_t len = out.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest is named and the message goes in with a single call.
    EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_), 1);
    EXPECT_EQ(EVP_DigestSign(ctx, out.data(), &len, message.data(), message.size()), 1);
    EVP_MD_CTX_free(ctx);
    return out;
  }
  // `content` signed as the package file `file` of code version `version`.
  std::vector<uint8_t> sign(const std::string& file, const std::vector<uint8_t>& content,
                            int version = 1) const {
    std::vector<uint8_t> out;
    std::string error;
    // The result is the 64-byte signature followed by the package content, so a test can spoil the
    // one at byte 0 and the other at the last byte.
    EXPECT_TRUE(engine::signCodePackage(privatePem(), file, version, content, out, error)) << error;
    return out;
  }

 private:
  EVP_PKEY* key_;
};

// Each pair is a package file and the text asset inside it, listed in the order in which the
// modules are expected to load.
inline const std::vector<std::pair<std::string, std::string>>& modulePackages() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"hotfix$gameprotocols$bytes.ab", "GameProtocols"},
      {"hotfix$gameutils$bytes.ab", "GameUtils"},
      {"hotfix$gametable$bytes.ab", "GameTable"},
      {"hotfix$datamodels$bytes.ab", "DataModels"},
      {"hotfix$gamelogic$bytes.ab", "GameLogic"},
  };
  return list;
}

// A module that reports its own loading (Probe comes from the test's launcher binding).
inline std::string recordingModule(const std::string& name) {
  return "Probe.record('load " + name + "')\n";
}

class HotfixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run side by side in separate folders; leftovers
    // under the same name are removed first.
    root_ = std::filesystem::temp_directory_path() /
            ("hotfix_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "packaged" / "gameres");
    std::filesystem::create_directories(root_ / "persistent");
    std::filesystem::create_directories(root_ / "data");
    // The managers keep static state, so it is cleared before the settings below are made.
    HotfixMgr::ResetForTests();
    GlobalUtil::ResetForTests();
    LogUtil::ResetForTests();
    engine::Prefs::deleteAll();
    LogUtil::mLogError = true;
    HotfixMgr::AllowUnsignedCode = false;
    HotfixMgr::CodeSignPublicKeyFile = "codesign_public.pem";
    // The probe captures this fixture, so TearDown has to remove the binding before the object
    // goes away.
    HotfixBindings::AddLauncherBinding("test.probe", [this](lua_State* L) {
      engine::CodeRuntime::pushGlobalTable(L, "Probe");
      engine::CodeRuntime::setHostFunction(L, -1, "record", [this](lua_State* L) {
        records.push_back(luaL_checkstring(L, 1));
        return 0;
      });
      lua_pop(L, 1);
    });
    // The key lies at the top of the packaged folder, while the packages go into its gameres
    // subfolder.
    writeText(packaged() + "/codesign_public.pem", key.publicPem());
  }
  void TearDown() override {
    HotfixMgr::ResetForTests();
    HotfixBindings::RemoveLauncherBinding("test.probe");
    LogUtil::ResetForTests();
    GlobalUtil::ResetForTests();
    engine::Prefs::deleteAll();
    HotfixMgr::AllowUnsignedCode = false;
    std::filesystem::remove_all(root_);
  }

  std::string packaged() const { return (root_ / "packaged").string(); }
  std::string persistent() const { return (root_ / "persistent").string(); }
  // The installed-resources folder of app version 1.2.0 on a phone.
  std::string installed() const { return persistent() + "/Res1.2.0"; }

  // A fresh start of the code loading on a new engine: whose Init ran last ("" when none),
  // with the load expected to succeed.
  std::string startAndSayWhoseInitRan() {
    HotfixMgr::ResetForTests();
    records.clear();
    auto e = makeEngine();
    HotfixMgr::Instance().Init();
    EXPECT_FALSE(HotfixMgr::Instance().LoadFailed());
    return records.empty() ? std::string() : records.back();
  }

  std::unique_ptr<engine::Engine> makeEngine(
      engine::PlatformKind platform = engine::PlatformKind::Android) {
    engine::EngineOptions o;
    o.device.platform = platform;
    auto e = std::make_unique<engine::Engine>(o);
    // This version has to agree with the Res1.2.0 in installed(), or copies written there would
    // not be found.
    e->application().setVersion("1.2.0");
    e->application().setPersistentDataPath(persistent());
    e->application().setStreamingAssetsPath(packaged());
    e->application().setDataPath((root_ / "data").string());
    e->scenes().registerScene("Main", [] {
      engine::GameObject::create("HotfixInit")->addComponent<HotfixInit>();
      engine::GameObject::create("HotfixDrive")->addComponent<HotfixDrive>();
    });
    // This scene has no HotfixDrive of its own, so frames that still reach the game there come
    // through the one from Main.
    e->scenes().registerScene("GameScene", [] { engine::GameObject::create("Other"); });
    return e;
  }

  static void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A failed assertion leaves only this helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(engine::Files::writeText(path, text));
  }
  static void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(engine::Files::writeAll(path, bytes.data(), bytes.size()));
  }
  static std::vector<uint8_t> content(const std::map<std::string, std::string>& textAssets) {
    engine::AssetPackageWriter w;
    for (const auto& [name, text] : textAssets) w.addText(name, text);
    return w.build();
  }
  // The package file `file` of code version `version`, holding the given text assets.
  std::vector<uint8_t> signedPackage(const std::string& file,
                                     const std::map<std::string, std::string>& textAssets,
                                     int version = 1, const SigningKey* by = nullptr) const {
    return (by ? *by : key).sign(file, content(textAssets), version);
  }

  // The supplementary-metadata package naming every binding set of the list.
  void writeAotPackage(const std::string& folder) {
    std::map<std::string, std::string> assets;
    // For the name json this gives an asset json with the text {"bindings": "json"}.
    for (auto name : AOTGenericReferences::PatchedAOTAssemblyList)
      assets[std::string(name)] = R"({"bindings": ")" + std::string(name) + R"("})";
    writeBytes(folder + "/aots$bytes.ab", signedPackage("aots$bytes.ab", assets));
  }
  // The five modules of code version `version`; `logic` is the body of the logic module.
  void writeModules(const std::string& folder, const std::string& logic, int version = 1) {
    for (const auto& [file, asset] : modulePackages()) {
      std::string code = recordingModule(asset);
      // The record line comes first, so 'load GameLogic' is noted before the body runs.
      if (asset == "GameLogic") code += logic;
      writeBytes(folder + "/" + file, signedPackage(file, {{asset, code}}, version));
    }
  }
  void writePackagedGame(const std::string& logic) {
    writeAotPackage(packaged() + "/gameres");
    writeModules(packaged() + "/gameres", logic);
  }

  SigningKey key;
  std::vector<std::string> records;
  std::filesystem::path root_;
};

}  // namespace hotfixtest
