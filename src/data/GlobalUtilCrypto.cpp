// GlobalUtil's hashing, file listing and RSA helpers.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "base/EncodingUtil.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"
#include "data/BinaryReader.h"
#include "engine/io/files.h"

namespace {

const char kUpper[] = "0123456789ABCDEF";
const char kLower[] = "0123456789abcdef";

using Digest = std::array<uint8_t, 16>;

// MD5 fills all 16 bytes of the array, so the length written to n carries nothing the callers
// need.
Digest md5(std::string_view bytes) {
  Digest d{};
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &n, EVP_md5(), nullptr);
  return d;
}

// Each byte in hexadecimal with no leading zero.
std::string shortHex(const Digest& d, const char* digits) {
  // The text is 16 to 32 characters long and can't be turned back into bytes: 01 23 and 12 03 both
  // give "123". A zero byte still gives one "0".
  std::string out;
  for (uint8_t b : d) {
    if (b >= 16) out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The size is passed explicitly because a digest may hold zero bytes, which would end a C string
// early.
std::string asBytes(const Digest& d) {
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string withSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size test comes first so that the subtraction can't wrap. An empty suffix matches every
  // name.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Adds a folder's matching files, then recurses into its subfolders. `seen` is shared by the whole
// recursion, so a link back to a parent ends there instead of looping. A folder that fails is
// logged and left, while what was already collected stays and its siblings are still visited.
void listFolder(const std::string& folder, const std::string& extension,
                std::vector<std::string>& paths, std::set<engine::FileIdentity>& seen) {
  engine::FileIdentity id;
  if (auto s = engine::Files::identity(folder, id); !s) {
    LogUtil::LogError("GetAllFiles: ", s.message);
    return;
  }
  if (!seen.insert(id).second) return;  // reached again through a link
  std::vector<std::string> entries;
  if (auto s = engine::Files::list(folder, entries, engine::Files::ListKind::Files); !s) {
    LogUtil::LogError("GetAllFiles: ", s.message);
    return;
  }
  for (const auto& file : entries)
    if (!file.empty() && endsWith(file, extension)) paths.push_back(withSlashes(file));
  if (auto s = engine::Files::list(folder, entries, engine::Files::ListKind::Folders); !s) {
    LogUtil::LogError("GetAllFiles: ", s.message);
    return;
  }
  // Each subfolder is handed on just as it was listed, without joining it to `folder`. The
  // recursive call has its own `entries`, so this loop isn't disturbed.
  for (const auto& sub : entries)
    if (!sub.empty()) listFolder(sub, extension, paths, seen);
}

// ---- RSA keys ----------------------------------------------------------------------------

struct PkeyFree {
  // Deleter stored in the RsaKey by makeKey. EVP_PKEY_free accepts null, so a failed build may
  // pass through it too.
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

bool decodeKeyText(const std::string& text, std::string& der) {
  // Text that decodes to no bytes counts as a failure, so the readers after it start with at least
  // one byte.
  return EncodingUtil::Base64Decode(text, der) && !der.empty();
}

BinaryReader readerOf(const std::string& der) {
  // The reader only borrows `der`, and so do the views read through it: the string must stay alive
  // and unchanged until makeKey has copied the numbers out.
  return BinaryReader(reinterpret_cast<const uint8_t*>(der.data()), der.size());
}

bool readView(BinaryReader& r, size_t n, std::string_view& out) {
  const uint8_t* p = nullptr;
  if (!r.ReadBytes(n, p)) return false;
  out = std::string_view(reinterpret_cast<const char*>(p), n);
  return true;
}

// A SEQUENCE or BIT STRING header in long form: the tag, 81 or 82, then the length bytes,
// which are stepped over unread.
bool skipLongHeader(BinaryReader& r, uint8_t tag) {
  // The reader is little-endian, so the tag lands in the low byte: 30 82 reads as 0x8230, which is
  // 0x8200 | 0x30, and two length bytes follow. The short form, a length below 128 in a single
  // byte, is refused.
  uint16_t word = 0;
  if (!r.ReadUInt16(word)) return false;
  if (word == (0x8100 | tag)) return r.Skip(1);
  if (word == (0x8200 | tag)) return r.Skip(2);
  return false;
}

// An empty view counts as zero too. makeKey relies on that, because GetIntegerSize strips a zero
// INTEGER down to no bytes.
bool isZero(std::string_view v) {
  for (char c : v)
    if (c) return false;
  return true;
}

// Bits of a big-endian number, leading zero bytes and bits not counted.
size_t significantBits(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && v[i] == 0) ++i;
  if (i == v.size()) return 0;
  // 00 01 00 01 has three bytes from the first non-zero one, so 24 bits; its top byte 01 needs
  // seven shifts to reach the high bit, leaving 17. The loop ends because that byte is not zero.
  size_t bits = (v.size() - i) * 8;
  for (auto top = static_cast<uint8_t>(v[i]); !(top & 0x80); top = static_cast<uint8_t>(top << 1))
    --bits;
  return bits;
}

// What makes a key weak or costly, checked before OpenSSL sees it: a modulus outside the sizes
// peers use, a public exponent that does not encrypt (1, or even), and private values longer
// than the modulus, which cost time with every decryption and make no working key.
bool checkKeyValues(const std::vector<std::string_view>& values, bool isPrivate, std::string& why) {
  // `values` must hold the modulus and public exponent first, and for a private key the six
  // private values after them in the order of kPrivateNames.
  const size_t modulusBits = significantBits(values[0]);
  if (modulusBits < GlobalUtil::kRsaMinModulusBits ||
      modulusBits > GlobalUtil::kRsaMaxModulusBits) {
    why = "the key's modulus has " + std::to_string(modulusBits) + " bits; keys of " +
          std::to_string(GlobalUtil::kRsaMinModulusBits) + " to " +
          std::to_string(GlobalUtil::kRsaMaxModulusBits) + " bits are taken";
    return false;
  }
  std::string_view e = values[1];
  // The bit count refuses an empty exponent and 1, and being tested first it also keeps back() off
  // an empty view. The value 2 has enough bits but fails the odd test.
  if (significantBits(e) < 2 || !(static_cast<uint8_t>(e.back()) & 1)) {
    why = "the key's public exponent must be odd and at least 3";
    return false;
  }
  if (!isPrivate) return true;
  static const char* const kPrivateNames[] = {"private exponent",    "first prime",
                                              "second prime",        "first CRT exponent",
                                              "second CRT exponent", "CRT coefficient"};
  // Only bit lengths are compared, so a private value as long as the modulus passes. A zero or
  // missing one has 0 bits and passes as well; makeKey deals with those.
  for (size_t i = 2; i < 8; ++i)
    if (significantBits(values[i]) > modulusBits) {
      why = std::string("the key's ") + kPrivateNames[i - 2] + " is longer than its modulus";
      return false;
    }
  return true;
}

// An OpenSSL key from big-endian values: n and e, and for a private key d and, when all five
// are there, the CRT values.
GlobalUtil::RsaKey makeKey(const std::vector<std::string_view>& values, bool isPrivate) {
  // The names stand in the same order as `values`, as one index picks both.
  static const char* const kNames[] = {
      OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,           OSSL_PKEY_PARAM_RSA_D,
      OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,     OSSL_PKEY_PARAM_RSA_EXPONENT1,
      OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  size_t count = isPrivate ? 3 : 2;
  // The CRT values are used all together or not at all. If one of the five is zero, the key is
  // built from n, e and d, which is enough to decrypt, only slower.
  if (isPrivate) {
    bool crt = true;
    for (size_t i = 3; i < 8; ++i) crt = crt && !isZero(values[i]);
    if (crt) count = 8;
  }
  // Tested before anything is allocated, so this return has nothing to free.
  for (size_t i = 0; i < (isPrivate ? 3u : 2u); ++i)
    if (isZero(values[i])) return nullptr;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  std::vector<BIGNUM*> numbers;
  bool ok = bld != nullptr;
  for (size_t i = 0; ok && i < count; ++i) {
    BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(values[i].data()),
                           static_cast<int>(values[i].size()), nullptr);
    if (!bn) {
      ok = false;
      break;
    }
    // Recorded before the push, so the cleanup below frees it even when the push fails. The
    // builder keeps only a reference to the number and copies it in OSSL_PARAM_BLD_to_param, so
    // none may be freed before that.
    numbers.push_back(bn);
    ok = OSSL_PARAM_BLD_push_BN(bld, kNames[i], bn) == 1;
  }
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = params ? EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr) : nullptr;
  // If either call fails, `key` stays null and the caller gets an empty RsaKey. The free functions
  // below take null, so every path can share them.
  if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
    EVP_PKEY_fromdata(ctx, &key, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  // Clears the memory before releasing it, since these may be private values.
  for (BIGNUM* bn : numbers) BN_clear_free(bn);
  return GlobalUtil::RsaKey(key, PkeyFree{});
}

// Returns the empty optional so that callers can report and leave in one statement.
std::optional<std::string> fail(std::string* error, const char* why) {
  ERR_clear_error();  // nothing of a failed call lingers for the next OpenSSL user
  if (error) *error = why;
  return std::nullopt;
}

}  // namespace

// Because zeros are dropped byte by byte, this differs from GetMD5String whenever a digest byte is
// below 16.
std::string GlobalUtil::GetMd5Upper(std::string_view bytes) {
  return shortHex(md5(bytes), kUpper);
}

std::string GlobalUtil::GetMd5Lower(std::string_view bytes) {
  return shortHex(md5(bytes), kLower);
}

std::string GlobalUtil::BytesToString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // char may be signed; without the cast a byte such as F0 would be negative and index before
    // the digit table.
    auto b = static_cast<uint8_t>(c);
    out += kUpper[b >> 4];
    out += kUpper[b & 15];
  }
  return out;
}

