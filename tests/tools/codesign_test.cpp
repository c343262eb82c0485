/*
 * Drives the codesign command line tool through key generation, signing and verifying, and checks
 * its output against the engine's own verifyCodePackage and openCodePackage. Each test starts with
 * a fresh key pair in its own temporary folder. A package is built in memory, written out
 * unsigned, signed by the tool and read back, so a disagreement between tool and engine about the
 * signed form fails here. The tool's exit codes matter as well: 1 for a package that does not
 * verify, 2 for a request it refuses.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/io/asset_package.h"
#include "engine/script/signature.h"
#include "tool_runner.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

// Asks the engine directly, without the tool, and drops the error text because callers need only
// the verdict.
bool verifies(const std::string& pem, const std::string& name, const std::string& package) {
  std::string error;
  return engine::verifyCodePackage(pem, name, reinterpret_cast<const uint8_t*>(package.data()),
                                   package.size(), error);
}

// An unsigned package holding one text asset.
std::string unsignedPackage(const std::string& asset, const std::string& text) {
  engine::AssetPackageWriter w;
  w.addText(asset, text);
  auto bytes = w.build();
  return std::string(bytes.begin(), bytes.end());
}

class CodeSign : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        run("codesign", {"keygen", "--private", t / "k.pem", "--public", t / "p.pem"}).exitCode, 0);
    pub = readFile(t / "p.pem");
  }
  TempDir t;
  std::string pub;
};

}  // namespace

TEST_F(CodeSign, KeyPairIsPrivateAndNeverSilentlyReplaced) {
  // Masks the mode with every group and other bit; none may be set, so the private key is open to
  // its owner at most.
  EXPECT_EQ(
      fs::status(t.path() / "k.pem").permissions() & (fs::perms::group_all | fs::perms::others_all),
      fs::perms::none);
  // The same paths again: the files exist now, so keygen refuses instead of overwriting a key that
  // is in use.
  EXPECT_EQ(run("codesign", {"keygen", "--private", t / "k.pem", "--public", t / "p.pem"}).exitCode,
            2);
}

TEST_F(CodeSign, SignedPackageCarriesItsVersionAndVerifiesOnlyUnderItsOwnName) {
  const std::string code = "GameMain = {}\nfunction GameMain.Init() end\n";
  writeFile(t.path() / "unsigned.ab", unsignedPackage("GameLogic", code));
  // The name signed for is OUT's file name unless --name says otherwise.
  auto r = run("codesign",
               {"sign", "--key", t / "k.pem", "--version", "7", t / "unsigned.ab", t / kLogic});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string package = readFile(t / kLogic);

  // Starts at -1, which is no valid version, so the check for 7 proves that openCodePackage filled
  // it in.
  int version = -1;
  std::string error;
  auto opened = engine::openCodePackage(
      pub, kLogic, std::vector<uint8_t>(package.begin(), package.end()), "signed", version, error);
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(version, 7);
  EXPECT_EQ(opened->loadText("GameLogic"), code);  // the content starts at byte 64
  r = run("codesign", {"verify", "--public", t / "p.pem", t / kLogic});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("code version 7"), std::string::npos) << r.out;

  // Signs for one name but stores under another. The package then verifies as kLogic, fails when
  // verify takes the name from elsewhere.ab, and passes again once --name is given.
  ASSERT_EQ(run("codesign", {"sign", "--key", t / "k.pem", "--version", "2", "--name", kLogic,
                             t / "unsigned.ab", t / "elsewhere.ab"})
                .exitCode,
            0);
  EXPECT_TRUE(verifies(pub, kLogic, readFile(t / "elsewhere.ab")));
  EXPECT_EQ(run("codesign", {"verify", "--public", t / "p.pem", t / "elsewhere.ab"}).exitCode, 1);
  EXPECT_EQ(
      run("codesign", {"verify", "--public", t / "p.pem", "--name", kLogic, t / "elsewhere.ab"})
          .exitCode,
      0);

  ASSERT_EQ(
      run("codesign", {"keygen", "--private", t / "k2.pem", "--public", t / "p2.pem"}).exitCode, 0);
  // Byte 3 lies in the 64-byte signature at the front, and the third byte from the end lies in the
  // content after it. Flipping one bit in either must break verification.
  std::string tamperedContent = package, tamperedSignature = package;
  tamperedContent[package.size() - 3] ^= 1;
  tamperedSignature[3] ^= 1;
  struct Case {
    const char* what;
    std::string key, name, package;
  };
  // Each case changes one thing from the good set of pub, kLogic and package. The 63-byte package
  // is one byte short of a signature, so its length must be checked before the signature is read.
  const Case bad[] = {
      {"changed content", pub, kLogic, tamperedContent},
      {"changed signature", pub, kLogic, tamperedSignature},
      {"another module's name", pub, "hotfix$gameutils$bytes.ab", package},
      {"name with a folder", pub, std::string("x/") + kLogic, package},
      {"other key", readFile(t / "p2.pem"), kLogic, package},
      {"unsigned file", pub, kLogic, readFile(t / "unsigned.ab")},
      {"shorter than a signature", pub, kLogic, package.substr(0, 63)},
      {"not a key", "garbage", kLogic, package},
      {"private key given as public", readFile(t / "k.pem"), kLogic, package},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(verifies(c.key, c.name, c.package));
  }
  writeFile(t.path() / "tampered.ab", tamperedContent);
  // The tool must reach the same verdict as the engine. --name is needed so that the content, not
  // the file name, is what fails.
  EXPECT_EQ(
      run("codesign", {"verify", "--public", t / "p.pem", "--name", kLogic, t / "tampered.ab"})
          .exitCode,
      1);
}

TEST_F(CodeSign, SignRefusesWhatCannotBecomeACodePackage) {
  writeFile(t.path() / "unsigned.ab", unsignedPackage("GameLogic", ""));
  writeFile(t.path() / "code.lua", "GameMain = {}\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // 2147483648 is one more than the largest signed 32-bit value. "3a" starts with a valid number,
  // so the whole argument has to be read, not just its leading digits.
  const Case cases[] = {
      {"no version", {"sign", "--key", t / "k.pem", t / "unsigned.ab", t / "o.ab"}},
      {"negative version",
       {"sign", "--key", t / "k.pem", "--version", "-1", t / "unsigned.ab", t / "o.ab"}},
      {"version past the range",
       {"sign", "--key", t / "k.pem", "--version", "2147483648", t / "unsigned.ab", t / "o.ab"}},
      {"version with junk",
       {"sign", "--key", t / "k.pem", "--version", "3a", t / "unsigned.ab", t / "o.ab"}},
      {"not an asset package",
       {"sign", "--key", t / "k.pem", "--version", "1", t / "code.lua", t / "o.ab"}},
      {"public key to sign with",
       {"sign", "--key", t / "p.pem", "--version", "1", t / "unsigned.ab", t / "o.ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run("codesign", c.args).exitCode, 2);
    // A refused request must leave no output file behind. All cases share o.ab, and none of them
    // may create it.
    EXPECT_FALSE(fs::exists(t.path() / "o.ab"));
  }
  // An empty package can be signed: it holds nothing but its version.
  ASSERT_EQ(run("codesign",
                {"sign", "--key", t / "k.pem", "--version", "0", t / "unsigned.ab", t / "empty.ab"})
                .exitCode,
            0);
  // No --name was given, so the package was signed for its output name, empty.ab.
  EXPECT_TRUE(verifies(pub, "empty.ab", readFile(t / "empty.ab")));
}
