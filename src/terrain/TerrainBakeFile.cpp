/*
 * Turns a terrain data set into bytes and back. Write emits a magic, a version and seven tagged,
 * length-prefixed sections through ByteWriter; Read hands a ByteReader to one function per
 * section, in the same order. That order matters because later sections hold indices into lists
 * read earlier, such as materials into textures and grass layers into meshes. The limits are
 * enforced on reading only, where a violation throws BadFile, which Read turns into an error text.
 * A change to the field order or widths has to be made in both halves.
 */
#include "terrain/TerrainBakeFile.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "terrain/TileSettings.h"

namespace {

using Data = TerrainBakeData;

// Section tags in file order.
constexpr const char* kSections[] = {"INFO", "SETT", "TEXS", "MATS", "MESH", "TILE", "GRAS"};

// Bits stored with a mesh that say which optional arrays follow its positions, in the order
// normals, UVs, lightmap UVs.
enum MeshAttribute : uint32_t { kNormals = 1, kUVs = 2, kUV2s = 4 };

// Appends values low byte first by shifting, so the bytes come out the same whatever the byte
// order of the machine.
class ByteWriter {
 public:
  std::vector<uint8_t> bytes;

  void u8(uint8_t v) { bytes.push_back(v); }
  // 0x1234 becomes the bytes 34 12.
  void u16(uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  // Copies the bit pattern, so the value is stored exactly instead of being converted to an
  // integer.
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  // A flag takes four bytes in the file, and the reader's flag() expects the same width.
  void flag(bool v) { u32(v ? 1 : 0); }
  template <size_t N>
  void floats(const std::array<float, N>& v) {
    for (float f : v) f32(f);
  }
  // The length prefix has 16 bits, and the reader accepts at most kMaxNameLength bytes.
  void str(const std::string& s) {
    u16(static_cast<uint16_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void count(size_t n) { u32(static_cast<uint32_t>(n)); }

  // Writes the tag and a zero placeholder for the length, which endSection overwrites. Only one
  // position is remembered, so sections cannot be nested.
  void beginSection(const char* tag) {
    bytes.insert(bytes.end(), tag, tag + 4);
    lengthAt_ = bytes.size();
    u32(0);
  }
  void endSection() {
    // The length covers the payload alone, without the tag or the length field. INFO starts at
    // byte 8, its length sits at 12 and its payload ends at 72, so 72 - 12 - 4 stores 56.
    uint32_t length = static_cast<uint32_t>(bytes.size() - lengthAt_ - 4);
    for (int i = 0; i < 4; ++i) bytes[lengthAt_ + i] = uint8_t(length >> (8 * i));
  }

 private:
  size_t lengthAt_ = 0;
};

// A type of its own lets Read catch format errors alone; other exceptions, such as a failed
// allocation, pass on to the caller.
struct BadFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads values low byte first while keeping pos_ <= end_, where end_ is the end of the open
// section, or of the whole file between sections. It holds only a reference to the bytes, so they
// must outlive it.
class ByteReader {
 public:
  explicit ByteReader(const std::vector<uint8_t>& bytes) : bytes_(bytes), end_(bytes.size()) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw BadFile(section_.empty() ? what : "section \"" + section_ + "\": " + what);
  }
  // Before reading `count` elements of `size` bytes: they must be there.
  void need(uint64_t count, uint64_t size, const char* what) const {
    // Multiplied in 64 bits: 0x40000000 entries of 16 bytes would come out as 0 in 32 bits and
    // pass.
    if (count * size > end_ - pos_)
      fail(std::string(what) + ": " + std::to_string(count) + " entries do not fit in the " +
           std::to_string(end_ - pos_) + " bytes left");
  }
  // take() checks and advances first, so the value is then read from just behind pos_.
  uint8_t u8() {
    take(1);
    return bytes_[pos_ - 1];
  }
  uint16_t u16() {
    take(2);
    return uint16_t(bytes_[pos_ - 2] | bytes_[pos_ - 1] << 8);
  }
  uint32_t u32() {
    take(4);
    const uint8_t* p = &bytes_[pos_ - 4];
    // The bytes are widened to unsigned before the shift, so a top byte of 0x80 or more does not
    // land in the sign bit of an int. The bytes 38 02 00 00 give 568.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  // Refusing NaN and infinity here matters to the later range tests: every comparison with NaN is
  // false, so checkRange would let it through.
  float f32(const char* what) {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    if (!std::isfinite(v)) fail(std::string(what) + " is not a finite number");
    return v;
  }
  // Any value but 0 and 1 is refused rather than taken as true.
  bool flag(const char* what) {
    uint32_t v = u32();
    if (v > 1) fail(std::string(what) + " is " + std::to_string(v) + ", not 0 or 1");
    return v == 1;
  }
  template <size_t N>
  std::array<float, N> floats(const char* what) {
    std::array<float, N> v;
    for (float& f : v) f = f32(what);
    return v;
  }
  std::string str(const char* what) {
    uint16_t n = u16();
    if (n > TerrainBakeFile::kMaxNameLength)
      fail(std::string(what) + " is " + std::to_string(n) + " bytes long (at most " +
           std::to_string(TerrainBakeFile::kMaxNameLength) + ")");
    take(n);
    std::string s(bytes_.begin() + pos_ - n, bytes_.begin() + pos_);
    // Plain char may be signed; without the cast the bytes of non-ASCII UTF-8 text could be
    // negative and be taken for control characters.
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x20)
        fail(std::string(what) + " holds a control character");
    return s;
  }
  // A count of elements of `size` bytes each, at most `limit`, that fit in what is left.
  uint32_t count(const char* what, uint64_t size, uint64_t limit) {
    // `size` is the least an element can take in the file. Checking it before the caller resizes
    // its list keeps a false count from causing an allocation out of proportion to the data.
    uint32_t n = u32();
    if (n > limit)
      fail(std::string(what) + " " + std::to_string(n) + " is above " + std::to_string(limit));
    need(n, size, what);
    return n;
  }

  void beginSection(const char* tag) {
    // Cleared so that an error about a missing or wrong tag is not blamed on the section before.
    section_.clear();
    if (end_ != bytes_.size()) fail("internal: nested section");
    // The tag and the length take 8 bytes together.
    if (bytes_.size() - pos_ < 8)
      fail("the file ends at byte " + std::to_string(bytes_.size()) + " before section \"" + tag +
           "\"");
    std::string found(bytes_.begin() + pos_, bytes_.begin() + pos_ + 4);
    pos_ += 4;
    if (found != tag)
      fail("section \"" + std::string(tag) + "\" expected, found \"" + printable(found) + "\"");
    uint32_t length = u32();
    // Set only once the tag has matched, so the length error below and errors in the payload name
    // this section.
    section_ = tag;
    if (length > bytes_.size() - pos_)
      fail("length " + std::to_string(length) + " runs past the end of the file (" +
           std::to_string(bytes_.size() - pos_) + " bytes left)");
    // From here on reads stop at the section's end, so a section that is too short fails instead
    // of running into the next one.
    end_ = pos_ + length;
  }
  void endSection() {
    // A section must be used up exactly; leftover bytes mean that its length and its content
    // disagree.
    if (pos_ != end_) fail(std::to_string(end_ - pos_) + " bytes left over at its end");
    end_ = bytes_.size();
    section_.clear();
  }
  void expectEnd() const {
    if (pos_ != bytes_.size())
      fail(std::to_string(bytes_.size() - pos_) + " bytes after the last section");
  }

 private:
  void take(size_t n) {
    // Compares with what is left instead of adding n to pos_, so the test cannot wrap around.
    if (n > end_ - pos_) fail("ends at byte " + std::to_string(end_) + " in the middle of a value");
    pos_ += n;
  }
  // Replaces unprintable bytes of a wrong tag with question marks to keep the error text readable.
  static std::string printable(const std::string& s) {
    std::string out;
    for (char c : s) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
  }

  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
  size_t end_;
  std::string section_;
};

// An index into a list of `size` entries, or -1 when `optional`.
void checkIndex(const ByteReader& r, int index, size_t size, bool optional,
                const std::string& what) {
  // -1 passes only where the reference is optional, and an empty list accepts no other index.
  if ((optional && index == -1) || (index >= 0 && static_cast<size_t>(index) < size)) return;
  r.fail(what + " " + std::to_string(index) + " is not one of the " + std::to_string(size) +
         (optional ? " (or -1)" : ""));
}

// Both bounds are allowed values. A NaN would pass, so floats have to come through f32() first.
void checkRange(const ByteReader& r, double v, double lo, double hi, const std::string& what) {
  if (v < lo || v > hi)
    r.fail(what + " " + std::to_string(v) + " is outside " + std::to_string(lo) + " ... " +
           std::to_string(hi));
}

void readInfo(ByteReader& r, Data& d) {
  d.seed = r.u32();
  d.startPos = r.floats<2>("start position");
  d.terrainSize = r.floats<2>("terrain size");
  if (d.terrainSize[0] <= 0 || d.terrainSize[1] <= 0) r.fail("the terrain size is not positive");
  d.tileSize = r.i32();
  // Squared in 64 bits: 65536 tiles per side would overflow a 32-bit int.
  if (d.tileSize < 1 || int64_t(d.tileSize) * d.tileSize > TerrainBakeFile::kMaxTiles)
    r.fail("tile count " + std::to_string(d.tileSize) + " per side gives more than " +
           std::to_string(TerrainBakeFile::kMaxTiles) + " tiles or none");
  d.lightmapIndex = r.i32();
  checkRange(r, d.lightmapIndex, 0, 1 << 16, "lightmap index");
  d.lightmapScaleOffset = r.floats<4>("lightmap scale-offset");
  // The three texture indices are only stored here, since the texture list comes later; Read
  // checks them after the last section.
  d.lightmapColor = r.i32();
  d.lightmapDir = r.i32();
  d.shadowMask = r.i32();
}

void readSettings(ByteReader& r, Data& d) {
  d.tileTexCount = r.i32();
  checkRange(r, d.tileTexCount, 0, TerrainBakeFile::kMaxTileTexCount, "tile texture count");
  d.tileTexResolution = r.i32();
  checkRange(r, d.tileTexResolution, 1, TerrainBakeFile::kMaxTileTexResolution,
             "tile texture resolution");
  // Count and resolution can each be within range while their product is too large for the cache,
  // so the total is limited separately.
  if (TileCacheTexels(d.tileTexCount, d.tileTexResolution) > kMaxTileCacheTexels)
    r.fail(TileCacheRefusal(d.tileTexCount, d.tileTexResolution));
  d.lodSwitchDistance = r.f32("lower-detail distance");
  checkRange(r, d.lodSwitchDistance, 0, 1e9, "lower-detail distance");
  d.tileShadowCaster = r.flag("tile shadow caster");
  d.tileLayer = r.u32();
  d.tilesVisible = r.flag("tiles visible");
  d.globalDensity = r.f32("global density");
  checkRange(r, d.globalDensity, 0, 1e6, "global density");
  d.detailsVisible = r.flag("grass visible");
}

void readTextures(ByteReader& r, Data& d) {
  // The smallest texture takes 14 bytes: a 2-byte name length, then width, height and flags of 4
  // bytes each.
  uint32_t n = r.count("texture count", 14, 64);
  d.textures.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    auto& t = d.textures[i];
    const std::string what = "texture " + std::to_string(i);
    t.name = r.str((what + " name").c_str());
    // A stored value above INT32_MAX turns negative in the cast and fails the lower bound below.
    t.width = static_cast<int>(r.u32());
    t.height = static_cast<int>(r.u32());
    if (t.width < 1 || t.height < 1 || t.width > TerrainBakeFile::kMaxTextureSize ||
        t.height > TerrainBakeFile::kMaxTextureSize)
      r.fail(what + ": size " + std::to_string(t.width) + " x " + std::to_string(t.height) +
             " is outside 1 ... " + std::to_string(TerrainBakeFile::kMaxTextureSize));
    uint32_t flags = r.u32();
    if (flags > 1) r.fail(what + ": unknown flags " + std::to_string(flags));
    t.bilinear = flags & 1;
    // The pixels must be present before the resize, so a header with large dimensions and no data
    // allocates nothing for them.
    r.need(uint64_t(t.width) * t.height, 4, (what + " pixels").c_str());
    t.rgba.resize(size_t(t.width) * t.height * 4);
    for (auto& b : t.rgba) b = r.u8();
  }
}

void readMaterials(ByteReader& r, Data& d) {
  // The smallest material takes 10 bytes, for the shader name's length and two counts; a property
  // takes at least 7, for a name length, a kind byte and a 4-byte value.
  uint32_t n = r.count("material count", 10, 64);
  d.materials.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    auto& m = d.materials[i];
    const std::string what = "material " + std::to_string(i);
    m.shader = r.str((what + " shader name").c_str());
    if (m.shader.empty()) r.fail(what + " names no shader");
    uint32_t props = r.count((what + " property count").c_str(), 7, 256);
    m.properties.resize(props);
    for (auto& p : m.properties) {
      p.name = r.str((what + " property name").c_str());
      if (p.name.empty()) r.fail(what + ": a property without a name");
      const std::string prop = what + " property \"" + p.name + "\"";
      uint8_t kind = r.u8();
      // The raw byte is compared with the known kinds before anything is stored, so `kind` never
      // holds an undeclared value. A float fills only value[0] and leaves the rest at 0.
      if (kind == uint8_t(Data::Property::Kind::Float)) {
        p.kind = Data::Property::Kind::Float;
        p.value[0] = r.f32(prop.c_str());
      } else if (kind == uint8_t(Data::Property::Kind::Vector)) {
        p.kind = Data::Property::Kind::Vector;
        p.value = r.floats<4>(prop.c_str());
      } else if (kind == uint8_t(Data::Property::Kind::Texture)) {
        p.kind = Data::Property::Kind::Texture;
        p.texture = r.i32();
        // The textures are already loaded at this point, and -1 is refused: a texture property
        // must name one.
        checkIndex(r, p.texture, d.textures.size(), false, prop + " texture");
      } else {
        r.fail(prop + " has unknown kind " + std::to_string(kind));
      }
    }
    uint32_t keywords = r.count((what + " keyword count").c_str(), 2, 64);
    m.keywords.resize(keywords);
    for (auto& k : m.keywords) {
      k = r.str((what + " keyword").c_str());
      if (k.empty()) r.fail(what + ": an empty keyword");
    }
  }
}

void readMeshes(ByteReader& r, Data& d) {
  // The limit leaves room for two meshes per tile, full and lower detail, and one per grass layer.
  uint32_t n =
      r.count("mesh count", 14, 2 * TerrainBakeFile::kMaxTiles + TerrainBakeFile::kMaxLayers);
  d.meshes.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    auto& m = d.meshes[i];
    const std::string what = "mesh " + std::to_string(i);
    m.name = r.str((what + " name").c_str());
    uint32_t vertices = r.u32();
    // A 16-bit index reaches 65535 at most, so vertices beyond 65536 could not be addressed.
    if (vertices < 1 || vertices > 65536)
      r.fail(what + ": " + std::to_string(vertices) +
             " vertices (1 ... 65536 with 16-bit indices)");
    uint32_t attributes = r.u32();
    // An unknown bit would announce data of unknown size, and everything after it would be read
    // from the wrong place.
    if (attributes & ~uint32_t(kNormals | kUVs | kUV2s))
      r.fail(what + ": unknown vertex attributes " + std::to_string(attributes));
    uint32_t indices = r.u32();
    if (indices == 0 || indices % 3 != 0)
      r.fail(what + ": " + std::to_string(indices) + " indices are no whole triangles");
    // Positions with normals and UVs make 3 + 3 + 2 = 8 floats, or 32 bytes per vertex. The arrays
    // are stored one after another, not interleaved, but one size test covers them all.
    int floatsPerVertex = 3 + (attributes & kNormals ? 3 : 0) + (attributes & kUVs ? 2 : 0) +
                          (attributes & kUV2s ? 2 : 0);
    r.need(vertices, 4 * floatsPerVertex, (what + " vertices").c_str());
    m.positions.resize(vertices);
    for (auto& p : m.positions) p = r.floats<3>((what + " position").c_str());
    if (attributes & kNormals) {
      m.normals.resize(vertices);
      for (auto& p : m.normals) p = r.floats<3>((what + " normal").c_str());
    }
    if (attributes & kUVs) {
      m.uvs.resize(vertices);
      for (auto& p : m.uvs) p = r.floats<2>((what + " uv").c_str());
    }
    if (attributes & kUV2s) {
      m.uv2s.resize(vertices);
      for (auto& p : m.uv2s) p = r.floats<2>((what + " lightmap uv").c_str());
    }
    r.need(indices, 2, (what + " indices").c_str());
    m.indices.resize(indices);
    for (auto& index : m.indices) {
      index = r.u16();
      // Checked for each index, so code that uses the mesh can look up its vertices without
      // leaving the arrays.
      if (index >= vertices)
        r.fail(what + ": index " + std::to_string(index) + " outside its " +
               std::to_string(vertices) + " vertices");
    }
  }
}