std::string GlobalUtil::GetMD5String(std::string_view text) {
  return BytesToString(asBytes(md5(text)));
}

// Hashes the file block by block, so memory use doesn't grow with its size. "" means that opening,
// set-up, reading or finishing failed; an empty file still gives the 32 digits of the MD5 of no
// bytes.
std::string GlobalUtil::GetMD5File(const std::string& path) {
  engine::File file;
  if (!file.open(path, engine::FileMode::Read)) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return "";
  }
  std::vector<uint8_t> buffer(1 << 18);
  bool ok = true;
  for (;;) {
    size_t got = 0;
    if (!file.read(buffer.data(), buffer.size(), got)) {
      ok = false;
      break;
    }
    // A successful read of no bytes marks the end of the file.
    if (got == 0) break;
    EVP_DigestUpdate(ctx, buffer.data(), got);
  }
  Digest d{};
  unsigned int n = 0;
  // After a read error the digest is not finished, so a hash of part of the file is never
  // returned.
  ok = ok && EVP_DigestFinal_ex(ctx, d.data(), &n) == 1;
  EVP_MD_CTX_free(ctx);
  return ok ? BytesToString(asBytes(d)) : "";
}

void GlobalUtil::GetAllFiles(const std::string& directory, const std::string& extension,
                             std::vector<std::string>& paths) {
  // One set per call: a later call lists the same folders again. `paths` is added to, not cleared.
  std::set<engine::FileIdentity> seen;
  listFolder(directory, extension, paths, seen);
}

