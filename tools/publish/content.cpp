/*
 * Turns a release description into the file list of each content version, with a SHA-256 for each
 * file. collectContent drives the rest: it lists the res folders side by side, then packs and
 * signs the code packages one version after another, and last hashes the files the cache has no
 * match for. Signing must follow release order, since a package keeps the version number of the
 * last one with equal content. Problems are gathered as text, so one run can report many.
 * PublishCache has no lock and is used from the calling thread only.
 */
#include "content.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "engine/io/asset_package.h"
#include "engine/script/signature.h"
#include "hotfix/AOTGenericReferences.h"
#include "packs/PackRecords.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace publish {

namespace {

constexpr const char* kMetadataFile = "aots$bytes.ab";
constexpr const char* kMetadataList = "metadata.json";
constexpr const char* kCacheHeader = "publish cache 1";

bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// closedir must not get a null pointer; unique_ptr skips its deleter for one, so a failed opendir
// needs no special care.
struct DirFree {
  void operator()(DIR* d) const { closedir(d); }
};

// Walks `dir` (relative name `prefix`), statting each entry relative to its folder,
// which is much cheaper than resolving every full path again.
bool walkFolder(const std::string& dir, const std::string& prefix, VersionContent& content,
                std::vector<std::string>& errors) {
  std::unique_ptr<DIR, DirFree> d(::opendir(dir.c_str()));
  if (!d) {
    errors.push_back(dir + ": cannot be listed: " + std::strerror(errno));
    return false;
  }
  // An entry with a problem clears this and the walk goes on, so that one run reports all bad
  // entries of the folder.
  bool ok = true;
  while (dirent* e = ::readdir(d.get())) {
    const std::string entry = e->d_name;
    // Without this the walk would recurse into the folder itself and climb out to its parent.
    if (entry == "." || entry == "..") continue;
    const std::string path = dir + "/" + entry, name = prefix + entry;
    // Links are not followed: one could pull a file from anywhere into the release.
    struct stat st;
    if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      errors.push_back(path + ": cannot be read");
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      // &= evaluates its right side even when `ok` is already false, so subfolders are still
      // walked after an error; && would skip them.
      ok &= walkFolder(path, name + "/", content, errors);
    } else if (!S_ISREG(st.st_mode)) {
      errors.push_back(path + ": not a plain file (links are not published)");
      ok = false;
    } else if (!PackNameIsSafe(name)) {
      errors.push_back(path + ": \"" + name +
                       "\" cannot be released by the launcher as a record name");
      ok = false;
    } else {
      ContentFile f;
      f.name = name;
      f.path = path;
      f.size = int64_t(st.st_size);
      // Seconds and nanoseconds as one number: 2 s and 5 ns give 2000000005. The cache compares it
      // for equality, so another unit here would make its stored entries miss.
      f.mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      content.files.emplace(name, std::move(f));
    }
  }
  return ok;
}

// The resource files of one build folder, names checked by the launcher's own rule.
bool listResources(const std::string& folder, VersionContent& content,
                   std::vector<std::string>& errors) {
  // lstat, not stat: a res folder that is itself a link is refused below, like the links inside
  // it.
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return true;  // a version without resources
  if (!S_ISDIR(st.st_mode)) {
    errors.push_back(folder + ": not a folder");
    return false;
  }
  return walkFolder(folder, "", content, errors);
}

