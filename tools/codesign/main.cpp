// codesign: Ed25519 key pairs and signed code packages.
//
// A signed package is a 64-byte signature followed by the asset package it
// was made from, with the code version added as the asset "CodeVersion"; the
// signature covers the package's file name too (engine/script/signature.h).
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/tool_usage.h"
#include "engine/script/signature.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "usage:\n"
    "  codesign keygen --private KEY --public PUB [--force]\n"
    "      write a new Ed25519 key pair (PEM); the private key file is readable by\n"
    "      its owner only and is never overwritten without --force\n"
    "  codesign sign --key KEY --version N [--name NAME] IN OUT\n"
    "      sign the asset package IN as code version N for the file name NAME\n"
    "      (default: the file name of OUT) and write the signed package to OUT\n"
    "  codesign verify --public PUB [--name NAME] FILE\n"
    "      check FILE's signature for the file name NAME (default: FILE's own)\n"
    "      and print its code version\n"
    "exit codes: 0 fine, 1 signature does not verify, 2 usage or file error\n";

// Lets unique_ptr own the OpenSSL key, so that each early return in keygen releases it.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Gives back exit code 2 so that callers can report and leave in one statement. A signature that
// does not verify takes another way out, with code 1.
int fail(const std::string& message) {
  std::cerr << "codesign: " << message << "\n";
  return 2;
}

// Returns false when the file cannot be opened or reading breaks off. An empty file counts as
// success and leaves `out` empty.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The pointer refers to the BIO's own buffer, so the text is copied out while the BIO is alive.
// The length is passed along because the buffer has no terminating zero.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, size_t(n));
}

// Writes `text` to a file that only its owner may read, created that way before any byte lands.
bool writePrivate(const std::string& path, const std::string& text) {
  { std::ofstream touch(path, std::ios::binary | std::ios::trunc); }
  // The mode is replaced while the file is still empty, which drops group and other access
  // whatever the umask gave. If that fails, the function returns before the key is written.
  // Reopening with trunc keeps the mode.
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                  ec);
  if (ec) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here turns a late write error, such as a full disk, into a false result; the
  // destructor would swallow it.
  return bool(out.flush());
}

int keygen(const std::string& privatePath, const std::string& publicPath, bool force) {
  if (privatePath.empty() || publicPath.empty()) return fail("keygen needs --private and --public");
  // Checked before a key is generated, so a refusal leaves both files as they were. Only the
  // private key's path is checked; an existing public file is replaced.
  if (!force && fs::exists(privatePath))
    return fail(privatePath + " exists; pass --force to replace it");
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return fail("cannot generate a key");
  std::unique_ptr<BIO, BioFree> priv(BIO_new(BIO_s_mem())), pub(BIO_new(BIO_s_mem()));
  // Both halves are encoded in memory before a file is touched, so an encoding failure costs no
  // existing key. The null cipher means the private PEM is not encrypted, and the file mode set by
  // writePrivate is what restricts access to it.
  if (!priv || !pub ||
      PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
    return fail("cannot encode the key");
  // The private key goes first: if it cannot be stored, the public file is left alone and does not
  // end up naming a key nobody has.
  if (!writePrivate(privatePath, bioText(priv.get()))) return fail("cannot write " + privatePath);
  std::ofstream out(publicPath, std::ios::binary | std::ios::trunc);
  out << bioText(pub.get());
  if (!out.flush()) return fail("cannot write " + publicPath);
  std::cout << "wrote " << privatePath << " and " << publicPath << "\n";
  return 0;
}

// "out/code.bin" gives "code.bin"; a path that ends in a slash gives an empty name.
std::string fileNameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

int sign(const std::string& keyPath, const std::string& versionText, std::string name,
         const std::string& inPath, const std::string& outPath) {
  std::string pem, content;
  if (!readFile(keyPath, pem)) return fail("cannot read " + keyPath);
  if (!readFile(inPath, content)) return fail("cannot read " + inPath);
  // Stays -1 unless the whole text is a number in range. "12a" stops with used at 2 of 3
  // characters, and "abc" or a number too large for long long throws; these cases all meet in the
  // one message below.
  int version = -1;
  try {
    size_t used = 0;
    long long v = std::stoll(versionText, &used);
    // The range is checked on the long long, before the narrowing to int could change the value.
    if (used == versionText.size() && v >= 0 && v <= engine::kMaxCodeVersion) version = int(v);
  } catch (const std::exception&) {
  }
  if (version < 0)
    return fail("--version takes a whole number from 0 to " +
                std::to_string(engine::kMaxCodeVersion));
  // The default comes from OUT, not IN, because verify by default checks against the name of the
  // file it is given. A package renamed after signing needs --name with the signed name.
  if (name.empty()) name = fileNameOf(outPath);
  std::vector<uint8_t> package, bytes(content.begin(), content.end());
  std::string error;
  if (!engine::signCodePackage(pem, name, version, bytes, package, error))
    return fail("cannot sign " + inPath + ": " + error);
  // OUT is opened only once signing has succeeded, so a failed run leaves an earlier package in
  // place. IN was read completely before this, so both paths may name the same file.
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
  if (!out.flush()) return fail("cannot write " + outPath);
  std::cout << "signed " << inPath << " -> " << outPath << " as " << name << ", code version "
            << version << "\n";
  return 0;
}

int verify(const std::string& publicPath, std::string name, const std::string& path) {
  std::string pem, package, error;
  if (!readFile(publicPath, pem)) return fail("cannot read " + publicPath);
  if (!readFile(path, package)) return fail("cannot read " + path);
  if (name.empty()) name = fileNameOf(path);
  int version = -1;
  if (!engine::openCodePackage(pem, name, std::vector<uint8_t>(package.begin(), package.end()),
                               path, version, error)) {
    // The verdict goes to standard output like the success line, and the exit code 1 lets scripts
    // tell it from the 2 of an unreadable file.
    std::cout << path << ": " << error << "\n";
    return 1;
  }
  std::cout << path << ": signature ok for " << name << ", code version " << version << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolusage::asksForHelp(argc, argv, true)) return toolusage::help(kUsage);
  if (argc < 2) return toolusage::refuse(kUsage);
  std::string command = argv[1], privatePath, publicPath, keyPath, version, name;
  std::vector<std::string> files;
  bool force = false;
  // Options and file names may come in any order after the command; which of them the command
  // needs is decided after the loop.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--private" && hasValue) {
      privatePath = argv[++i];
    } else if (a == "--public" && hasValue) {
      publicPath = argv[++i];
    } else if (a == "--key" && hasValue) {
      keyPath = argv[++i];
    } else if (a == "--version" && hasValue) {
      version = argv[++i];
    } else if (a == "--name" && hasValue) {
      name = argv[++i];
    } else if (a == "--force") {
      force = true;
    } else if (a.rfind("--", 0) == 0) {
      // Reached by unknown options and by known ones whose value is missing at the end of the
      // line. An argument with a single dash is taken as a file name.
      return toolusage::refuse(kUsage);
    } else {
      files.push_back(a);
    }
  }
  // Missing key paths are left to keygen, which names the two options it needs. For sign and
  // verify, a missing option or a wrong number of files falls through to the usage text.
  if (command == "keygen" && files.empty()) return keygen(privatePath, publicPath, force);
  if (command == "sign" && files.size() == 2 && !keyPath.empty() && !version.empty())
    return sign(keyPath, version, name, files[0], files[1]);
  if (command == "verify" && files.size() == 1 && !publicPath.empty())
    return verify(publicPath, name, files[0]);
  return toolusage::refuse(kUsage);
}
