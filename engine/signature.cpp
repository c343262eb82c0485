/*
 * Checks an Ed25519 signature through OpenSSL, either over a plain buffer or over a package that
 * begins with its signature. The package form splits the bytes at kCodeSignatureSize and passes
 * both parts to the buffer form, so the message is exactly the content as stored.
 */
#include "engine/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace engine {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};

}  // namespace

bool verifySignature(const std::string& publicKeyPem, const uint8_t* data, size_t size,
                     const uint8_t* signature, std::string& error) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publicKeyPem.data(), int(publicKeyPem.size())));
  // A failed BIO leaves the key null too, so both cases end in the same error below.
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    error = "the public key cannot be read";
    return false;
  }
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    error = "the public key is not an Ed25519 key";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    error = "the signature check cannot start";
    return false;
  }
  static const uint8_t kNothing = 0;
  // An error inside OpenSSL gives a negative result, so anything but 1 is refused.
  if (EVP_DigestVerify(ctx.get(), signature, kCodeSignatureSize, size ? data : &kNothing, size) !=
      1) {
    error = "the signature does not match";
    return false;
  }
  return true;
}

bool verifyCodePackage(const std::string& publicKeyPem, const uint8_t* package, size_t size,
                       std::string& error) {
  // Keeps the unsigned subtraction below from wrapping.
  if (size < kCodeSignatureSize) {
    error = "the package is shorter than its signature";
    return false;
  }
  return verifySignature(publicKeyPem, package + kCodeSignatureSize, size - kCodeSignatureSize,
                         package, error);
}

}  // namespace engine