// Reads an INTEGER's tag and length and leaves the reader at its first non-zero byte, with the
// count of bytes left to take. -1 means the data ended. 0 means either another tag or a value of
// only zeros, and callers see an empty value for both. For 02 82 01 01 00 ... the length is 257,
// and dropping the sign byte leaves 256.
int GlobalUtil::GetIntegerSize(BinaryReader& binr) {
  uint8_t bt = 0;
  if (!binr.ReadByte(bt)) return -1;
  if (bt != 0x02) return 0;
  if (!binr.ReadByte(bt)) return -1;
  int count = 0;
  if (bt == 0x81) {
    if (!binr.ReadByte(bt)) return -1;
    count = bt;
  } else if (bt == 0x82) {
    uint8_t high = 0, low = 0;
    if (!binr.ReadByte(high) || !binr.ReadByte(low)) return -1;
    // DER lengths are big-endian, unlike ReadUInt16, hence the two single bytes.
    count = (high << 8) | low;
  } else {
    count = bt;
  }
  // Leading zeros only as far as the INTEGER reaches.
  uint8_t next = 0;
  while (count > 0 && binr.PeekByte(next) && next == 0x00) {
    binr.Skip(1);
    --count;
  }
  return count;
}

namespace {

// Walks the DER header by header down to the modulus and exponent. `why` is set only for bad
// Base64 and for refused values; a layout that doesn't match returns null and leaves the caller's
// default reason standing.
GlobalUtil::RsaKey readPublicKey(const std::string& publicKey, std::string& why) {
  static const uint8_t kRsaOid[15] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                      0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
  std::string der;
  if (!decodeKeyText(publicKey, der)) {
    why = "the public key is not Base64 text";
    return nullptr;
  }
  BinaryReader r = readerOf(der);
  const uint8_t* oid = nullptr;
  uint8_t unused = 0xFF;
  // The checks follow the byte order: outer SEQUENCE, the 15 fixed bytes, BIT STRING, its count of
  // unused bits, inner SEQUENCE. Each step relies on the position left by the one before, so they
  // can't be reordered.
  if (!skipLongHeader(r, 0x30) || !r.ReadBytes(sizeof kRsaOid, oid) ||
      std::memcmp(oid, kRsaOid, sizeof kRsaOid) != 0 || !skipLongHeader(r, 0x03) ||
      !r.ReadByte(unused) || unused != 0x00 || !skipLongHeader(r, 0x30))
    return nullptr;
  uint16_t word = 0;
  if (!r.ReadUInt16(word)) return nullptr;
  size_t modulusLength = 0;
  uint8_t high = 0, low = 0;
  // An INTEGER tag 02 followed by 81 or 82, with the bytes swapped by the little-endian read.
  if (word == 0x8102) {
    if (!r.ReadByte(low)) return nullptr;
    modulusLength = low;
  } else if (word == 0x8202) {
    if (!r.ReadByte(high) || !r.ReadByte(low)) return nullptr;
    modulusLength = (high << 8) | low;
  } else {
    return nullptr;
  }
  uint8_t first = 0;
  if (!r.PeekByte(first)) return nullptr;
  // DER puts a zero byte before a number whose top bit is set, to keep it positive. It is dropped
  // here, so a length of 257 becomes 256.
  if (first == 0x00 && modulusLength > 0) {
    r.Skip(1);
    --modulusLength;
  }
  std::string_view modulus, exponent;
  // The exponent's length is a single byte: 02 03 01 00 01 gives three bytes, the value 65537.
  uint8_t tag = 0, exponentLength = 0;
  if (!readView(r, modulusLength, modulus) || !r.ReadByte(tag) || tag != 0x02 ||
      !r.ReadByte(exponentLength) || !readView(r, exponentLength, exponent))
    return nullptr;
  if (!checkKeyValues({modulus, exponent}, false, why)) return nullptr;
  GlobalUtil::RsaKey key = makeKey({modulus, exponent}, false);
  if (!key) {
    ERR_clear_error();
    why = "the public key's values do not make an RSA key";
  }
  return key;
}

}  // namespace

