// Asset packages with the signature check. The input is taken twice:
//  - as a whole signed code package file, which must open only if it is
//    genuinely signed for its name (seeds hold packages signed with the key
//    below, so mutations reach the content after a signature that holds);
//  - as the content of a package a publisher signs: whatever the reader
//    accepts, the signer must turn into a package that opens under its name
//    only, with every asset as it was and the version it was given.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/io/asset_package.h"
#include "engine/core/log.h"
#include "engine/script/signature.h"

namespace {

constexpr const char* kName = "hotfix$gamelogic$bytes.ab";

struct Keys {
  std::string privatePem, publicPem;
};

// A fixed key, so that seed files can be signed with it (bench/fuzz/corpus/asset_package).
const Keys& keys() {
  static const Keys k = [] {
    engine::Log::setConsoleEnabled(false);
    unsigned char raw[32];
    for (int i = 0; i < 32; ++i) raw[i] = static_cast<unsigned char>(i * 7 + 1);
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw, sizeof raw);
    auto pem = [&](bool isPrivate) {
      BIO* bio = BIO_new(BIO_s_mem());
      if (isPrivate)
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
      else
        PEM_write_bio_PUBKEY(bio, key);
      char* data = nullptr;
      long n = BIO_get_mem_data(bio, &data);
      std::string text(data, static_cast<size_t>(n));
      BIO_free(bio);
      return text;
    };
    Keys out{pem(true), pem(false)};
    EVP_PKEY_free(key);
    return out;
  }();
  return k;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void loadEverything(engine::AssetPackage& package) {
  for (const auto& name : package.names()) {
    package.kind(name);
    package.loadBytes(name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Keys& k = keys();
  std::vector<uint8_t> input(data, data + size);

  int version = -1;
  std::string error;
  if (auto package = engine::openCodePackage(k.publicPem, kName, input, "input", version, error)) {
    check(version >= 0);
    loadEverything(*package);
    check(engine::codeVersionOf(*package) == version);
  }

  auto content = engine::AssetPackage::openBytes(input, 0, "content");
  if (!content) return 0;
  loadEverything(*content);
  std::vector<uint8_t> signedPackage;
  if (!engine::signCodePackage(k.privatePem, kName, 42, input, signedPackage, error)) return 0;
  auto opened =
      engine::openCodePackage(k.publicPem, kName, signedPackage, "signed", version, error);
  check(opened != nullptr && version == 42);
  for (const auto& name : content->names()) {
    if (name == engine::kCodeVersionAsset) continue;
    // The first asset of a name is the one a lookup finds, in both packages.
    check(opened->loadBytes(name) == content->loadBytes(name));
  }
  std::string other;
  check(!engine::verifyCodePackage(k.publicPem, "hotfix$gameutils$bytes.ab", signedPackage.data(),
                                   signedPackage.size(), other));
  return 0;
}
