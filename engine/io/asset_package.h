#pragma once
// Asset packages: a file holding named text and binary assets (format in
// docs/asset-package.md).
//
//   auto pkg = engine::AssetPackage::open(path, 64);   // content starts at byte 64
//   if (!pkg) ...;                                     // missing or not a package (logged)
//   auto bytes = pkg->loadBytes("GameLogic");          // empty optional: no such asset
//   pkg->unload();
//
// The content may start at any byte offset of the file: what comes before it
// is not read. Asset names match exactly, or else ignoring ASCII case. Any
// asset can be loaded as text (its bytes as UTF-8) or as bytes; the kind is
// what the writer recorded. The index is read when the package is opened and
// checked against the file's size; asset data is read when loaded. After
// unload() (or once the package is destroyed) loads answer none.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/files.h"

namespace engine {

enum class AssetKind : uint8_t { Text = 0, Binary = 1 };

class AssetPackage {
 public:
  static std::unique_ptr<AssetPackage> open(const std::string& path, uint64_t contentOffset = 0);
  // The same over bytes already in memory (for example a file whose signature
  // was just checked: what loads is exactly what was checked). `label` names
  // the package in log lines and path().
  static std::unique_ptr<AssetPackage> openBytes(std::vector<uint8_t> bytes, uint64_t contentOffset,
                                                 const std::string& label);

  std::optional<std::vector<uint8_t>> loadBytes(const std::string& name);
  std::optional<std::string> loadText(const std::string& name);
  bool contains(const std::string& name) const { return find(name) != nullptr; }
  std::optional<AssetKind> kind(const std::string& name) const;
  std::vector<std::string> names() const;  // in file order
  void unload();
  bool loaded() const { return file_.isOpen() || memory_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  struct Entry {
    std::string name;
    AssetKind kind;
    uint64_t offset;  // from the content start
    uint64_t size;
  };
  const Entry* find(const std::string& name) const;
  // Reads exactly n bytes at `offset` of the file or the bytes; false on a short read or an error.
  bool readAt(uint64_t offset, void* buf, size_t n);
  uint64_t sourceSize();
  static std::unique_ptr<AssetPackage> readIndex(std::unique_ptr<AssetPackage> pkg, const std::string& path,
                                                 uint64_t contentOffset);

  std::string path_;
  uint64_t contentOffset_ = 0;
  File file_;
  std::unique_ptr<std::vector<uint8_t>> memory_;  // set instead of file_ for packages in memory
  std::vector<Entry> entries_;
};

// Builds packages; for the tools and tests.
class AssetPackageWriter {
 public:
  // A later asset with the same name replaces the earlier one. Names are at most 65535 bytes.
  void add(const std::string& name, const std::vector<uint8_t>& bytes,
           AssetKind kind = AssetKind::Binary);
  void addText(const std::string& name, const std::string& text);
  // The package content (what starts at the content offset).
  std::vector<uint8_t> build() const;
  // Writes `prefix` padded with zero bytes up to `contentOffset` (or cut to it), then the content.
  FileStatus write(const std::string& path, uint64_t contentOffset = 0,
                   const std::vector<uint8_t>& prefix = {}) const;

 private:
  struct Asset {
    std::string name;
    AssetKind kind;
    std::vector<uint8_t> bytes;
  };
  std::vector<Asset> assets_;
};

}  // namespace engine
