/*
 * Reads and writes packages made of a 16-byte header, an index and the asset data, with numbers
 * stored low byte first. open() and openBytes() differ only in the source; both pass through
 * readIndex(), which checks every entry before the package is handed out, and readAt() hides
 * whether the bytes come from file_ or memory_. Loads look a name up in entries_ and read its
 * range on demand. AssetPackageWriter::build() produces the same layout, so a change to one side
 * needs the same change to the other.
 */
#include "engine/io/asset_package.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/core/log.h"
#include "engine/core/text.h"

namespace engine {

namespace {

constexpr char kMagic[4] = {'K', 'A', 'P', 'K'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxAssets = 1u << 20;

void putU16(std::vector<uint8_t>& out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Starts at the last byte, the highest: the bytes 0x34, 0x12 give 0x1234.
uint64_t getLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool AssetPackage::readAt(uint64_t offset, void* buf, size_t n) {
  // An empty asset reads nothing; its buffer may be null, which memcpy and read must not see.
  if (n == 0) return offset <= sourceSize();
  if (memory_) {
    // Written as a subtraction because offset + n could wrap around; the first test keeps the
    // subtraction from going below zero.
    if (offset > memory_->size() || n > memory_->size() - offset) return false;
    if (n > 0) std::memcpy(buf, memory_->data() + offset, n);  // an empty asset has no buffer
    return true;
  }
  size_t got = 0;
  // A short read counts as ok in File::read, so got == n is what turns the end of the file into a
  // failure.
  return file_.seek(static_cast<int64_t>(offset)).ok() && file_.read(buf, n, got).ok() && got == n;
}

uint64_t AssetPackage::sourceSize() {
  return memory_ ? memory_->size() : static_cast<uint64_t>(file_.length());
}

std::unique_ptr<AssetPackage> AssetPackage::open(const std::string& path, uint64_t contentOffset) {
  std::unique_ptr<AssetPackage> pkg(new AssetPackage());
  if (auto s = pkg->file_.open(path, FileMode::Read); !s) {
    Log::error("asset package " + path + ": " + s.message);
    return nullptr;
  }
  return readIndex(std::move(pkg), path, contentOffset);
}

std::unique_ptr<AssetPackage> AssetPackage::openBytes(std::vector<uint8_t> bytes,
                                                      uint64_t contentOffset,
                                                      const std::string& label) {
  std::unique_ptr<AssetPackage> pkg(new AssetPackage());
  pkg->memory_ = std::make_unique<std::vector<uint8_t>>(std::move(bytes));
  return readIndex(std::move(pkg), label, contentOffset);
}

std::unique_ptr<AssetPackage> AssetPackage::readIndex(std::unique_ptr<AssetPackage> pkg,
                                                      const std::string& path,
                                                      uint64_t contentOffset) {
  // Returning nullptr from here also destroys pkg, which closes its file or frees its bytes.
  auto fail = [&](const std::string& why) {
    Log::error("asset package " + path + ": " + why);
    return nullptr;
  };
  const uint64_t fileSize = pkg->sourceSize();
  uint8_t head[16];
  if (contentOffset > fileSize || !pkg->readAt(contentOffset, head, sizeof head))
    return fail("too short");
  if (std::memcmp(head, kMagic, 4) != 0) return fail("not an asset package");
  if (getLE(head + 4, 4) != kVersion) return fail("unsupported version");
  // Bytes 12 to 15 of the header are not looked at; the writer puts zero there.
  uint32_t count = static_cast<uint32_t>(getLE(head + 8, 4));
  if (count > kMaxAssets) return fail("bad index");
  const uint64_t contentSize = fileSize - contentOffset;
  uint64_t pos = contentOffset + sizeof head;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t lenBytes[2];
    if (!pkg->readAt(pos, lenBytes, 2)) return fail("bad index");
    size_t nameLen = static_cast<size_t>(getLE(lenBytes, 2));
    // After the name come 1 byte of kind, 8 of offset and 8 of size, hence 17. With a 5-byte name
    // the whole record is 2 + 5 + 17 = 24 bytes, so the next one starts 24 further on.
    std::vector<uint8_t> rec(nameLen + 17);
    if (!pkg->readAt(pos + 2, rec.data(), rec.size())) return fail("bad index");
    Entry e;
    e.name.assign(rec.begin(), rec.begin() + static_cast<long>(nameLen));
    uint8_t kind = rec[nameLen];
    e.kind = kind == 0 ? AssetKind::Text : AssetKind::Binary;
    e.offset = getLE(rec.data() + nameLen + 1, 8);
    e.size = getLE(rec.data() + nameLen + 9, 8);
    // The offset is tested first so that contentSize - e.offset cannot wrap. With 100 bytes of
    // content, offset 90 and size 20 is refused because 20 > 10. A kind above 1 was taken as
    // Binary above and is refused here.
    if (kind > 1 || e.offset > contentSize || e.size > contentSize - e.offset)
      return fail("bad index entry " + e.name);
    pkg->entries_.push_back(std::move(e));
    pos += 2 + rec.size();
  }
  pkg->path_ = path;
  pkg->contentOffset_ = contentOffset;
  return pkg;
}

const AssetPackage::Entry* AssetPackage::find(const std::string& name) const {
  // The exact pass covers all entries before case is ignored, so "Logo" and "logo" in one package
  // can both be reached. Among equal matches the first in file order wins.
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  for (const auto& e : entries_)
    if (equalsNoCase(e.name, name)) return &e;
  return nullptr;
}

std::optional<AssetKind> AssetPackage::kind(const std::string& name) const {
  if (const Entry* e = find(name)) return e->kind;
  return std::nullopt;
}

std::vector<std::string> AssetPackage::names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

std::optional<std::vector<uint8_t>> AssetPackage::loadBytes(const std::string& name) {
  const Entry* e = find(name);
  // The index stays in memory after unload(), so find() still succeeds then and loaded() has to be
  // asked as well.
  if (!e || !loaded()) return std::nullopt;
  // readIndex() held the size to the content's length, so a damaged index cannot ask for more
  // memory than the package is long.
  std::vector<uint8_t> bytes(static_cast<size_t>(e->size));
  if (!readAt(contentOffset_ + e->offset, bytes.data(), bytes.size())) {
    Log::error("asset package " + path_ + ": cannot read " + e->name);
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> AssetPackage::loadText(const std::string& name) {
  auto bytes = loadBytes(name);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void AssetPackage::unload() {
  file_.close();
  memory_.reset();
}

// --- writer -----------------------------------------------------------------

void AssetPackageWriter::add(const std::string& name, const std::vector<uint8_t>& bytes,
                             AssetKind kind) {
  // The index stores the name's length in 16 bits; a longer one would be cut and shift every
  // record after it.
  if (name.size() > 0xFFFF) {
    Log::error("asset package: name longer than 65535 bytes left out");
    return;
  }
  // A replaced asset keeps its place in the order. Names are compared with case here, so two that
  // differ only in case are both kept.
  for (auto& a : assets_)
    if (a.name == name) {
      a.kind = kind;
      a.bytes = bytes;
      return;
    }
  assets_.push_back({name, kind, bytes});
}

void AssetPackageWriter::addText(const std::string& name, const std::string& text) {
  add(name, std::vector<uint8_t>(text.begin(), text.end()), AssetKind::Text);
}

std::vector<uint8_t> AssetPackageWriter::build() const {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  putU32(out, kVersion);
  putU32(out, static_cast<uint32_t>(assets_.size()));
  // Fills the header up to the 16 bytes that readIndex() takes.
  putU32(out, 0);
  uint64_t indexSize = 0;
  for (const auto& a : assets_) indexSize += 2 + a.name.size() + 17;
  // Data starts behind the header and the full index, so the index size must be known before the
  // first record is written. One asset "abc" gives 2 + 3 + 17 = 22, and its data starts at 16 + 22
  // = 38.
  uint64_t offset = out.size() + indexSize;
  for (const auto& a : assets_) {
    putU16(out, static_cast<uint16_t>(a.name.size()));
    out.insert(out.end(), a.name.begin(), a.name.end());
    // The enum's values are part of the file format: renumbering AssetKind would make existing
    // packages read wrongly.
    out.push_back(static_cast<uint8_t>(a.kind));
    putU64(out, offset);
    putU64(out, a.bytes.size());
    offset += a.bytes.size();
  }
  // Must go through assets_ in the same order as the index loop, since the offsets were added up
  // in that order.
  for (const auto& a : assets_) out.insert(out.end(), a.bytes.begin(), a.bytes.end());
  return out;
}

FileStatus AssetPackageWriter::write(const std::string& path, uint64_t contentOffset,
                                     const std::vector<uint8_t>& prefix) const {
  std::vector<uint8_t> bytes(prefix.begin(), prefix.begin() + static_cast<long>(std::min<uint64_t>(
                                                                  prefix.size(), contentOffset)));
  // With contentOffset 64, a prefix of 10 bytes gets 54 zeros and one of 100 bytes was already cut
  // to 64 above.
  bytes.resize(static_cast<size_t>(contentOffset), 0);
  std::vector<uint8_t> content = build();
  // Offsets in the index count from the content's start, so the same content fits behind any
  // prefix, provided the reader is given the same contentOffset.
  bytes.insert(bytes.end(), content.begin(), content.end());
  return Files::writeAll(path, bytes.data(), bytes.size());
}

}  // namespace engine
