// The Lua test suites of the component binding sets (tests/hotfix/lua/<set>.lua), run by the
// host: each suite gets a fresh engine and a runtime holding only the Lua libraries and the
// one set under test, so every set also stands on its own.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "audio/RegionColliderCallback.h"
#include "audio/UISoundCallback.h"
#include "engine/code_binder.h"
#include "engine/code_runtime.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/object_templates.h"
#include "engine/render/shader.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "hotfix/ComponentBindings.h"
#include "startup/EncodingUtil.h"

namespace {

using namespace engine;

std::string readSuite(const std::string& name) {
  std::ifstream in(std::string(KL_SOURCE_DIR) + "/tests/hotfix/lua/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string joined(const LogCapture& log) {
  std::string out;
  for (const auto& t : log.texts()) out += t + "\n";
  return out;
}

// A fresh 1024-bit RSA key pair as the helpers take keys: Base64 of the X.509 public key and
// of the PKCS #1 private key.
std::tuple<std::string, std::string> rsaKeyPair() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
  if (!key) throw std::runtime_error("no RSA key");
  auto der = [&](auto write) {
    unsigned char* out = nullptr;
    int n = write(key.get(), &out);
    std::string bytes(reinterpret_cast<char*>(out), n > 0 ? n : 0);
    OPENSSL_free(out);
    return EncodingUtil::Base64Encode(bytes);
  };
  return {der([](EVP_PKEY* k, unsigned char** o) { return i2d_PUBKEY(k, o); }),
          der([](EVP_PKEY* k, unsigned char** o) { return i2d_PrivateKey(k, o); })};
}

struct Result {
  std::string name;
  bool ok;
  std::string message;
};

// A row of a list: three labels, as the item views of the game's lists are built.
void registerTemplates(Engine& e) {
  e.service<ObjectTemplates>().registerTemplate("Row", [](Transform* parent) {
    auto* row = GameObject::createWithTransform<ui::RectTransform>("Row", parent);
    static_cast<ui::RectTransform*>(row->transform())->setSizeDelta({100, 100});
    for (const char* label : {"Name", "Power", "Level"})
      GameObject::createWithTransform<ui::RectTransform>(label, row->transform())
          ->addComponent<ui::Text>();
    return row;
  });
}

struct Suite {
  const char* set;
  const char* file;
};

class LuaSuiteTest : public ::testing::TestWithParam<Suite> {};

TEST_P(LuaSuiteTest, PassesAndReleasesEveryCallback) {
  HotfixBindings::RegisterComponentBindings();
  const long callbacksBefore = binding::liveCallbacks();
  std::vector<Result> results;
  {
    Engine e;
    registerTemplates(e);
    {
      CodeRuntime runtime;
      for (const char* set : {"lua.base", "lua.core", GetParam().set}) {
        ASSERT_EQ(runtime.loadMetadata(std::string("{\"bindings\": \"") + set + "\"}"), 0) << set;
      }
      LogCapture log;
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
          .fn("keyword", [](const std::string& name) { return Shader::isKeywordEnabled(name); });
      ASSERT_TRUE(runtime.loadModule(readSuite("harness.lua"), "harness"));
      ASSERT_TRUE(runtime.loadModule(readSuite(GetParam().file), GetParam().file)) << joined(log);
      ASSERT_TRUE(runtime.loadModule("RunTests()", "run")) << joined(log);
    }
    // The runtime is gone: the static slots let go of its functions.
    EXPECT_FALSE(UISoundCallback::mAction);
    EXPECT_FALSE(RegionColliderCallback::_onTriggerEnterCallback);
  }
  EXPECT_FALSE(results.empty());
  for (const Result& r : results) EXPECT_TRUE(r.ok) << r.name << ": " << r.message;
  EXPECT_EQ(binding::liveCallbacks(), callbacksBefore);
}

INSTANTIATE_TEST_SUITE_P(BindingSets, LuaSuiteTest,
                         ::testing::Values(Suite{"kestrel.scene", "scene.lua"},
                                           Suite{"kestrel.render", "render.lua"},
                                           Suite{"kestrel.ui", "ui.lua"},
                                           Suite{"kestrel.terrain", "terrain.lua"},
                                           Suite{"kestrel.data", "data.lua"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
