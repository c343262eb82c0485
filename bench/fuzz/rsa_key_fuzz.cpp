// RSA keys as peers hand them over: a public key to encrypt with, a private key to decrypt with.
// The first input byte says which (bit 0: private) and whether the rest is the key's DER, Base64
// encoded here (bit 1 clear), or the key text itself (bit 1 set). A key that is taken must be of
// the sizes the readers promise, and a refusal must say why; a taken key encrypts or decrypts
// or fails, never more; and a private key that is a sound pair decrypts what its public half,
// written out again and read by the public reader, encrypted.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/EncodingUtil.h"
#include "base/GlobalUtil.h"

namespace {

void checkSize(const GlobalUtil::RsaKey& key) {
  const int bits = EVP_PKEY_get_bits(key.get());
  if (bits < int(GlobalUtil::kRsaMinModulusBits) || bits > int(GlobalUtil::kRsaMaxModulusBits))
    std::abort();
}

// Base64 of the X.509 SubjectPublicKeyInfo of a key's public half.
std::string publicHalf(const GlobalUtil::RsaKey& key) {
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key.get(), &der);
  if (n <= 0) std::abort();
  std::string bytes(reinterpret_cast<char*>(der), size_t(n));
  OPENSSL_free(der);
  return EncodingUtil::Base64Encode(bytes);
}

// The public reader takes a one-byte exponent length, and OpenSSL encrypts with exponents of
// at most 64 bits under the largest moduli: the round trip is checked for such keys.
int publicExponentBits(const GlobalUtil::RsaKey& key) {
  BIGNUM* e = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e) != 1) std::abort();
  const int bits = BN_num_bits(e);
  BN_free(e);
  return bits;
}

bool soundPair(const GlobalUtil::RsaKey& key) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
  const bool sound = ctx && EVP_PKEY_pairwise_check(ctx) == 1;
  EVP_PKEY_CTX_free(ctx);
  return sound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool isPrivate = data[0] & 1, asText = data[0] & 2;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string keyText = asText ? rest : EncodingUtil::Base64Encode(rest);
  const std::string text = "fuzz";

  if (!isPrivate) {
    std::string why;
    GlobalUtil::RsaKey key = GlobalUtil::CreateRsaProviderFromPublicKey(keyText, &why);
    if (!key) {
      if (why.empty()) std::abort();  // a refusal always says why
      return 0;
    }
    checkSize(key);
    (void)GlobalUtil::Encrypt(text, keyText);
    return 0;
  }

  std::string why;
  GlobalUtil::RsaKey key = GlobalUtil::CreateRsaProviderFromPrivateKey(keyText, why);
  if (!key) {
    if (why.empty()) std::abort();
    return 0;
  }
  checkSize(key);
  std::string error;
  const std::string noise(size_t(EVP_PKEY_get_size(key.get())), '\x5A');
  (void)GlobalUtil::Decrypt(EncodingUtil::Base64Encode(noise), keyText, &error);
  if (!soundPair(key) || publicExponentBits(key) > 64) return 0;
  auto cipher = GlobalUtil::Encrypt(text, publicHalf(key), &error);
  if (!cipher) std::abort();
  auto plain = GlobalUtil::Decrypt(*cipher, keyText, &error);
  if (!plain || *plain != text) std::abort();
  return 0;
}