// The unsigned asset package of one code package kind from a build folder's "code/".
bool unsignedPackage(const CodePackageKind& kind, const std::string& codeFolder,
                     std::vector<uint8_t>& out, std::vector<std::string>& errors) {
  engine::AssetPackageWriter writer;
  const std::string source = codeFolder + "/" + kind.source;
  std::vector<uint8_t> bytes;
  if (!readBytes(source, bytes)) {
    errors.push_back(source + ": cannot be read");
    return false;
  }
  // A non-empty asset name means a code module, packed as a single text asset; an empty one
  // selects the metadata package.
  if (*kind.asset) {
    writer.add(kind.asset, bytes, engine::AssetKind::Text);
  } else {
    // The metadata list: each name of the launcher's list and the binding set it stands for.
    json list;
    try {
      // The flags turn exceptions on, so that the parser's message can be reported, and let the
      // file contain comments.
      list = json::parse(bytes.begin(), bytes.end(), nullptr, true, true);
    } catch (const std::exception& e) {
      errors.push_back(source + ": not JSON: " + e.what());
      return false;
    }
    if (!list.is_object()) {
      errors.push_back(source + ": must map each metadata name to its binding set");
      return false;
    }
    bool ok = true;
    // The launcher's list decides which names are required and the order they are added in. A
    // missing name does not end the loop, so all of them are reported together.
    for (std::string_view name : AOTGenericReferences::PatchedAOTAssemblyList) {
      const std::string key(name);
      if (!list.contains(key) || !list[key].is_string()) {
        errors.push_back(source + ": no binding set for \"" + key +
                         "\" (phones would log \"load aot ab error:" + key + "\")");
        ok = false;
        continue;
      }
      // dump quotes and escapes the value, so quotes or backslashes in it still give valid JSON:
      // core becomes {"bindings": "core"}.
      writer.addText(key, "{\"bindings\": " + json(list[key].get<std::string>()).dump() + "}");
    }
    // The reverse check. A misspelt key is therefore reported twice: the right name as missing
    // above, the wrong one as unknown here.
    for (auto it = list.begin(); it != list.end(); ++it)
      if (std::find(AOTGenericReferences::PatchedAOTAssemblyList.begin(),
                    AOTGenericReferences::PatchedAOTAssemblyList.end(),
                    it.key()) == AOTGenericReferences::PatchedAOTAssemblyList.end()) {
        errors.push_back(source + ": \"" + it.key() + "\" is not a name the launcher loads");
        ok = false;
      }
    if (!ok) return false;
  }
  out = writer.build();
  return true;
}

}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// In collectContent `file` serves as record name, as signing name and as the key under which the
// last content is remembered.
const std::vector<CodePackageKind>& codePackageKinds() {
  static const std::vector<CodePackageKind> kinds = {
      {"hotfix$gameprotocols$bytes.ab", "GameProtocols", "GameProtocols.lua"},
      {"hotfix$gameutils$bytes.ab", "GameUtils", "GameUtils.lua"},
      {"hotfix$gametable$bytes.ab", "GameTable", "GameTable.lua"},
      {"hotfix$datamodels$bytes.ab", "DataModels", "DataModels.lua"},
      {"hotfix$gamelogic$bytes.ab", "GameLogic", "GameLogic.lua"},
      {kMetadataFile, "", kMetadataList},
  };
  return kinds;
}

// The cache is plain text, one entry a line, which reads and writes far faster than
// JSON for tens of thousands of files:
//   "i" size mtime sha256 path      an input file's hash
//   "o" size mtime digest path      a pack written by the last build
void PublishCache::load(const std::string& path) {
  // Cleared first, so a missing file or another header leaves an empty cache and not the entries
  // of an earlier load.
  inputs_.clear();
  outputs_.clear();
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kCacheHeader) return;  // none, or another format
  while (std::getline(in, line)) {
    // A line that cannot be read is skipped: a poorer cache is only a slower build.
    char kind = 0;
    long long size = 0, mtime = 0;
    int used = 0;
    char hash[129] = {0};
    // sscanf does not count %n, which stays 0 when matching stops before it. For "i 12 5000 ab12
    // /r/a b.txt" `used` becomes 15 and the path is the rest of the line from there, inner spaces
    // included. The width 128 leaves the last byte of `hash` for the terminator. A line without a
    // path is skipped.
    if (std::sscanf(line.c_str(), "%c %lld %lld %128s %n", &kind, &size, &mtime, hash, &used) < 4 ||
        used <= 0 || size_t(used) >= line.size())
      continue;
    std::string file = line.substr(size_t(used));
    if (kind == 'i')
      inputs_[file] = Input{size, mtime, hash};
    else if (kind == 'o')
      outputs_[file] = Output{hash, size, mtime};
  }
}

