// RSA keys read field by field, and encryption both ways against the openssl command.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <map>
#include <string>
#include <vector>

#include "base/EncodingUtil.h"
#include "base/GlobalUtil.h"
#include "data/BinaryReader.h"
#include "data_fixture.h"

namespace {

// One key pair written by the openssl command, kept for the whole suite.
struct KeyFiles {
  std::string privatePem, publicPem;    // paths
  std::string privateBody, publicBody;  // Base64 bodies, line breaks kept
  int bytes = 0;                        // modulus length k
};

// The BEGIN and END lines start with five dashes and are dropped. The kept lines get their breaks
// back, so the decoders under test see Base64 split over lines as in a real PEM file.
std::string pemBody(const std::string& pem) {
  std::string body;
  std::istringstream in(pem);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("-----", 0) != 0) body += line + "\n";
  return body;
}

// Decodes Base64 into raw bytes, which the tests use for ciphertext as well as for keys. A failed
// decode is recorded by EXPECT and does not stop the caller, which goes on with whatever out
// holds.
std::string der(const std::string& body) {
  std::string out;
  EXPECT_TRUE(EncodingUtil::Base64Decode(body, out));
  return out;
}

class RsaTest : public ::testing::Test {
 protected:
  // openssl's private keys are made once per build folder and kept: every test runs in its own
  // process, and a 4096-bit key takes seconds. A new key is written aside and renamed into
  // place; each process copies it and derives the public key itself, so both always match.
  static void SetUpTestSuite() {
    // The process id keeps tests that run at the same time in separate folders, so the removal at
    // the end of one does not touch the files of another.
    folder =
        (std::filesystem::temp_directory_path() / ("kl_rsa_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    const std::string keyFolder = std::string(KL_BINARY_DIR) + "/test_keys";
    std::filesystem::create_directories(keyFolder);
    for (int bits : {1024, 2048, 4096}) {
      const std::string shared = keyFolder + "/rsa" + std::to_string(bits) + ".pem";
      int rc = 0;
      // Two processes can both find the key missing. Each then writes its own new.pem in its own
      // folder and renames it, and the later rename replaces the earlier key with another whole
      // one.
      if (!std::filesystem::exists(shared)) {
        // The -traditional form is PKCS #1, a bare RSAPrivateKey. The private key reader takes
        // this form and refuses PKCS #8, as RefusedKeyFormsAndTheirMessages checks.
        run("openssl genrsa -traditional -out " + folder + "/new.pem " + std::to_string(bits) +
                " 2>/dev/null",
            &rc);
        // A failed ASSERT returns from this function, so this size and the larger ones would be
        // absent from keys.
        ASSERT_EQ(rc, 0) << "openssl could not make a key";
        std::filesystem::rename(folder + "/new.pem", shared);
      }
      KeyFiles k;
      k.privatePem = folder + "/k" + std::to_string(bits) + ".pem";
      k.publicPem = folder + "/k" + std::to_string(bits) + ".pub";
      std::filesystem::copy_file(shared, k.privatePem);
      run("openssl rsa -in " + k.privatePem + " -pubout -out " + k.publicPem + " 2>/dev/null", &rc);
      ASSERT_EQ(rc, 0) << "openssl could not write the public key";
      k.privateBody = pemBody(readBytes(k.privatePem));
      k.publicBody = pemBody(readBytes(k.publicPem));
      // For example 2048 / 8 = 256 bytes. The text limits in the encryption tests are counted from
      // this.
      k.bytes = bits / 8;
      keys[bits] = k;
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

  // Both are static because gtest makes a new fixture object for each test, while the suite is set
  // up once. The map is ordered by bits, so loops see 1024, 2048, 4096.
  static inline std::string folder;
  static inline std::map<int, KeyFiles> keys;
};

// Gives one key number as hex, so that a mismatch prints readably. With bn null, OpenSSL allocates
// the number and the caller must free it. A number the key lacks gives "none", so two keys agree
// when both lack it and differ when just one does.
std::string bnParam(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return "none";
  char* hex = BN_bn2hex(bn);
  std::string s = hex;
  OPENSSL_free(hex);
  BN_free(bn);
  return s;
}

// These are n, e, d, p, q, d mod p-1, d mod q-1 and the inverse of q mod p, in the order an
// RSAPrivateKey stores them.
const char* const kParams[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                               OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                               OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                               OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};

// Reads a key with OpenSSL's own PEM code, as the reference for the field-by-field reader. The
// caller owns the result and must call EVP_PKEY_free.
EVP_PKEY* opensslRead(const std::string& pemPath, bool isPrivate) {
  FILE* f = fopen(pemPath.c_str(), "r");
  EVP_PKEY* k = isPrivate ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr)
                          : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  fclose(f);
  return k;
}

}  // namespace

TEST_F(RsaTest, ParsedValuesEqualOpenssls) {
  for (auto& [bits, k] : keys) {
    std::string error;
    auto ours = GlobalUtil::CreateRsaProviderFromPrivateKey(k.privateBody, error);
    ASSERT_TRUE(ours) << bits << ": " << error;
    EVP_PKEY* theirs = opensslRead(k.privatePem, true);
    for (const char* p : kParams) EXPECT_EQ(bnParam(ours.get(), p), bnParam(theirs, p)) << p;
    EVP_PKEY_free(theirs);

    auto pub = GlobalUtil::CreateRsaProviderFromPublicKey(k.publicBody);
    ASSERT_TRUE(pub) << bits;
    // The pointer is used again for the public key, so the private one had to be freed first. A
    // public key holds only n and e, hence two comparisons here.
    theirs = opensslRead(k.publicPem, false);
    EXPECT_EQ(bnParam(pub.get(), OSSL_PKEY_PARAM_RSA_N), bnParam(theirs, OSSL_PKEY_PARAM_RSA_N));
    EXPECT_EQ(bnParam(pub.get(), OSSL_PKEY_PARAM_RSA_E), bnParam(theirs, OSSL_PKEY_PARAM_RSA_E));
    EVP_PKEY_free(theirs);
  }
}

TEST_F(RsaTest, OursAndOpensslDecryptEachOther) {
  for (auto& [bits, k] : keys) {
    // The last text is the longest that fits: PKCS #1 v1.5 padding needs 11 bytes, so a 2048-bit
    // key takes 256 - 11 = 245. The others cover zero length and multi-byte characters.
    for (std::string text :
         {std::string(), std::string("中文 text"), std::string(k.bytes - 11, 'x')}) {
      std::string error;
      auto cipher = GlobalUtil::Encrypt(text, k.publicBody, &error);
      ASSERT_TRUE(cipher) << bits << ": " << error;
      std::string c = folder + "/c.bin", p = folder + "/p.bin";
      writeBytes(c, der(*cipher));
      int rc = 0;
      // With no padding option pkeyutl uses PKCS #1 v1.5, so this passes only if Encrypt pads the
      // same way.
      run("openssl pkeyutl -decrypt -inkey " + k.privatePem + " -in " + c + " -out " + p, &rc);
      ASSERT_EQ(rc, 0) << bits;
      EXPECT_EQ(readBytes(p), text) << bits;

      // Now the other direction: p.bin becomes the input and c.bin is overwritten with openssl's
      // raw ciphertext, which has to be put into Base64 for Decrypt.
      writeBytes(p, text);
      run("openssl pkeyutl -encrypt -pubin -inkey " + k.publicPem + " -in " + p + " -out " + c,
          &rc);
      ASSERT_EQ(rc, 0) << bits;
      auto plain =
          GlobalUtil::Decrypt(EncodingUtil::Base64Encode(readBytes(c)), k.privateBody, &error);
      ASSERT_TRUE(plain) << bits << ": " << error;
      EXPECT_EQ(*plain, text) << bits;
    }
    std::string error;
    // One byte over the limit, such as 246 for a 2048-bit key. The text is all Q, so a message
    // that quoted even one byte of it would be caught. The wording of the message itself must
    // therefore stay free of a capital Q.
    EXPECT_FALSE(GlobalUtil::Encrypt(std::string(k.bytes - 10, 'Q'), k.publicBody, &error));
    EXPECT_EQ(error.find('Q'), std::string::npos) << "the text stays out of the error";
  }
}

TEST_F(RsaTest, DecryptRefusesTamperedTextAndWrongKey) {
  // A reference into a std::map stays valid while the other sizes are looked up below.
  const KeyFiles& k = keys[2048];
  auto cipher = GlobalUtil::Encrypt("secret", k.publicBody);
  ASSERT_TRUE(cipher);
  std::string bytes = der(*cipher);
  // Flips the lowest bit of byte 128 of 256. The length and the Base64 stay correct, so only the
  // decryption step can refuse it.
  bytes[bytes.size() / 2] ^= 0x01;
  std::string error;
  EXPECT_FALSE(GlobalUtil::Decrypt(EncodingUtil::Base64Encode(bytes), k.privateBody, &error));
  EXPECT_FALSE(error.empty());
  // The ciphertext is 256 bytes long, while these keys have moduli of 128 and 512 bytes.
  EXPECT_FALSE(GlobalUtil::Decrypt(*cipher, keys[1024].privateBody, &error));
  EXPECT_FALSE(GlobalUtil::Decrypt(*cipher, keys[4096].privateBody, &error));
  EXPECT_FALSE(GlobalUtil::Decrypt("not base64!", k.privateBody, &error));
  EXPECT_FALSE(GlobalUtil::Encrypt("secret", "", &error));
  EXPECT_FALSE(GlobalUtil::Encrypt("secret", k.privateBody, &error));  // not a public key
}

TEST_F(RsaTest, EveryTruncationIsRefused) {
  // Each cut is made on the decoded bytes and encoded again, so the Base64 is well formed and the
  // refusal has to come from the key reader. The full length is left out, as that is the valid
  // key. The map runs in rising order, so 1024 and 2048 are tried and 4096 is skipped.
  for (auto& [bits, k] : keys) {
    std::string pub = der(k.publicBody), priv = der(k.privateBody);
    for (size_t n = 0; n < pub.size(); ++n)
      EXPECT_FALSE(
          GlobalUtil::CreateRsaProviderFromPublicKey(EncodingUtil::Base64Encode(pub.substr(0, n))))
          << n;
    for (size_t n = 0; n < priv.size(); ++n) {
      // A fresh string for each length, so a message left by an earlier cut cannot satisfy the
      // check below.
      std::string error;
      EXPECT_FALSE(GlobalUtil::CreateRsaProviderFromPrivateKey(
          EncodingUtil::Base64Encode(priv.substr(0, n)), error))
          << n;
      EXPECT_FALSE(error.empty());
    }
    if (bits == 2048) break;  // one size is enough for this
  }
}

TEST_F(RsaTest, RefusedKeyFormsAndTheirMessages) {
  std::string pub = der(keys[2048].publicBody);
  std::string wrongOid = pub;
  // The outer header takes 4 bytes (30 82 and two length bytes), then come 30 0D and 06 09, so the
  // identifier starts at offset 8. Offset 14 is its seventh byte, 01, which becomes 00. All
  // lengths stay right, so only a comparison of the identifier can notice.
  wrongOid[4 + 10] ^= 0x01;  // inside 2A 86 48 86 F7 0D 01 01 01
  EXPECT_FALSE(GlobalUtil::CreateRsaProviderFromPublicKey(EncodingUtil::Base64Encode(wrongOid)));
  // A 512-bit key's SubjectPublicKeyInfo has a short-form length: 30 5C.
  int rc = 0;
  std::string small = run(
      "openssl genrsa 512 2>/dev/null | openssl rsa -pubout -outform DER 2>/dev/null | base64 -w0",
      &rc);
  ASSERT_EQ(rc, 0);
  // A shell pipeline returns the status of its last command, here base64, so rc does not show
  // whether openssl worked. These two bytes do.
  EXPECT_EQ(der(small).substr(0, 2), "\x30\x5C");
  // The key is well formed, but the reader wants a long-form length (81 or 82) after the 30.
  EXPECT_FALSE(GlobalUtil::CreateRsaProviderFromPublicKey(small));

  // The byte strings are given with explicit lengths because a zero byte would otherwise end the
  // literal. In order: a short-form outer length, a version INTEGER two bytes long instead of one,
  // a version of 1 instead of 0, and data that ends after one byte. The messages are compared
  // whole, so a change of wording in the reader must be made here too.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {std::string("\x30\x5C\x02\x01\x00", 5), "执行 binr.ReadUInt16() 失败"},
      {std::string("\x30\x81\x10\x02\x02\x00\x00", 7), "错误的版本"},
      {std::string("\x30\x82\x01\x10\x02\x01\x01", 7), "执行 binr.ReadByte() 失败"},
      {std::string("\x30", 1), "执行 binr.ReadUInt16() 失败"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(
        GlobalUtil::CreateRsaProviderFromPrivateKey(EncodingUtil::Base64Encode(c.bytes), error));
    EXPECT_EQ(error, c.message);
  }
  // OpenSSL 3 writes PKCS #8 unless told otherwise: not the form read here.
  std::string pkcs8 =
      run("openssl pkcs8 -topk8 -nocrypt -in " + keys[1024].privatePem + " 2>/dev/null", &rc);
  ASSERT_EQ(rc, 0);
  // Makes sure that the refusal below is of a real PKCS #8 key and not of empty output. Such a key
  // also begins with version 0, but then has a SEQUENCE where PKCS #1 has the modulus.
  ASSERT_NE(pkcs8.find("BEGIN PRIVATE KEY"), std::string::npos);
  std::string error;
  EXPECT_FALSE(GlobalUtil::CreateRsaProviderFromPrivateKey(pemBody(pkcs8), error));
  EXPECT_FALSE(error.empty());
}

// GetIntegerSize reads the tag and length, skips leading zeros and leaves the reader at the first
// byte that counts. For 02 81 02 00 05 the length is 2, one zero is skipped, and the result is
// size 1 at position 4. A tag other than 02 gives 0, and data that ends inside the header gives
// -1.
TEST(RsaIntegerSize, LongFormsAndLeadingZeros) {
  struct Case {
    std::string bytes;
    int size;
    size_t position;  // where the value starts
  } cases[] = {
      {std::string("\x02\x03\x01\x02\x03", 5), 3, 2},
      {std::string("\x02\x81\x02\x00\x05", 5), 1, 4},
      {std::string("\x02\x82\x01\x00", 4), 256, 4},
      {std::string("\x02\x01\x00\x02\x01\x07", 6), 0, 3},  // zero stops at its own end
      {std::string("\x30\x01", 2), 0, 1},
      {std::string("\x02", 1), -1, 1},
      {std::string("\x02\x82\x01", 3), -1, 3},
  };
  for (const auto& c : cases) {
    BinaryReader r(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(GlobalUtil::GetIntegerSize(r), c.size);
    // After -1 the reader's position is not compared, so the positions in those rows are not
    // tested.
    if (c.size >= 0) {
      EXPECT_EQ(r.position(), c.position);
    }
  }
}

namespace {

// DER INTEGER of a non-negative number, long-form length as the key readers expect it.
std::string derInteger(const BIGNUM* bn) {
  std::string v(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(v.data()));
  // DER integers are signed, so a set top bit needs a zero byte in front to stay positive. Zero
  // itself has no bytes in a BIGNUM but needs one in DER.
  if (v.empty() || (static_cast<unsigned char>(v[0]) & 0x80)) v.insert(0, 1, '\0');
  std::string out = "\x02";
  // A 126-byte value gets the length 7E, one of 129 bytes gets 81 81, and one of 257 bytes gets 82
  // 01 01.
  if (v.size() < 0x80) {
    out += static_cast<char>(v.size());
  } else if (v.size() < 0x100) {
    out += "\x81";
    out += static_cast<char>(v.size());
  } else {
    out += "\x82";
    out += static_cast<char>(v.size() >> 8);
    out += static_cast<char>(v.size() & 0xFF);
  }
  return out + v;
}

// Returns a copy that the caller must release with BN_free, or null when the key has no such
// number.
BIGNUM* bnOf(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  return bn;
}

}  // namespace

// A private exponent far shorter than the modulus (and so CRT values of other lengths than
// usual) still makes a working key.
TEST_F(RsaTest, ShortPrivateExponentDecrypts) {
  EVP_PKEY* base = opensslRead(keys[2048].privatePem, true);
  ASSERT_TRUE(base);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM *p = bnOf(base, OSSL_PKEY_PARAM_RSA_FACTOR1), *q = bnOf(base, OSSL_PKEY_PARAM_RSA_FACTOR2);
  BIGNUM *n = BN_new(), *p1 = BN_new(), *q1 = BN_new(), *g = BN_new(), *lambda = BN_new();
  // The modulus and primes of the stored key are kept; only the exponents are replaced. The
  // exponents must be inverse modulo lambda, the least common multiple of p-1 and q-1, computed
  // here as their product divided by their gcd.
  BN_mul(n, p, q, ctx);
  BN_sub(p1, p, BN_value_one());
  BN_sub(q1, q, BN_value_one());
  BN_gcd(g, p1, q1, ctx);
  BN_mul(lambda, p1, q1, ctx);
  BN_div(lambda, nullptr, lambda, g, ctx);
  // d of 1000 bits against a 2048-bit modulus; e is its inverse.
  BIGNUM *d = BN_new(), *e = nullptr;
  // BN_mod_inverse returns null when d shares a factor with lambda, and then another d is drawn.
  // Lambda is even, so an even d could not work, hence BOTTOM_ODD. TOP_ONE fixes the length at
  // exactly 1000 bits, or 125 bytes.
  do {
    BN_rand(d, 1000, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    BN_free(e);
    e = BN_mod_inverse(nullptr, d, lambda, ctx);
  } while (!e);
  BIGNUM *dp = BN_new(), *dq = BN_new();
  // With 1024-bit primes d is smaller than both p-1 and q-1, so both remainders equal d and take
  // 125 bytes instead of the usual 128.
  BN_mod(dp, d, p1, ctx);
  BN_mod(dq, d, q1, ctx);
  BIGNUM* qinv = BN_mod_inverse(nullptr, q, p, ctx);
  // The version, INTEGER 0, comes first and then the eight numbers in the order fixed for
  // RSAPrivateKey. The length 3 is needed because the last byte is zero.
  std::string body = std::string("\x02\x01\x00", 3);
  for (const BIGNUM* v : {n, e, d, p, q, dp, dq, qinv}) body += derInteger(v);
  // The two-byte length form always fits here: n alone takes 261 bytes with its header, so the
  // body is longer than 255. This local name hides the helper der() for the rest of the test.
  std::string der = "\x30\x82";
  der += static_cast<char>(body.size() >> 8);
  der += static_cast<char>(body.size() & 0xFF);
  der += body;
  ASSERT_LT(BN_num_bytes(d), 256);

  std::string error;
  auto ours = GlobalUtil::CreateRsaProviderFromPrivateKey(EncodingUtil::Base64Encode(der), error);
  ASSERT_TRUE(ours) << error;
  char* hex = BN_bn2hex(d);
  EXPECT_EQ(bnParam(ours.get(), OSSL_PKEY_PARAM_RSA_D), hex);
  OPENSSL_free(hex);

  // Encrypt under (n, e) with OpenSSL itself, decrypt with the key read by hand.
  EVP_PKEY_CTX* enc = EVP_PKEY_CTX_new(ours.get(), nullptr);
  const std::string text = "short exponent";
  unsigned char cipher[256];
  // Goes in as the room in the buffer and comes out as the size of the ciphertext. A 2048-bit
  // modulus gives 256 bytes.
  size_t length = sizeof cipher;
  ASSERT_EQ(EVP_PKEY_encrypt_init(enc), 1);
  EVP_PKEY_CTX_set_rsa_padding(enc, RSA_PKCS1_PADDING);
  ASSERT_EQ(EVP_PKEY_encrypt(enc, cipher, &length,
                             reinterpret_cast<const unsigned char*>(text.data()), text.size()),
            1);
  EVP_PKEY_CTX_free(enc);
  auto plain = GlobalUtil::Decrypt(
      EncodingUtil::Base64Encode(std::string(reinterpret_cast<char*>(cipher), length)),
      EncodingUtil::Base64Encode(der), &error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(*plain, text);

  for (BIGNUM* b : {p, q, n, p1, q1, g, lambda, d, e, dp, dq, qinv}) BN_free(b);
  BN_CTX_free(ctx);
  EVP_PKEY_free(base);
}

namespace {

std::string bytesOf(const BIGNUM* bn) {
  std::string v(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(v.data()));
  return v;
}

// DER INTEGER of big-endian bytes, with the leading zero a positive number needs.
std::string derIntegerOf(std::string v) {
  if (v.empty() || (static_cast<unsigned char>(v[0]) & 0x80)) v.insert(0, 1, '\0');
  std::string out = "\x02\x82";
  out += static_cast<char>(v.size() >> 8);
  out += static_cast<char>(v.size() & 0xFF);
  return out + v;
}

// A SEQUENCE (or BIT STRING) header with a two-byte length, as the readers take them.
std::string longHeader(char tag, size_t length) {
  return std::string{tag, '\x82', static_cast<char>(length >> 8), static_cast<char>(length)};
}

std::string publicKeyText(const std::string& n, const std::string& e) {
  std::string rsa = derIntegerOf(n) + "\x02" + static_cast<char>(e.size()) + e;
  std::string bits = std::string(1, '\0') + longHeader('\x30', rsa.size()) + rsa;
  std::string body =
      std::string("\x30\x0D\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01\x05\x00", 15) +
      longHeader('\x03', bits.size()) + bits;
  return EncodingUtil::Base64Encode(longHeader('\x30', body.size()) + body);
}

std::string privateKeyText(const std::vector<std::string>& values) {
  std::string body("\x02\x01\x00", 3);
  for (const std::string& v : values) body += derIntegerOf(v);
  return EncodingUtil::Base64Encode(longHeader('\x30', body.size()) + body);
}

}  // namespace

// Keys that are well formed but weak (the "ciphertext" of e = 1 is the padded text) or costly
// (a long private exponent costs seconds per decryption) are refused, saying why.
TEST_F(RsaTest, WeakOrCostlyKeysAreRefusedWithAReason) {
  EVP_PKEY* base = opensslRead(keys[2048].privatePem, true);
  ASSERT_TRUE(base);
  std::vector<std::string> values;
  for (const char* p : kParams) {
    BIGNUM* bn = bnOf(base, p);
    values.push_back(bytesOf(bn));
    BN_free(bn);
  }
  EVP_PKEY_free(base);
  const std::string n = values[0], e = values[1];
  {
    std::string error;
    ASSERT_TRUE(GlobalUtil::Encrypt("x", publicKeyText(n, e), &error)) << error;
    ASSERT_TRUE(GlobalUtil::CreateRsaProviderFromPrivateKey(privateKeyText(values), error))
        << error;
  }
  const std::string modulusRange = "bits; keys of 1024 to 4096 bits are taken";
  const std::string exponentRule = "the key's public exponent must be odd and at least 3";
  // 1023 and 4097 bits: odd numbers with the top bit where the size says.
  std::string short1023(128, '\xFF'), long4097(513, '\xFF');
  short1023[0] = '\x7F';
  long4097[0] = '\x01';
  struct PublicCase {
    const char* what;
    std::string n, e, reason;
  };
  for (const PublicCase& c : {
           PublicCase{"e = 1", n, "\x01", exponentRule},
           PublicCase{"e = 2", n, "\x02", exponentRule},
           PublicCase{"an even e", n, "\x01\x00\x00", exponentRule},
           PublicCase{"an empty e", n, "", exponentRule},
           PublicCase{"a 1023-bit modulus", short1023, e, "has 1023 " + modulusRange},
           PublicCase{"a 4097-bit modulus", long4097, e, "has 4097 " + modulusRange},
       }) {
    std::string why, error;
    EXPECT_FALSE(GlobalUtil::CreateRsaProviderFromPublicKey(publicKeyText(c.n, c.e), &why))
        << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    EXPECT_FALSE(GlobalUtil::Encrypt("secret", publicKeyText(c.n, c.e), &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }

  struct PrivateCase {
    const char* what;
    size_t index;  // of the value replaced
    std::string value, reason;
  };
  const std::string longer = '\x01' + std::string(n.size(), '\0');
  for (const PrivateCase& c : {
           PrivateCase{"e = 1", 1, "\x01", exponentRule},
           PrivateCase{"a 60,000-byte d", 2, std::string(60000, '\x5A'),
                       "the key's private exponent is longer than its modulus"},
           PrivateCase{"d one bit longer", 2, longer,
                       "the key's private exponent is longer than its modulus"},
           PrivateCase{"a long first prime", 3, longer, "the key's first prime is longer"},
           PrivateCase{"a long second prime", 4, longer, "the key's second prime is longer"},
           PrivateCase{"a long DP", 5, longer, "the key's first CRT exponent is longer"},
           PrivateCase{"a long DQ", 6, longer, "the key's second CRT exponent is longer"},
           PrivateCase{"a long InverseQ", 7, longer, "the key's CRT coefficient is longer"},
           PrivateCase{"a 4097-bit modulus", 0, long4097, "has 4097 " + modulusRange},
       }) {
    std::vector<std::string> hostile = values;
    hostile[c.index] = c.value;
    std::string error;
    EXPECT_FALSE(GlobalUtil::CreateRsaProviderFromPrivateKey(privateKeyText(hostile), error))
        << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(GlobalUtil::Decrypt(EncodingUtil::Base64Encode(std::string(256, '\x01')),
                                     privateKeyText(hostile), &error))
        << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}
