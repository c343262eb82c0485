// The datautil tool: its commands, output and exit codes.
#include <gtest/gtest.h>

#include "../tools/tool_runner.h"
#include "data_fixture.h"

namespace {

class DatautilTest : public DataFolderTest {
 protected:
  tooltest::RunResult tool(const std::vector<std::string>& args) {
    return tooltest::run("datautil", args);
  }
};

}  // namespace

TEST_F(DatautilTest, FormulasPrintValuesAndRefuseMalformedOnes) {
  auto r = tool({"formula", "(1+2)*3", "2^3^2", "1/0", "-0.5"});
  EXPECT_EQ(r.exitCode, 0);
  // The operator ^ groups to the right, so 2^3^2 is 2^9 = 512. Division by zero counts as a value,
  // not as an error, and leaves the exit code at 0.
  EXPECT_EQ(r.out, "9\n512\nInfinity\n-0.5\n");
  // One malformed formula sets the exit code to 1 but doesn't end the run: the 2 after it is still
  // printed.
  r = tool({"formula", "1+", "2"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("malformed formula: 1+"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2\n"), std::string::npos) << r.out;
}

TEST_F(DatautilTest, Md5OfFiles) {
  writeBytes(root + "/a", "abc");
  auto r = tool({"md5", root + "/a"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "900150983CD24FB0D6963F7D28E17F72  " + root + "/a\n");
  EXPECT_EQ(tool({"md5", root + "/missing"}).exitCode, 2);
  EXPECT_EQ(tool({"md5"}).exitCode, 2);
}

TEST_F(DatautilTest, RsaRoundTripWithPemKeys) {
  int rc = 0;
  // Joining the two commands with && lets the one status in rc cover both the private and the
  // public key.
  run("openssl genrsa -traditional -out " + root + "/k.pem 1024 2>/dev/null && openssl rsa -in " +
          root + "/k.pem -pubout -out " + root + "/k.pub 2>/dev/null",
      &rc);
  ASSERT_EQ(rc, 0);
  auto e = tool({"rsa-encrypt", root + "/k.pub", "中文 text"});
  ASSERT_EQ(e.exitCode, 0) << e.out;
  // The cipher text is the first output line, cut before the newline so it can be passed back as
  // an argument.
  std::string cipher = e.out.substr(0, e.out.find('\n'));
  auto d = tool({"rsa-decrypt", root + "/k.pem", cipher});
  EXPECT_EQ(d.exitCode, 0);
  // Decrypted text is printed without an added newline.
  EXPECT_EQ(d.out, "中文 text");
  EXPECT_EQ(tool({"rsa-decrypt", root + "/k.pub", cipher}).exitCode, 1);  // not a private key
  EXPECT_EQ(tool({"rsa-encrypt", root + "/none.pub", "x"}).exitCode, 2);
}