// Writes a temporary file beside the target and renames it over the old one, so a failed write
// leaves the previous cache in place. The inner block closes the stream before the rename.
bool PublishCache::save(const std::string& path) const {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << kCacheHeader << "\n";
    for (const auto& [p, v] : inputs_)
      out << "i " << v.size << " " << v.mtime << " " << v.hash << " " << p << "\n";
    for (const auto& [p, v] : outputs_)
      out << "o " << v.size << " " << v.mtime << " " << v.digest << " " << p << "\n";
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

// Size and time must both match the stored entry, so a file of the same size with a newer time is
// hashed again. The empty string is the sign of a miss that collectContent tests for.
std::string PublishCache::inputHash(const std::string& path, int64_t size, int64_t mtime) const {
  auto it = inputs_.find(path);
  if (it == inputs_.end() || it->second.size != size || it->second.mtime != mtime) return "";
  return it->second.hash;
}

void PublishCache::setInputHash(const std::string& path, int64_t size, int64_t mtime,
                                const std::string& hash) {
  inputs_[path] = Input{size, mtime, hash};
}

// Null for an unknown pack. The pointer goes into the map, so it must not be used after
// clearOutputs or load.
const PublishCache::Output* PublishCache::output(const std::string& relative) const {
  auto it = outputs_.find(relative);
  return it == outputs_.end() ? nullptr : &it->second;
}

void PublishCache::setOutput(const std::string& relative, Output output) {
  outputs_[relative] = std::move(output);
}

std::string hexDigest(const unsigned char* digest, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    // High half first, two characters for each byte: 0xAF gives "af" and 0x05 gives "05".
    s += digits[digest[i] >> 4];
    s += digits[digest[i] & 15];
  }
  return s;
}

std::string sha256Hex(const uint8_t* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data, size, digest, &n, EVP_sha256(), nullptr);
  return hexDigest(digest, n);
}

bool sha256File(const std::string& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  // Reads 1 MiB at a time, so memory use does not grow with the file. A short last read fails the
  // stream but still delivers bytes, hence the gcount test: 2.5 MiB arrive as 1, 1 and 0.5.
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(in.gcount()));
  }
  // Reaching the end sets only eof and fail. bad means a real read error, and then the hash would
  // cover just part of the file.
  if (in.bad()) {
    error = path + ": read failed";
    return false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &n);
  out = hexDigest(digest, n);
  return true;
}