void readTiles(ByteReader& r, Data& d) {
  const size_t tiles = size_t(d.tileSize) * d.tileSize;
  uint32_t n = r.count("tile count", 8, TerrainBakeFile::kMaxTiles);
  // The count repeats what INFO's tile size already implies, and the two must agree because tile
  // lists are addressed by tile index.
  if (n != tiles)
    r.fail(std::to_string(n) + " tiles listed, the terrain has " + std::to_string(tiles));
  // The full-detail list comes first, then the lower-detail one, both with n entries. A tile may
  // have no mesh (-1), while the two materials after the lists are required.
  for (auto* list : {&d.tileMeshes, &d.tileLodMeshes}) {
    list->resize(n);
    for (uint32_t t = 0; t < n; ++t) {
      (*list)[t] = r.i32();
      checkIndex(r, (*list)[t], d.meshes.size(), true,
                 std::string(list == &d.tileMeshes ? "tile " : "lower-detail tile ") +
                     std::to_string(t) + " mesh");
    }
  }
  d.tileTexGenMaterial = r.i32();
  checkIndex(r, d.tileTexGenMaterial, d.materials.size(), false, "tile texture material");
  d.tileRenderMaterial = r.i32();
  checkIndex(r, d.tileRenderMaterial, d.materials.size(), false, "tile material");
}