GlobalUtil::RsaKey GlobalUtil::CreateRsaProviderFromPublicKey(const std::string& publicKey,
                                                              std::string* why) {
  // The reason for every layout mismatch, unless readPublicKey replaces it with a closer one.
  std::string reason = "the public key is not an X.509 RSA public key";
  RsaKey key = readPublicKey(publicKey, reason);
  if (!key && why) *why = reason;
  return key;
}

GlobalUtil::RsaKey GlobalUtil::CreateRsaProviderFromPrivateKey(const std::string& privateKey,
                                                               std::string& error) {
  std::string der;
  if (!decodeKeyText(privateKey, der)) {
    error = "the private key is not Base64 text";
    return nullptr;
  }
  BinaryReader r = readerOf(der);
  if (!skipLongHeader(r, 0x30)) {
    error = "执行 binr.ReadUInt16() 失败";
    return nullptr;
  }
  uint16_t version = 0;
  // The bytes 02 01, an INTEGER one byte long, read little-endian as 0x0102. The version itself is
  // the next byte and must be 0.
  if (!r.ReadUInt16(version) || version != 0x0102) {
    error = "错误的版本";
    return nullptr;
  }
  uint8_t zero = 0xFF;
  if (!r.ReadByte(zero) || zero != 0x00) {
    error = "执行 binr.ReadByte() 失败";
    return nullptr;
  }
  // The eight numbers come in PKCS#1 order: n, e, d, both primes, both CRT exponents, the
  // coefficient. checkKeyValues and makeKey index them by that order.
  std::vector<std::string_view> values(8);
  for (auto& value : values) {
    int size = GetIntegerSize(r);
    if (size < 0 || !readView(r, static_cast<size_t>(size), value)) {
      error = "the private key ends early";
      return nullptr;
    }
  }
  if (!checkKeyValues(values, true, error)) return nullptr;
  RsaKey key = makeKey(values, true);
  if (!key) {
    ERR_clear_error();
    error = "the private key's values do not make an RSA key";
  }
  return key;
}

