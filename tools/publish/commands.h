#pragma once
// The sub-commands of the publishing tool. Each returns the exit code:
// 0 fine, 1 the release or the tree does not check out, 2 a bad command line
// or a file that cannot be read or written.
#include <string>

namespace publish {

struct BuildOptions {
  std::string description;
  std::string out;       // the CDN tree
  std::string packaged;  // the app's packaged folder
  std::string key;       // PEM private key that signs the code packages
  bool quiet = false;    // no progress line, even on a terminal
};
int runBuild(const BuildOptions& options);

struct VerifyOptions {
  std::string cdn;
  std::string packaged;   // optional
  std::string publicKey;  // optional; else the packaged folder's
  // The tree was built before builds wrote a manifest: a missing one is a warning only.
  bool predatesManifests = false;
};
int runVerify(const VerifyOptions& options);

struct PlanOptions {
  std::string cdn;
  int from = 0;            // installed content version; 0 is a fresh install
  std::string appVersion;  // default: the only one in the tree
  std::string platform = "androidres";
};
int runPlan(const PlanOptions& options);

int runInit(const std::string& dir);

// Name of the file beside the CDN tree that caches hashes between builds.
std::string cachePathFor(const std::string& out);
// The manifest in the CDN tree: the content hash of every record of every pack.
constexpr const char* kManifestFile = "publish-manifest.json";

}  // namespace publish
