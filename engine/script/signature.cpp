/*
 * Signs and checks asset packages with Ed25519 through OpenSSL. signedMessage builds the same byte
 * string for signing and for checking, so the two sides must change together. Signing copies the
 * assets into a new package with the version added, signs that and puts the signature in front.
 * Opening runs the other way: verify the bytes, parse the package from the same buffer, then read
 * its version. Failures are reported through `error` and a false or null result.
 */
#include "engine/script/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>
#include <set>

namespace engine {
namespace {

// These deleters let unique_ptr free the OpenSSL objects on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Tells code-package signatures apart from anything else the same key might sign.
constexpr char kMessageTag[] = "kestrel code package";

// The signed message of a code package: the tag, the file name and the content,
// the first two each ended by a NUL byte (a valid name holds none).
std::vector<uint8_t> signedMessage(const std::string& fileName, const uint8_t* content,
                                   size_t size) {
  // The tag takes 21 bytes with its NUL, so a 4-byte name and 10 bytes of content make 21 + 4 + 1
  // + 10 = 36. Without the NUL after the name, "a" with content "bc" and "ab" with content "c"
  // would give the same message.
  std::vector<uint8_t> message(sizeof kMessageTag + fileName.size() + 1 + size);
  uint8_t* at = message.data();
  std::memcpy(at, kMessageTag, sizeof kMessageTag);  // with its NUL
  at += sizeof kMessageTag;
  std::memcpy(at, fileName.data(), fileName.size());
  at += fileName.size();
  *at++ = 0;
  // Empty content may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size) std::memcpy(at, content, size);
  return message;
}

Pkey readKey(const std::string& pem, bool isPrivate) {
  // The BIO reads the text in place without copying it, so `pem` has to outlive it.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
  if (!bio) return nullptr;
  return Pkey(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                        : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Digits only, at most kMaxCodeVersion; -1 for anything else.
int parseCodeVersion(const std::string& text) {
  // Ten digits are as many as kMaxCodeVersion has, and they cannot overflow the long long below.
  // "2147483647" passes, "2147483648" gives -1, and leading zeros are accepted: "007" is 7.
  if (text.empty() || text.size() > 10) return -1;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v > kMaxCodeVersion ? -1 : static_cast<int>(v);
}

}  // namespace

bool verifySignature(const std::string& publicKeyPem, const uint8_t* data, size_t size,
                     const uint8_t* signature, std::string& error) {
  Pkey key = readKey(publicKeyPem, false);
  if (!key) {
    error = "the public key cannot be read";
    return false;
  }
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    error = "the public key is not an Ed25519 key";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a digest
  // here. The data must then go in as one piece, hence the one-shot EVP_DigestVerify.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    error = "the signature check cannot start";
    return false;
  }
  // Gives OpenSSL a valid pointer when there is no data to read.
  static const uint8_t kNothing = 0;
  // Only 1 means a match. Zero and negative results are both refusals, so the result must not be
  // tested as a boolean.
  if (EVP_DigestVerify(ctx.get(), signature, kCodeSignatureSize, size ? data : &kNothing, size) !=
      1) {
    error = "the signature does not match";
    return false;
  }
  return true;
}

bool codePackageNameIsValid(const std::string& fileName) {
  return !fileName.empty() && fileName.find('/') == std::string::npos &&
         fileName.find('\0') == std::string::npos;
}

bool signCodePackage(const std::string& privateKeyPem, const std::string& fileName, int codeVersion,
                     const std::vector<uint8_t>& content, std::vector<uint8_t>& package,
                     std::string& error) {
  if (!codePackageNameIsValid(fileName)) {
    error = "\"" + fileName + "\" cannot be a package file name";
    return false;
  }
  // kMaxCodeVersion is the largest value of a 32-bit int, so only the lower bound needs a test.
  if (codeVersion < 0) {
    error = "the code version must be 0 to " + std::to_string(kMaxCodeVersion);
    return false;
  }
  Pkey key = readKey(privateKeyPem, true);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    error = "the key is not an Ed25519 private key";
    return false;
  }
  auto unsignedPackage = AssetPackage::openBytes(content, 0, "the unsigned package");
  if (!unsignedPackage) {
    error = "the content is not an asset package";
    return false;
  }
  AssetPackageWriter writer;
  std::set<std::string> copied;
  for (const auto& name : unsignedPackage->names()) {
    // Of two assets with one name a reader finds the first; the signed package keeps that one.
    if (!copied.insert(name).second) continue;
    auto bytes = unsignedPackage->loadBytes(name);
    auto kind = unsignedPackage->kind(name);
    if (!bytes || !kind) {
      error = "the content cannot be read";
      return false;
    }
    writer.add(name, *bytes, *kind);
  }
  // Added before build(), so the version lies inside the bytes that get signed.
  writer.addText(kCodeVersionAsset, std::to_string(codeVersion));
  std::vector<uint8_t> signedContent = writer.build();

  std::vector<uint8_t> message =
      signedMessage(fileName, signedContent.data(), signedContent.size());
  // `package` is untouched by the failures above; from here on it is overwritten, and emptied
  // again if signing fails.
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  package.assign(kCodeSignatureSize, 0);
  // Holds the buffer's capacity on the way in and the number of bytes written on the way out.
  size_t length = kCodeSignatureSize;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), package.data(), &length, message.data(), message.size()) != 1 ||
      length != kCodeSignatureSize) {
    error = "the signature cannot be made";
    package.clear();
    return false;
  }
  package.insert(package.end(), signedContent.begin(), signedContent.end());
  return true;
}

bool verifyCodePackage(const std::string& publicKeyPem, const std::string& fileName,
                       const uint8_t* package, size_t size, std::string& error) {
  // Has to come first: the subtraction below is unsigned and would wrap for a shorter package.
  // Exactly 64 bytes pass as a signature over empty content.
  if (size < kCodeSignatureSize) {
    error = "the package is shorter than its signature";
    return false;
  }
  if (!codePackageNameIsValid(fileName)) {
    error = "\"" + fileName + "\" cannot be a package file name";
    return false;
  }
  std::vector<uint8_t> message =
      signedMessage(fileName, package + kCodeSignatureSize, size - kCodeSignatureSize);
  // `package` itself serves as the signature pointer, since the signature is its first 64 bytes.
  return verifySignature(publicKeyPem, message.data(), message.size(), package, error);
}

int codeVersionOf(AssetPackage& package) {
  auto text = package.loadText(kCodeVersionAsset);
  return text ? parseCodeVersion(*text) : -1;
}

std::unique_ptr<AssetPackage> openCodePackage(const std::string& publicKeyPem,
                                              const std::string& fileName,
                                              std::vector<uint8_t> package,
                                              const std::string& label, int& codeVersion,
                                              std::string& error) {
  if (!verifyCodePackage(publicKeyPem, fileName, package.data(), package.size(), error))
    return nullptr;
  // The checked buffer is moved, not read again, and parsing starts at offset 64, just after the
  // signature.
  auto opened = AssetPackage::openBytes(std::move(package), kCodeSignatureSize, label);
  if (!opened) {
    error = "the content is not an asset package";
    return nullptr;
  }
  // Written even when it turns out to be -1 and the result is null; the earlier failures leave the
  // caller's value alone.
  codeVersion = codeVersionOf(*opened);
  if (codeVersion < 0) {
    error = "the package holds no valid code version";
    return nullptr;
  }
  return opened;
}

}  // namespace engine
