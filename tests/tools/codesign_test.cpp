#include <gtest/gtest.h>

#include <filesystem>

#include "engine/signature.h"
#include "tool_runner.h"

namespace fs = std::filesystem;
using tooltest::readFile;
using tooltest::run;
using tooltest::TempDir;
using tooltest::writeFile;

namespace {

bool verifies(const std::string& pem, const std::string& package) {
  std::string error;
  return engine::verifyCodePackage(pem, reinterpret_cast<const uint8_t*>(package.data()),
                                   package.size(), error);
}

}  // namespace

TEST(CodeSign, SignedPackageVerifiesAndAnyChangeIsCaught) {
  TempDir t;
  ASSERT_EQ(run("codesign", {"keygen", "--private", t / "k.pem", "--public", t / "p.pem"}).exitCode,
            0);
  ASSERT_EQ(
      run("codesign", {"keygen", "--private", t / "k2.pem", "--public", t / "p2.pem"}).exitCode, 0);
  // The private key is readable by its owner only, and is not silently replaced.
  EXPECT_EQ(
      fs::status(t.path() / "k.pem").permissions() & (fs::perms::group_all | fs::perms::others_all),
      fs::perms::none);
  EXPECT_EQ(run("codesign", {"keygen", "--private", t / "k.pem", "--public", t / "p.pem"}).exitCode,
            2);

  const std::string code = "GameMain = {}\nfunction GameMain.Init() end\n";
  writeFile(t.path() / "code.lua", code);
  ASSERT_EQ(run("codesign", {"sign", "--key", t / "k.pem", t / "code.lua", t / "code.ab"}).exitCode,
            0);
  std::string package = readFile(t / "code.ab");
  ASSERT_EQ(package.size(), 64 + code.size());
  EXPECT_EQ(package.substr(64), code);  // the content is untouched after the signature

  const std::string pub = readFile(t / "p.pem"), otherPub = readFile(t / "p2.pem");
  EXPECT_TRUE(verifies(pub, package));
  EXPECT_EQ(run("codesign", {"verify", "--public", t / "p.pem", t / "code.ab"}).exitCode, 0);

  std::string tamperedContent = package, tamperedSignature = package;
  tamperedContent.back() ^= 1;
  tamperedSignature[3] ^= 1;
  struct Case {
    const char* what;
    std::string key, package;
  };
  const Case bad[] = {
      {"changed content", pub, tamperedContent},
      {"changed signature", pub, tamperedSignature},
      {"other key", otherPub, package},
      {"unsigned file", pub, code},
      {"shorter than a signature", pub, package.substr(0, 63)},
      {"not a key", "garbage", package},
      {"private key given as public", readFile(t / "k.pem"), package},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(verifies(c.key, c.package));
  }
  writeFile(t.path() / "tampered.ab", tamperedContent);
  EXPECT_EQ(run("codesign", {"verify", "--public", t / "p.pem", t / "tampered.ab"}).exitCode, 1);
}

TEST(CodeSign, EmptyContentCanBeSignedAndVerified) {
  TempDir t;
  ASSERT_EQ(run("codesign", {"keygen", "--private", t / "k.pem", "--public", t / "p.pem"}).exitCode,
            0);
  writeFile(t.path() / "empty", "");
  ASSERT_EQ(run("codesign", {"sign", "--key", t / "k.pem", t / "empty", t / "e.ab"}).exitCode, 0);
  EXPECT_TRUE(verifies(readFile(t / "p.pem"), readFile(t / "e.ab")));
  EXPECT_EQ(run("codesign", {"sign", "--key", t / "p.pem", t / "empty", t / "x.ab"}).exitCode, 2);
}
