#pragma once
// Ed25519 signatures of code packages.
//
// A signed code package is a 64-byte Ed25519 signature followed by the
// package content, an asset package (docs/asset-package.md) that starts at
// byte 64. What is signed is not the content alone but the message
//
//   "kestrel code package" 0x00 <file name> 0x00 <content>
//
// so a package verifies only under the file name it was signed for (a copy
// renamed to another module's file is refused), and the content carries the
// package's code version as the text asset "CodeVersion" (decimal, 0 to
// 2147483647), covered by the same signature. Loaders compare that version
// with what ran before, so an older package cannot come back.
//
// Public keys are PEM text ("-----BEGIN PUBLIC KEY-----", SubjectPublicKeyInfo)
// and private keys PEM PKCS #8, as the codesign tool writes them.
//
//   std::vector<uint8_t> signedBytes;
//   signCodePackage(privatePem, "hotfix$gamelogic$bytes.ab", 7, content, signedBytes, error);
//   int version = 0;
//   auto pkg = openCodePackage(publicPem, "hotfix$gamelogic$bytes.ab", signedBytes, path,
//                              version, error);   // null with `error` unless it all checks out
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/asset_package.h"

namespace engine {

constexpr size_t kCodeSignatureSize = 64;
// The text asset holding a code package's version.
constexpr const char* kCodeVersionAsset = "CodeVersion";
constexpr int kMaxCodeVersion = 2147483647;

// True when `signature` (64 bytes) signs `data` under the Ed25519 key `publicKeyPem`.
// False with `error` set otherwise (bad key, wrong key type, bad signature).
bool verifySignature(const std::string& publicKeyPem, const uint8_t* data, size_t size,
                     const uint8_t* signature, std::string& error);

// A file name a code package can be signed for: not empty, no "/" and no NUL byte.
bool codePackageNameIsValid(const std::string& fileName);

// Makes the signed code package `fileName` of version `codeVersion` from
// `content`, an unsigned asset package: its assets with "CodeVersion" set to
// the version (replacing one it may hold), signed with `privateKeyPem`.
// False with `error` set when the key, the name, the version or the content is unusable.
bool signCodePackage(const std::string& privateKeyPem, const std::string& fileName, int codeVersion,
                     const std::vector<uint8_t>& content, std::vector<uint8_t>& package,
                     std::string& error);

// True when `package` starts with a valid signature of its content for `fileName`.
bool verifyCodePackage(const std::string& publicKeyPem, const std::string& fileName,
                       const uint8_t* package, size_t size, std::string& error);

// Checks the signature first, then opens the content in memory (assets load
// from exactly the bytes that were checked) and reads its code version.
// Null with `error` set when the signature, the content or the version is bad.
// `label` names the package in log lines.
std::unique_ptr<AssetPackage> openCodePackage(const std::string& publicKeyPem,
                                              const std::string& fileName,
                                              std::vector<uint8_t> package,
                                              const std::string& label, int& codeVersion,
                                              std::string& error);

// The code version an opened package holds; -1 when it holds none or a malformed one.
int codeVersionOf(AssetPackage& package);

}  // namespace engine
