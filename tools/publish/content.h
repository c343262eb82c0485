#pragma once
// What each content version holds: its resource files and its six signed code
// packages, every file with the SHA-256 of its bytes. Hashes of files on disk
// are cached (by path, size and modification time) in a file beside the
// output, so a re-publish reads only what changed.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/progress_line.h"
#include "release.h"

namespace publish {

struct ContentFile {
  std::string name;  // the record name: relative to the local resource root
  std::string path;  // the file on disk; empty for a generated file
  std::shared_ptr<const std::vector<uint8_t>> bytes;  // a generated file's bytes
  int64_t size = 0;
  int64_t mtime = 0;   // of the file on disk, nanoseconds
  std::string sha256;  // hex
};

struct VersionContent {
  int number = 0;
  std::map<std::string, ContentFile> files;  // by name: byte-wise order
};

// Code package files, each with the module asset it holds (the metadata package last).
struct CodePackageKind {
  const char* file;
  const char* asset;   // empty for the metadata package
  const char* source;  // the file in the build folder's "code/"
};
const std::vector<CodePackageKind>& codePackageKinds();

// The cache file: input hashes, and the packs written by the last build with the
// digest of what they hold, so that an unchanged pack can be taken over.
class PublishCache {
 public:
  void load(const std::string& path);
  bool save(const std::string& path) const;

  // The cached hash of a file on disk, or empty.
  std::string inputHash(const std::string& path, int64_t size, int64_t mtime) const;
  void setInputHash(const std::string& path, int64_t size, int64_t mtime, const std::string& hash);

  struct Output {
    std::string digest;  // of the records the file holds
    int64_t size = 0;
    int64_t mtime = 0;
  };
  const Output* output(const std::string& relative) const;
  void setOutput(const std::string& relative, Output output);
  void clearOutputs() { outputs_.clear(); }

 private:
  struct Input {
    int64_t size = 0, mtime = 0;
    std::string hash;
  };
  std::map<std::string, Input> inputs_;
  std::map<std::string, Output> outputs_;
};

std::string sha256Hex(const uint8_t* data, size_t size);
std::string hexDigest(const unsigned char* digest, unsigned size);
// Hex SHA-256 of a file's bytes; false with `error` set when it cannot be read.
bool sha256File(const std::string& path, std::string& hex, std::string& error);
int64_t fileMtime(const std::string& path);

// Collects every version's files (resource files and signed code packages) and
// their hashes. `privateKeyPem` signs the code packages. False with `errors` set.
// Each file hashed counts on `progress` when one is given.
bool collectContent(const Release& release, const std::string& privateKeyPem, PublishCache& cache,
                    std::vector<VersionContent>& out, std::vector<std::string>& errors,
                    toolprogress::ProgressLine* progress = nullptr);

// The one place code packages are signed: the signed package `fileName` of code version
// `codeVersion` made from the unsigned asset package `content`.
bool signPackage(const std::string& privateKeyPem, const std::string& fileName, int codeVersion,
                 const std::vector<uint8_t>& content, std::vector<uint8_t>& signedBytes,
                 std::string& error);

// The PEM public key of a PEM private key.
bool publicKeyOf(const std::string& privateKeyPem, std::string& publicPem, std::string& error);

}  // namespace publish
