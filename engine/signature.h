#pragma once
// Ed25519 signatures of code packages.
//
// A signed code package is the 64-byte Ed25519 signature of everything after
// it, followed by that content. Public keys are PEM text ("-----BEGIN PUBLIC
// KEY-----", SubjectPublicKeyInfo), as the codesign tool writes them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

constexpr size_t kCodeSignatureSize = 64;

// True when `signature` (64 bytes) signs `data` under the Ed25519 key `publicKeyPem`.
// False with `error` set otherwise (bad key, wrong key type, bad signature).
bool verifySignature(const std::string& publicKeyPem, const uint8_t* data, size_t size,
                     const uint8_t* signature, std::string& error);

// True when `package` starts with a valid signature of the bytes after it.
bool verifyCodePackage(const std::string& publicKeyPem, const uint8_t* package, size_t size,
                       std::string& error);

}  // namespace engine