// Encrypts a single block. PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key holds up
// to 245 bytes of text. The padding is random, so the same text gives a different result each
// time.
std::optional<std::string> GlobalUtil::Encrypt(const std::string& text,
                                               const std::string& publicKey, std::string* error) {
  std::string why;
  RsaKey key = CreateRsaProviderFromPublicKey(publicKey, &why);
  // The temporary string lives until the end of this statement, by which time fail has copied it.
  if (!key) return fail(error, ("the public key was refused: " + why).c_str());
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
  std::string out;
  size_t length = 0;
  // With a null output, the last call only reports the buffer size needed.
  bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_encrypt(ctx, nullptr, &length,
                             reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
  if (ok) {
    out.resize(length);
    ok = EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    out.resize(length);
  }
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return fail(error, "encryption failed (the text may be too long for the key)");
  return EncodingUtil::Base64Encode(out);
}

std::optional<std::string> GlobalUtil::Decrypt(const std::string& text,
                                               const std::string& privateKey, std::string* error) {
  std::string cipher;
  if (!EncodingUtil::Base64Decode(text, cipher)) return fail(error, "the text is not Base64");
  std::string why;
  RsaKey key = CreateRsaProviderFromPrivateKey(privateKey, why);
  if (!key) {
    // The key reader's message is passed on as it is; where building the key failed, it has
    // already cleared OpenSSL's errors.
    if (error) *error = why;
    return std::nullopt;
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
  std::string out;
  size_t length = 0;
  bool ok =
      ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_decrypt(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(cipher.data()),
                       cipher.size()) == 1;
  // The first call gave an upper bound, 256 for a 2048-bit key. The second sets the real length
  // once the padding is off, so `out` is cut down to it.
  if (ok) {
    out.resize(length);
    ok =
        EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                         reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) == 1;
    out.resize(length);
  }
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return fail(error, "decryption failed (wrong key or damaged text)");
  return EncodingUtil::ReadUtf8(out);
}