void readGrass(ByteReader& r, Data& d) {
  // Braces evaluate their elements from left to right, so x is read before y; function arguments
  // would not guarantee that.
  d.patchCount = {r.i32(), r.i32()};
  if (d.patchCount[0] < 0 || d.patchCount[1] < 0 ||
      int64_t(d.patchCount[0]) * d.patchCount[1] > TerrainBakeFile::kMaxPatches)
    r.fail("patch count " + std::to_string(d.patchCount[0]) + " x " +
           std::to_string(d.patchCount[1]) + " is negative or above " +
           std::to_string(TerrainBakeFile::kMaxPatches));
  // Cannot overflow, as the product was checked against kMaxPatches above.
  const uint32_t patches = uint32_t(d.patchCount[0]) * uint32_t(d.patchCount[1]);
  d.patchSize = r.floats<2>("patch size");
  // Without patches a zero size is accepted, so a terrain without grass still loads.
  if (patches > 0 && (d.patchSize[0] <= 0 || d.patchSize[1] <= 0))
    r.fail("the patch size is not positive");
  uint32_t total = r.count("instance count", 16, INT32_MAX);
  d.allDetailPos.resize(total);
  for (auto& p : d.allDetailPos) p = r.floats<4>("instance position");
  // 40 bytes are a layer's ten 4-byte fields, including its patch count, with no patches.
  uint32_t layers = r.count("layer count", 40, TerrainBakeFile::kMaxLayers);
  d.layers.resize(layers);
  for (uint32_t i = 0; i < layers; ++i) {
    auto& l = d.layers[i];
    const std::string what = "layer " + std::to_string(i);
    l.mesh = r.i32();
    checkIndex(r, l.mesh, d.meshes.size(), true, what + " mesh");
    l.material = r.i32();
    checkIndex(r, l.material, d.materials.size(), true, what + " material");
    l.instanceCount = r.i32();
    l.startIndex = r.i32();
    // The sum is taken in 64 bits, as two large ints could overflow and slip past the test.
    if (l.instanceCount < 0 || l.startIndex < 0 ||
        int64_t(l.startIndex) + l.instanceCount > int64_t(total))
      r.fail(what + ": instances " + std::to_string(l.startIndex) + " + " +
             std::to_string(l.instanceCount) + " are outside the " + std::to_string(total));
    l.settings.visible = r.flag((what + " visible").c_str());
    l.settings.distance = r.f32((what + " distance").c_str());
    checkRange(r, l.settings.distance, 0, 1e9, what + " distance");
    l.settings.shadowCaster = r.flag((what + " shadow caster").c_str());
    l.settings.layer = r.u32();
    l.settings.density = r.f32((what + " density").c_str());
    checkRange(r, l.settings.density, 0, 1e6, what + " density");
    // A patch takes 32 bytes: a count, a start index and two triples of floats.
    uint32_t entries = r.count((what + " patch count").c_str(), 32, TerrainBakeFile::kMaxPatches);
    if (entries != patches)
      r.fail(what + ": " + std::to_string(entries) + " patch entries, the grid has " +
             std::to_string(patches));
    l.patchInstanceCount.resize(entries);
    l.patchStartIndex.resize(entries);
    l.patchSize.resize(entries);
    l.patchCenter.resize(entries);
    // Stored as four whole arrays, not patch by patch; entry e of all four describes the same
    // patch.
    for (auto& c : l.patchInstanceCount) c = r.i32();
    for (auto& s : l.patchStartIndex) s = r.i32();
    for (auto& s : l.patchSize) s = r.floats<3>((what + " patch size").c_str());
    for (auto& c : l.patchCenter) c = r.floats<3>((what + " patch centre").c_str());
    int64_t sum = 0;
    for (uint32_t e = 0; e < entries; ++e) {
      int64_t count = l.patchInstanceCount[e], start = l.patchStartIndex[e];
      // An empty patch may have any start index. In a layer of 50 instances from 100 on, a patch
      // of 10 may start at 140 but not at 145, which would end at 155.
      if (count < 0 || (count > 0 && (start < l.startIndex ||
                                      start + count > int64_t(l.startIndex) + l.instanceCount)))
        r.fail(what + " patch " + std::to_string(e) + ": instances " + std::to_string(start) +
               " + " + std::to_string(count) + " are outside the layer's");
      for (float s : l.patchSize[e])
        if (s < 0) r.fail(what + " patch " + std::to_string(e) + ": a negative size");
      sum += count;
    }
    // The range test alone would miss instances left out or counted twice; comparing the totals
    // catches a plain mismatch.
    if (sum != l.instanceCount)
      r.fail(what + ": its patches hold " + std::to_string(sum) + " instances, the layer " +
             std::to_string(l.instanceCount));
  }
}

}  // namespace

