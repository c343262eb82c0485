// publish build: the CDN tree and the packaged folder of a release.
//
// Both are written into temporary folders beside their targets and swapped
// into place only when complete, so an interrupted build leaves the previous
// tree as it was. Packs whose records are unchanged since the last build are
// taken over from it (hard links), which the cache beside the tree makes
// possible without reading them again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "content.h"
#include "engine/script/signature.h"
#include "hotfix/HotfixMgr.h"
#include "packaged_files.h"
#include "packs.h"
#include "release.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace publish {

namespace {

int failWith(int code, const std::string& message) {
  std::cerr << "publish: " << message << "\n";
  return code;
}

bool writeText(const fs::path& path, const std::string& text, std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    error = path.string() + ": cannot be written";
    return false;
  }
  return true;
}

// Puts `temp` where `target` is. An existing target is exchanged in one step and then
// removed, so there is never a moment without a complete tree.
bool swapIntoPlace(const fs::path& temp, const fs::path& target, std::string& error) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      error = "cannot put " + target.string() + " in place: " + std::strerror(errno);
      return false;
    }
    fs::remove_all(temp, ec);  // now the previous tree
    return true;
  }
  fs::rename(temp, target, ec);
  if (ec) error = "cannot put " + target.string() + " in place: " + ec.message();
  return !ec;
}

// Empty when `dir` may be replaced: it does not exist, is empty, or holds `mark`, a file
// that a build writes there.
std::string notOurs(const fs::path& dir, const char* mark) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) return "";
  if (!fs::is_directory(fs::symlink_status(dir, ec)))
    return dir.string() + " exists and is not a folder";
  if (fs::is_empty(dir, ec) || fs::exists(dir / mark, ec)) return "";
  return dir.string() + " holds files but no " + mark +
         ", so it is not a folder a build wrote; it would be replaced as a whole, so "
         "empty it or choose another";
}

struct PackJob {
  std::string relative;  // of the pack in the CDN tree
  std::string recordRelative;
  int version = 0;
  std::vector<const ContentFile*> files;
  std::string label;
};

class Builder {
 public:
  Builder(const Release& release, const BuildOptions& options)
      : release_(release), options_(options) {}

  int run() {
    std::string pem;
    if (!readTextFile(options_.key, pem)) return failWith(2, "cannot read the key " + options_.key);
    std::string publicPem, error;
    if (!publicKeyOf(pem, publicPem, error)) return failWith(2, options_.key + ": " + error);

    cache_.load(cachePathFor(options_.out));
    std::vector<std::string> errors;
    toolprogress::ProgressLine reading("publish build: reading", options_.quiet);
    if (!collectContent(release_, pem, cache_, versions_, errors, &reading)) {
      for (const auto& e : errors) std::cerr << "publish: " << e << "\n";
      return 1;
    }
    // The private key must never travel: refuse a build folder that holds it.
    const fs::path keyPath = fs::weakly_canonical(options_.key);
    for (size_t i = 0; i < versions_.size(); ++i) {
      const fs::path res = fs::weakly_canonical(release_.versions[i].folder + "/res");
      const std::string rel = keyPath.lexically_relative(res).generic_string();
      if (!rel.empty() && rel.rfind("..", 0) != 0 && versions_[i].files.count(rel))
        return failWith(1, (res / rel).string() + " is the signing key; it may not be published");
    }

    if (!checkDeletions()) return 1;
    if (!release_.packagedFiles.empty() &&
        !listPackagedFiles(release_.packagedFiles, packagedFiles_, errors)) {
      for (const auto& e : errors) std::cerr << "publish: " << e << "\n";
      return 1;
    }

    const fs::path out = fs::absolute(options_.out).lexically_normal();
    const fs::path packaged = fs::absolute(options_.packaged).lexically_normal();
    if (out == packaged) return failWith(2, "--out and --packaged must be different folders");
    // A build replaces both folders as a whole, so it never takes over one it did not make.
    if (std::string why = notOurs(out, kManifestFile); !why.empty()) return failWith(2, why);
    if (std::string why = notOurs(packaged, "cdn_release.dis"); !why.empty())
      return failWith(2, why);
    const fs::path outTemp = out.string() + ".publish-tmp";
    const fs::path packagedTemp = packaged.string() + ".publish-tmp";
    std::error_code ec;
    fs::remove_all(outTemp, ec);
    fs::remove_all(packagedTemp, ec);
    fs::create_directories(outTemp, ec);
    fs::create_directories(packagedTemp, ec);
    if (ec) return failWith(2, "cannot create " + outTemp.string() + ": " + ec.message());

    bool ok = writeCdn(out, outTemp, error) && writePackaged(packagedTemp, publicPem, error) &&
              swapIntoPlace(outTemp, out, error) && swapIntoPlace(packagedTemp, packaged, error);
    if (!ok) {
      fs::remove_all(outTemp, ec);
      fs::remove_all(packagedTemp, ec);
      return failWith(2, error);
    }
    if (!cache_.save(cachePathFor(options_.out)))
      std::cerr << "publish: warning: cannot save " << cachePathFor(options_.out) << "\n";
    std::cout << "release " << release_.newestVersion() << ": " << written_ << " packs written, "
              << reused_ << " taken over unchanged; " << out.string() << " and "
              << packaged.string() << " are complete\n";
    return 0;
  }