// Gives 0 when the path cannot be examined. For a link it is the link's own time, not its
// target's.
int64_t fileMtime(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool signPackage(const std::string& privateKeyPem, const std::string& fileName, int codeVersion,
                 const std::vector<uint8_t>& content, std::vector<uint8_t>& signedBytes,
                 std::string& error) {
  return engine::signCodePackage(privateKeyPem, fileName, codeVersion, content, signedBytes, error);
}

bool publicKeyOf(const std::string& privateKeyPem, std::string& publicPem, std::string& error) {
  // The memory BIO reads the string in place, so privateKeyPem must outlive it. If it cannot be
  // made, the key is null as well and the same error is returned.
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(privateKeyPem.data(), int(privateKeyPem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  if (!key) {
    error = "not a PEM private key";
    return false;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out || PEM_write_bio_PUBKEY(out.get(), key.get()) != 1) {
    error = "cannot write the public key";
    return false;
  }
  char* data = nullptr;
  // The data belongs to the BIO and has no terminating zero, so it is copied by length before
  // `out` is freed.
  long n = BIO_get_mem_data(out.get(), &data);
  publicPem.assign(data, size_t(n));
  return true;
}

// When this returns false, `out` may hold partial content. The cache takes in new hashes only
// after every file was hashed.
bool collectContent(const Release& release, const std::string& privateKeyPem, PublishCache& cache,
                    std::vector<VersionContent>& out, std::vector<std::string>& errors,
                    toolprogress::ProgressLine* progress) {
  out.clear();
  bool ok = true;
  // Each code package keeps the version in which its content last changed, so an
  // unchanged module is the same file in every version and is never downloaded again.
  std::map<std::string, std::pair<std::vector<uint8_t>, int>> lastCode;
  // The folders are listed side by side: a large release spends most of a re-publish
  // looking at its files.
  std::vector<VersionContent> listed(release.versions.size());
  std::vector<std::vector<std::string>> listErrors(release.versions.size());
  // Each thread writes only at its own index, so no lock is needed. This holds for char but not
  // for vector<bool>, whose neighbouring elements share bytes.
  std::vector<char> listedOk(release.versions.size(), 1);
  {
    std::vector<std::thread> listers;
    for (size_t i = 0; i < release.versions.size(); ++i)
      listers.emplace_back([&, i] {
        listedOk[i] = listResources(release.versions[i].folder + "/res", listed[i], listErrors[i]);
      });
    for (auto& t : listers) t.join();
  }
  for (size_t i = 0; i < release.versions.size(); ++i) {
    const ContentVersion& version = release.versions[i];
    VersionContent content = std::move(listed[i]);
    content.number = version.number;
    ok &= bool(listedOk[i]);
    // Merged in release order, so these messages do not depend on which thread ended first.
    errors.insert(errors.end(), listErrors[i].begin(), listErrors[i].end());
    for (const CodePackageKind& kind : codePackageKinds()) {
      if (content.files.count(kind.file)) {
        errors.push_back(version.folder + "/res/" + kind.file +
                         ": a resource may not take a code package's name");
        ok = false;
      }
      std::vector<uint8_t> unsignedBytes;
      if (!unsignedPackage(kind, version.folder + "/code", unsignedBytes, errors)) {
        ok = false;
        continue;
      }
      auto& [lastBytes, lastVersion] = lastCode[kind.file];
      // Version 0 marks a fresh map entry. With content A, A, B in versions 1, 2, 3 the package is
      // signed for 1, 1 and 3. The unsigned bytes are compared because signing takes the version
      // number as input.
      if (lastBytes != unsignedBytes || lastVersion == 0) {
        lastBytes = unsignedBytes;
        lastVersion = version.number;
      }
      auto signedBytes = std::make_shared<std::vector<uint8_t>>();
      std::string error;
      if (!signPackage(privateKeyPem, kind.file, lastVersion, unsignedBytes, *signedBytes, error)) {
        errors.push_back(std::string("cannot sign ") + kind.file + ": " + error);
        ok = false;
        continue;
      }
      ContentFile f;
      f.name = kind.file;
      f.size = int64_t(signedBytes->size());
      // Hashed at once, as the bytes exist only in memory. The filled sha256 keeps this file out
      // of the hashing stage, which needs a path.
      f.sha256 = sha256Hex(signedBytes->data(), signedBytes->size());
      f.bytes = std::move(signedBytes);
      content.files[f.name] = std::move(f);
    }
    out.push_back(std::move(content));
  }
  if (!ok) return false;

  // Hash what the cache does not know, on a few threads.
  std::vector<ContentFile*> todo;
  for (auto& v : out)
    for (auto& [name, f] : v.files) {
      if (!f.sha256.empty()) continue;
      f.sha256 = cache.inputHash(f.path, f.size, f.mtime);
      // The pointers stay valid because neither `out` nor its maps gain or lose elements from here
      // on.
      if (f.sha256.empty()) todo.push_back(&f);
    }
  if (progress) {
    uint64_t bytes = 0;
    for (const ContentFile* f : todo) bytes += uint64_t(f->size);
    progress->setTotals(todo.size(), bytes);
  }
  std::atomic<size_t> next{0};
  std::mutex mutex;
  auto work = [&] {
    // Each thread takes the next free index, so a large file does not hold up the rest. No two
    // threads write the same sha256; only `errors` and `progress` need the lock.
    for (size_t i; (i = next++) < todo.size();) {
      std::string hash, error;
      // A failed file keeps its empty sha256, which the check after the join turns into a false
      // result.
      if (!sha256File(todo[i]->path, hash, error)) {
        std::lock_guard lock(mutex);
        errors.push_back(error);
        continue;
      }
      todo[i]->sha256 = hash;
      if (progress) {
        std::lock_guard lock(mutex);
        progress->add(1, uint64_t(todo[i]->size));
      }
    }
  };
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
  std::vector<std::thread> pool;
  // The calling thread works too, so counting starts at 1: with 8 threads and 3 files, two are
  // started.
  for (size_t t = 1; t < threads && t < todo.size(); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (progress) progress->finish();
  for (ContentFile* f : todo)
    if (f->sha256.empty()) return false;
  for (ContentFile* f : todo) cache.setInputHash(f->path, f->size, f->mtime, f->sha256);
  return true;
}

}  // namespace publish