// Writes the fields in exactly the order the read functions take them. Nothing is validated, so
// parallel arrays must already have matching lengths.
std::vector<uint8_t> TerrainBakeFile::Write(const TerrainBakeData& d) {
  ByteWriter w;
  w.bytes.insert(w.bytes.end(), kMagic, kMagic + 4);
  w.u32(TerrainBakeData::kVersion);

  w.beginSection("INFO");
  w.u32(d.seed);
  w.floats(d.startPos);
  w.floats(d.terrainSize);
  w.i32(d.tileSize);
  w.i32(d.lightmapIndex);
  w.floats(d.lightmapScaleOffset);
  w.i32(d.lightmapColor);
  w.i32(d.lightmapDir);
  w.i32(d.shadowMask);
  w.endSection();

  w.beginSection("SETT");
  w.i32(d.tileTexCount);
  w.i32(d.tileTexResolution);
  w.f32(d.lodSwitchDistance);
  w.flag(d.tileShadowCaster);
  w.u32(d.tileLayer);
  w.flag(d.tilesVisible);
  w.f32(d.globalDensity);
  w.flag(d.detailsVisible);
  w.endSection();

  w.beginSection("TEXS");
  w.count(d.textures.size());
  for (const auto& t : d.textures) {
    w.str(t.name);
    w.u32(static_cast<uint32_t>(t.width));
    w.u32(static_cast<uint32_t>(t.height));
    w.u32(t.bilinear ? 1 : 0);
    // No byte count is written; the reader works it out as width * height * 4, so `rgba` must have
    // that length.
    w.bytes.insert(w.bytes.end(), t.rgba.begin(), t.rgba.end());
  }
  w.endSection();

  w.beginSection("MATS");
  w.count(d.materials.size());
  for (const auto& m : d.materials) {
    w.str(m.shader);
    w.count(m.properties.size());
    for (const auto& p : m.properties) {
      w.str(p.name);
      w.u8(uint8_t(p.kind));
      // Exactly one of the three payloads follows the kind byte: 4 bytes for a float or a texture
      // index, 16 for a vector.
      if (p.kind == Data::Property::Kind::Float) w.f32(p.value[0]);
      if (p.kind == Data::Property::Kind::Vector) w.floats(p.value);
      if (p.kind == Data::Property::Kind::Texture) w.i32(p.texture);
    }
    w.count(m.keywords.size());
    for (const auto& k : m.keywords) w.str(k);
  }
  w.endSection();

  w.beginSection("MESH");
  w.count(d.meshes.size());
  for (const auto& m : d.meshes) {
    w.str(m.name);
    // Only the number of positions is stored; each optional array present must have the same
    // length, or what follows it is misread.
    w.count(m.positions.size());
    uint32_t attributes = 0;
    if (!m.normals.empty()) attributes |= kNormals;
    if (!m.uvs.empty()) attributes |= kUVs;
    if (!m.uv2s.empty()) attributes |= kUV2s;
    w.u32(attributes);
    w.count(m.indices.size());
    for (const auto& p : m.positions) w.floats(p);
    for (const auto& p : m.normals) w.floats(p);
    for (const auto& p : m.uvs) w.floats(p);
    for (const auto& p : m.uv2s) w.floats(p);
    for (uint16_t i : m.indices) w.u16(i);
  }
  w.endSection();

  w.beginSection("TILE");
  // This one count stands for both mesh lists.
  w.count(d.tileMeshes.size());
  for (int32_t m : d.tileMeshes) w.i32(m);
  for (int32_t m : d.tileLodMeshes) w.i32(m);
  w.i32(d.tileTexGenMaterial);
  w.i32(d.tileRenderMaterial);
  w.endSection();

  w.beginSection("GRAS");
  w.i32(d.patchCount[0]);
  w.i32(d.patchCount[1]);
  w.floats(d.patchSize);
  w.count(d.allDetailPos.size());
  for (const auto& p : d.allDetailPos) w.floats(p);
  w.count(d.layers.size());
  for (const auto& l : d.layers) {
    w.i32(l.mesh);
    w.i32(l.material);
    w.i32(l.instanceCount);
    w.i32(l.startIndex);
    w.flag(l.settings.visible);
    w.f32(l.settings.distance);
    w.flag(l.settings.shadowCaster);
    w.u32(l.settings.layer);
    w.f32(l.settings.density);
    // One count serves the four patch arrays that follow.
    w.count(l.patchInstanceCount.size());
    for (int32_t c : l.patchInstanceCount) w.i32(c);
    for (int32_t s : l.patchStartIndex) w.i32(s);
    for (const auto& s : l.patchSize) w.floats(s);
    for (const auto& c : l.patchCenter) w.floats(c);
  }
  w.endSection();
  // `bytes` is a member of w, not a local variable, so without std::move it would be copied.
  return std::move(w.bytes);
}

