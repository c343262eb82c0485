#include "content.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "engine/asset_package.h"
#include "engine/signature.h"
#include "hotfix/AOTGenericReferences.h"
#include "packs/FirstZipFormat.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace publish {

namespace {

constexpr const char* kMetadataFile = "aots$bytes.ab";
constexpr const char* kMetadataList = "metadata.json";

bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The resource files of one build folder, names checked by the launcher's own rule.
bool listResources(const std::string& folder, VersionContent& content,
                   std::vector<std::string>& errors) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return true;  // a version without resources
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    errors.push_back(folder + ": not a folder");
    return false;
  }
  bool ok = true;
  const fs::path root(folder);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_directory(st)) continue;
    const std::string name = fs::relative(it->path(), root, ec).generic_string();
    if (!fs::is_regular_file(st)) {
      // A link could pull a file from anywhere into the release; packs hold plain files.
      errors.push_back(it->path().string() + ": not a plain file (links are not published)");
      ok = false;
      continue;
    }
    if (!FirstZipNameIsSafe(name)) {
      errors.push_back(it->path().string() + ": \"" + name +
                       "\" cannot be released by the launcher as a record name");
      ok = false;
      continue;
    }
    ContentFile f;
    f.name = name;
    f.path = it->path().string();
    f.size = int64_t(it->file_size(ec));
    f.mtime = fileMtime(f.path);
    content.files[name] = f;
  }
  if (ec) {
    errors.push_back(folder + ": cannot be listed: " + ec.message());
    return false;
  }
  return ok;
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
  if (*kind.asset) {
    writer.add(kind.asset, bytes, engine::AssetKind::Text);
  } else {
    // The metadata list: each name of the launcher's list and the binding set it stands for.
    json list;
    try {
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
    for (std::string_view name : AOTGenericReferences::PatchedAOTAssemblyList) {
      const std::string key(name);
      if (!list.contains(key) || !list[key].is_string()) {
        errors.push_back(source + ": no binding set for \"" + key +
                         "\" (phones would log \"load aot ab error:" + key + "\")");
        ok = false;
        continue;
      }
      writer.addText(key, "{\"bindings\": " + json(list[key].get<std::string>()).dump() + "}");
    }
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

void PublishCache::load(const std::string& path) {
  inputs_.clear();
  outputs_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  try {
    // A cache that cannot be read is only a slower build, never a wrong one.
    json doc = json::parse(in);
    for (auto& [p, v] : doc.at("inputs").items())
      inputs_[p] =
          Input{v.at(0).get<int64_t>(), v.at(1).get<int64_t>(), v.at(2).get<std::string>()};
    for (auto& [p, v] : doc.at("outputs").items())
      outputs_[p] = Output{v.at("digest").get<std::string>(), v.at("size").get<int64_t>(),
                           v.at("mtime").get<int64_t>()};
  } catch (const std::exception&) {
    inputs_.clear();
    outputs_.clear();
  }
}

bool PublishCache::save(const std::string& path) const {
  json doc = {{"inputs", json::object()}, {"outputs", json::object()}};
  for (const auto& [p, v] : inputs_) doc["inputs"][p] = {v.size, v.mtime, v.hash};
  for (const auto& [p, v] : outputs_)
    doc["outputs"][p] = {{"digest", v.digest}, {"size", v.size}, {"mtime", v.mtime}};
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.dump();
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

std::string PublishCache::inputHash(const std::string& path, int64_t size, int64_t mtime) const {
  auto it = inputs_.find(path);
  if (it == inputs_.end() || it->second.size != size || it->second.mtime != mtime) return "";
  return it->second.hash;
}

void PublishCache::setInputHash(const std::string& path, int64_t size, int64_t mtime,
                                const std::string& hash) {
  inputs_[path] = Input{size, mtime, hash};
}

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
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(in.gcount()));
  }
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

int64_t fileMtime(const std::string& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return 0;
  return int64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

bool signPackage(const std::string& privateKeyPem, const std::string& fileName, int codeVersion,
                 const std::vector<uint8_t>& content, std::vector<uint8_t>& signedBytes,
                 std::string& error) {
  return engine::signCodePackage(privateKeyPem, fileName, codeVersion, content, signedBytes, error);
}

bool publicKeyOf(const std::string& privateKeyPem, std::string& publicPem, std::string& error) {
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
  long n = BIO_get_mem_data(out.get(), &data);
  publicPem.assign(data, size_t(n));
  return true;
}

bool collectContent(const Release& release, const std::string& privateKeyPem, PublishCache& cache,
                    std::vector<VersionContent>& out, std::vector<std::string>& errors) {
  out.clear();
  bool ok = true;
  // Each code package keeps the version in which its content last changed, so an
  // unchanged module is the same file in every version and is never downloaded again.
  std::map<std::string, std::pair<std::vector<uint8_t>, int>> lastCode;
  for (const ContentVersion& version : release.versions) {
    VersionContent content;
    content.number = version.number;
    ok &= listResources(version.folder + "/res", content, errors);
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
      if (f.sha256.empty()) todo.push_back(&f);
    }
  std::atomic<size_t> next{0};
  std::mutex mutex;
  auto work = [&] {
    for (size_t i; (i = next++) < todo.size();) {
      std::string hash, error;
      if (!sha256File(todo[i]->path, hash, error)) {
        std::lock_guard lock(mutex);
        errors.push_back(error);
        continue;
      }
      todo[i]->sha256 = hash;
    }
  };
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads && t < todo.size(); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  for (ContentFile* f : todo)
    if (f->sha256.empty()) return false;
  for (ContentFile* f : todo) cache.setInputHash(f->path, f->size, f->mtime, f->sha256);
  return true;
}

}  // namespace publish