 private:
  const VersionContent& newest() const { return versions_.back(); }
  const VersionContent& version(int number) const {
    for (const auto& v : versions_)
      if (v.number == number) return v;
    return versions_.front();
  }

  // A pack can add and replace files but never remove one: an install keeps every file
  // it ever received. A file that is gone from the newest version is refused unless the
  // description accepts that installs keep it.
  bool checkDeletions() {
    bool ok = true;
    std::set<std::string> reported;
    for (size_t i = 0; i + 1 < versions_.size(); ++i)
      for (const auto& [name, file] : versions_[i].files) {
        if (newest().files.count(name) || !reported.insert(name).second) continue;
        const std::string where = "\"" + name + "\" is in version " +
                                  std::to_string(versions_[i].number) + " but not in version " +
                                  std::to_string(newest().number);
        if (release_.keepDeleted.count(name)) {
          if (std::string clash = folderClash(name); !clash.empty()) {
            std::cerr << "publish: " << where << ": it cannot be kept, because \"" << clash
                      << "\" of version " << newest().number
                      << " needs its place (a file where a folder must be, or the reverse)\n";
            ok = false;
            continue;
          }
          std::cerr << "publish: warning: " << where
                    << "; kept: installs from before keep their copy\n";
        } else {
          std::cerr << "publish: " << where
                    << ": a pack cannot delete a file; put it back or list it in "
                       "\"keep_deleted\"\n";
          ok = false;
        }
      }
    return ok;
  }

  // A name of the newest version that a kept file would block: one below it as if it were a
  // folder, or one above it that must be a file. Empty when there is none.
  std::string folderClash(const std::string& kept) const {
    for (const auto& [name, f] : newest().files)
      if (name.compare(0, kept.size() + 1, kept + "/") == 0 ||
          kept.compare(0, name.size() + 1, name + "/") == 0)
        return name;
    return "";
  }

  std::vector<PackJob> packJobs() const {
    std::vector<PackJob> jobs;
    const VersionContent& base = versions_.front();
    PackJob first;
    first.relative = basePackRoot() + "/firstzip" + std::to_string(base.number) + ".zab";
    first.recordRelative = basePackRoot() + "/firstzipversion.dis";
    first.version = base.number;
    first.label = "base pack";
    for (const auto& [name, f] : base.files) first.files.push_back(&f);
    jobs.push_back(first);
    for (int b : release_.bases) {
      const VersionContent& from = version(b);
      PackJob job;
      const std::string root = incrementalPackRoot(b);
      job.relative = root + "/zip" + std::to_string(newest().number) + ".zab";
      job.recordRelative = root + "/zipversion.dis";
      job.version = newest().number;
      job.label = "for installs at " + std::to_string(b);
      // Cumulative: everything added or changed since that base.
      if (from.number != newest().number)
        for (const auto& [name, f] : newest().files) {
          auto old = from.files.find(name);
          if (old == from.files.end() || old->second.sha256 != f.sha256) job.files.push_back(&f);
        }
      jobs.push_back(job);
    }
    return jobs;
  }