bool TerrainBakeFile::Read(const std::vector<uint8_t>& bytes, TerrainBakeData& out,
                           std::string& error) {
  try {
    ByteReader r(bytes);
    // The size test comes first so that memcmp and the two reads below have their 8 bytes.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0)
      r.fail("not a terrain data set (no \"KTRN\" at its start)");
    r.u32();  // the magic
    uint32_t version = r.u32();
    if (version != TerrainBakeData::kVersion)
      r.fail("version " + std::to_string(version) + " is not the version " +
             std::to_string(TerrainBakeData::kVersion) + " this build reads");
    // Everything goes into a local set, and `out` is assigned only after the last check, so a
    // failed read leaves it untouched.
    TerrainBakeData d;
    // Entry s reads the section tagged kSections[s]; the two lists must stay in step.
    void (*readers[])(ByteReader&, Data&) = {readInfo,   readSettings, readTextures, readMaterials,
                                             readMeshes, readTiles,    readGrass};
    for (size_t s = 0; s < std::size(kSections); ++s) {
      r.beginSection(kSections[s]);
      readers[s](r, d);
      r.endSection();
    }
    r.expectEnd();
    // Possible only now that the textures are known. No section is open any more, so these
    // messages carry no section name.
    checkIndex(r, d.lightmapColor, d.textures.size(), true, "lightmap colour texture");
    checkIndex(r, d.lightmapDir, d.textures.size(), true, "lightmap direction texture");
    checkIndex(r, d.shadowMask, d.textures.size(), true, "shadow mask texture");
    out = std::move(d);
    return true;
  } catch (const BadFile& e) {
    error = e.what();
    return false;
  }
}
