// datautil: the data helpers from the command line (digests, formulas, RSA).
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/GlobalUtil.h"
#include "common/tool_usage.h"
#include "data/NBolan.h"
#include "engine/io/files.h"

namespace {

// Runs one helper chosen by the first argument: main passes the remaining arguments to md5,
// formula or rsa, and what that returns becomes the exit code. Results go to standard output and
// complaints to standard error, so the output can be piped. md5 and formula carry on past an
// argument that fails and remember the failure in their code, while rsa stops at its first
// problem.
constexpr int kOk = 0, kRefused = 1, kUsage = 2;

const char* kUsageText =
    "usage:\n"
    "  datautil md5 FILE...\n"
    "  datautil formula EXPRESSION...\n"
    "  datautil rsa-encrypt PUBLIC.pem [TEXT]     (text from standard input without)\n"
    "  datautil rsa-decrypt PRIVATE.pem [BASE64]  (PKCS #1 key, \"RSA PRIVATE KEY\")\n";

int usage() {
  return toolusage::refuse(kUsageText);
}

int md5(const std::vector<std::string>& files) {
  if (files.empty()) return usage();
  int code = kOk;
  for (const auto& f : files) {
    std::string digest = GlobalUtil::GetMD5File(f);
    // An empty digest marks a file that could not be read. The other files are still printed, and
    // the exit code stays 2 even when later ones succeed.
    if (digest.empty()) {
      std::cerr << "datautil: cannot read " << f << "\n";
      code = kUsage;
      continue;
    }
    std::cout << digest << "  " << f << "\n";
  }
  return code;
}

int formula(const std::vector<std::string>& expressions) {
  if (expressions.empty()) return usage();
  int code = kOk;
  for (const auto& e : expressions) {
    double v = 0;
    if (!NBolan::TryCalucate(e, v)) {
      std::cerr << "datautil: malformed formula: " << e << "\n";
      code = kRefused;
      continue;
    }
    std::cout << GlobalUtil::ToText(v) << "\n";
  }
  return code;
}

// The Base64 body of a PEM file: every line that is not a "-----" marker.
bool pemBody(const std::string& path, std::string& body) {
  std::string text;
  if (auto s = engine::Files::readText(path, text); !s) {
    std::cerr << "datautil: " << s.message << "\n";
    return false;
  }
  std::istringstream in(text);
  // Lines are joined without their breaks, so "QUJD" and "REVG" between two markers give
  // "QUJDREVG".
  for (std::string line; std::getline(in, line);)
    if (line.rfind("-----", 0) != 0) body += line;
  return true;
}

int rsa(bool encrypt, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage();
  std::string key;
  if (!pemBody(args[0], key)) return kUsage;
  std::string input;
  if (args.size() == 2) {
    input = args[1];
  } else {
    // Standard input is taken whole, final line break included: "hi" and a newline make three
    // bytes of input.
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::string error;
  auto out =
      encrypt ? GlobalUtil::Encrypt(input, key, &error) : GlobalUtil::Decrypt(input, key, &error);
  if (!out) {
    std::cerr << "datautil: " << error << "\n";
    return kRefused;
  }
  // Decrypted text is written unchanged, so a redirect keeps its exact bytes; only encrypted
  // output gets a closing line break.
  std::cout << *out;
  if (encrypt) std::cout << "\n";
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolusage::asksForHelp(argc, argv)) return toolusage::help(kUsageText);
  if (argc < 2) return usage();
  std::string command = argv[1];
  // Relies on the argc check above: with argc of 2 the range is empty, with less it would start
  // past its end.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "md5") return md5(args);
  if (command == "formula") return formula(args);
  if (command == "rsa-encrypt") return rsa(true, args);
  if (command == "rsa-decrypt") return rsa(false, args);
  return usage();
}