  bool writeCdn(const fs::path& out, const fs::path& temp, std::string& error) {
    json manifest = {{"release", newest().number}, {"packs", json::object()}};
    toolprogress::ProgressLine writing("publish build: writing packs", options_.quiet);
    if (writing.shown()) {
      uint64_t files = 0, bytes = 0;
      for (const PackJob& job : packJobs())
        for (const ContentFile* f : job.files) files += 1, bytes += uint64_t(f->size);
      writing.setTotals(files, bytes);
    }
    for (const PackJob& job : packJobs()) {
      const fs::path target = temp / job.relative;
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      const std::string digest = packDigest(job.files);
      int64_t size = 0;
      for (const ContentFile* f : job.files) size += 12 + int64_t(f->name.size()) + f->size;
      const int32_t count = int32_t(job.files.size());
      const PublishCache::Output* before = cache_.output(job.relative);
      const fs::path previous = out / job.relative;
      bool taken = false;
      if (before && before->digest == digest && before->size == size &&
          fs::file_size(previous, ec) == uint64_t(size) && !ec &&
          fileMtime(previous.string()) == before->mtime) {
        fs::create_hard_link(previous, target, ec);
        taken = !ec;
      }
      if (!taken) {
        int64_t writtenSize = 0;
        int32_t writtenCount = 0;
        if (!writePack(target.string(), job.files, writtenSize, writtenCount, error, &writing))
          return false;
        ++written_;
      } else {
        ++reused_;
        for (const ContentFile* f : job.files) writing.add(1, uint64_t(f->size));
      }
      cache_.setOutput(job.relative, {digest, size, fileMtime(target.string())});
      if (!writeText(temp / job.recordRelative, versionRecordText(job.version, size, count), error))
        return false;
      json records = json::object();
      for (const ContentFile* f : job.files) records[f->name] = f->sha256;
      manifest["packs"][job.relative] = {{"version", job.version}, {"records", records}};
      writing.finish();  // the pack's line starts on a line of its own
      std::cout << job.relative << " (" << job.label << "): " << count << " records, " << size
                << " bytes" << (taken ? ", unchanged" : "") << "\n";
    }
    for (const std::string& app : release_.appVersions) {
      const fs::path dir = temp / app;
      if (!writeText(dir / "Config.json", configJsonText(release_), error) ||
          !writeText(dir / "Res.json", resJsonText(release_, release_.cdn), error) ||
          !writeText(dir / "ResWhiteList.json", resJsonText(release_, release_.whiteListCdn),
                     error) ||
          !writeText(dir / "Quality.json", qualityJsonText(release_), error))
        return false;
    }
    // What goes into the packaged folder, so that verify can tell a swapped code package.
    json packagedCode = json::object();
    for (const CodePackageKind& kind : codePackageKinds())
      packagedCode[kind.file] = version(release_.shippedVersion).files.at(kind.file).sha256;
    manifest["packaged"] = {{"version", release_.shippedVersion}, {"code", packagedCode}};
    return writeText(temp / kManifestFile, manifest.dump(1) + "\n", error);
  }

  bool writePackaged(const fs::path& temp, const std::string& publicPem, std::string& error) {
    if (!release_.packagedFiles.empty() &&
        !copyPackagedFiles(release_.packagedFiles, packagedFiles_, temp, error))
      return false;
    std::string roots;
    for (const auto& r : release_.releaseRoots) roots += (roots.empty() ? "" : "|") + r;
    const fs::path gameres = temp / "gameres";
    // The app ships without the base pack, and an install's first incremental pack is
    // chosen from the version the base pack holds.
    if (!writeText(temp / "cdn_release.dis", roots, error) ||
        !writeText(gameres / "firstzipversion.dis", versionRecordText(0, 0, 0), error) ||
        !writeText(gameres / "zipversion.dis", versionRecordText(release_.baseVersion(), 0, 0),
                   error) ||
        !writeText(temp / HotfixMgr::CodeSignPublicKeyFile, publicPem, error))
      return false;
    const VersionContent& shipped = version(release_.shippedVersion);
    for (const CodePackageKind& kind : codePackageKinds()) {
      const ContentFile& f = shipped.files.at(kind.file);
      if (!writeText(gameres / kind.file, std::string(f.bytes->begin(), f.bytes->end()), error))
        return false;
    }
    return true;
  }

  const Release& release_;
  const BuildOptions& options_;
  PublishCache cache_;
  std::vector<VersionContent> versions_;
  std::vector<PackagedEntry> packagedFiles_;
  int written_ = 0, reused_ = 0;
};

}  // namespace

std::string cachePathFor(const std::string& out) {
  fs::path p = fs::absolute(out).lexically_normal();
  if (p.has_filename() == false) p = p.parent_path();
  return p.string() + ".publish-cache";
}

int runBuild(const BuildOptions& options) {
  Release release;
  std::vector<std::string> errors, warnings;
  const bool loaded = loadRelease(options.description, release, errors, warnings);
  for (const auto& w : warnings) std::cerr << "publish: warning: " << w << "\n";
  for (const auto& e : errors) std::cerr << "publish: " << e << "\n";
  if (!loaded) return 2;
  return Builder(release, options).run();
}

}  // namespace publish
