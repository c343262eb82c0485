/*
 * Builds a document from its binary form in one forward read: templates, elements, then the two
 * pools, followed by the checks that need all of them. Elements refer to pools that come later, so
 * reading them records the largest indices and each element's offset, from which the later checks
 * work and locate errors. Strings become views into the document's own copy of the input, and
 * child numbers and values go into two arrays sized beforehand. The first failure is kept as the
 * error and the half-built document is dropped.
 */
#include "data/TbXmlDeserializer.h"

#include <algorithm>

#include "base/EncodingUtil.h"
#include "base/GlobalUtil.h"

namespace {

// The fewest bytes a template and an element take: their fixed fields only.
constexpr size_t kMinTemplateBytes = 2 + 1 + 2;
// These bound a count before memory is reserved for it: 1000 elements with fewer than 7000 bytes
// left are refused at once.
constexpr size_t kMinElementBytes = 2 + 2 + 2 + 1;

inline uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The branch a plain max compiles to is taken at random here, as attributes alternate in type.
inline uint32_t maxWithoutBranch(uint32_t a, uint32_t b) {
  // When b > a the mask is all ones and a ^ a ^ b leaves b; otherwise it is zero and a stays. For
  // 5 and 9: 5 ^ 9 is 12, and 5 ^ 12 is 9.
  return a ^ ((a ^ b) & (0u - static_cast<uint32_t>(b > a)));
}

}  // namespace

std::string TbXmlError::ToString() const {
  return GlobalUtil::StringBuilder(what, " (", where, ", byte ", offset, ")");
}

std::string TbXmlDeserializer::Where::ToString() const {
  std::string s = kind;
  // SIZE_MAX marks a place without a number, such as a count field, and a null part leaves out the
  // second half.
  if (index != SIZE_MAX) s += GlobalUtil::StringBuilder(" ", index);
  if (part) s += GlobalUtil::StringBuilder(", ", part, " ", partIndex);
  return s;
}

// Answers false so that a caller can record the error and leave in one statement.
bool TbXmlDeserializer::Fail(std::string what, const Where& where, size_t offset) {
  error_.what = std::move(what);
  error_.where = where.ToString();
  error_.offset = offset;
  return false;
}

bool TbXmlDeserializer::ReadString(BinaryReader& r, TbXml& tbXml, std::string_view* target,
                                   const Where& where) {
  // Errors point at the string's length field, not at the byte where reading stopped.
  size_t start = r.position();
  uint32_t length = 0;
  switch (r.Read7BitLength(length)) {
    case BinaryReader::LengthError::None:
      break;
    case BinaryReader::LengthError::Truncated:
      return Truncated(r, where);
    case BinaryReader::LengthError::TooManyGroups:
      return Fail("a string length has more than five 7-bit groups", where, start);
    case BinaryReader::LengthError::TooLarge:
      return Fail("a string length is above 2^31 - 1", where, start);
  }
  const uint8_t* bytes = nullptr;
  if (!r.ReadBytes(length, bytes))
    return Fail("a string runs past the end of the data", where, start);
  std::string_view text(reinterpret_cast<const char*>(bytes), length);
  // Views into both places must stay valid while more strings are read. The arena isn't changed
  // once filled, and a deque doesn't move its elements when it grows at the end, so earlier
  // repaired strings keep their addresses.
  if (EncodingUtil::IsValidUtf8(text)) {
    // The arena is a copy of the input, so the text sits there at the same offset.
    *target = std::string_view(tbXml.arena_.data() + (bytes - input_), length);
  } else {
    *target = tbXml.repaired_.emplace_back(EncodingUtil::ReadUtf8(text));
  }
  return true;
}

bool TbXmlDeserializer::DeserializeNodeTemplate(BinaryReader& r, int index, TbXml& tbXml) {
  TbXmlNodeTemplate& t = tbXml.nodeTemplates.emplace_back();
  const char* kind = "template";
  const size_t at = static_cast<size_t>(index);
  uint16_t count = 0;
  if (!r.ReadUInt16(t.id)) return Truncated(r, Where{kind, at});
  if (!ReadString(r, tbXml, &t.name, Where{kind, at, "name", 0})) return false;
  if (!r.ReadUInt16(count)) return Truncated(r, Where{kind, at});
  if (count == 0) return true;
  // Each name takes at least its length byte, each type one byte.
  if (r.remaining() < 2u * count) return Truncated(r, Where{kind, at});
  // Sized before the names are read, as ReadString writes straight into the elements.
  t.attributeNames.resize(count);
  for (uint16_t i = 0; i < count; ++i)
    if (!ReadString(r, tbXml, &t.attributeNames[i], Where{kind, at, "attribute name", i}))
      return false;
  const uint8_t* types = nullptr;
  if (!r.ReadBytes(count, types)) return Truncated(r, Where{kind, at, "attribute types", 0});
  // The type bytes aren't compared with the enum's values: whatever is not DOUBLE is later treated
  // as an index into the text pool.
  t.attributeTypes.resize(count);
  for (uint16_t i = 0; i < count; ++i)
    t.attributeTypes[i] = static_cast<TB_XML_ATTRIBUTE_TYPE>(types[i]);
  return true;
}

bool TbXmlDeserializer::DeserializeNode(BinaryReader& r, int index, TbXml& tbXml) {
  // The vector was reserved for all elements, so adding one doesn't move those before it.
  TbXmlNode& node = tbXml.nodes.emplace_back();
  node.tbXml = &tbXml;
  const char* kind = "element";
  const size_t at = static_cast<size_t>(index);
  // The template number follows the two-byte id.
  size_t templateAt = r.position() + 2;
  const uint8_t* raw = nullptr;
  if (!r.ReadBytes(6, raw)) return Truncated(r, Where{kind, at});  // id, template, child count
  node.id = le16(raw);
  node.templateId = le16(raw + 2);
  uint16_t childCount = le16(raw + 4);
  // Checked at once, because the template decides how many values follow.
  if (node.templateId >= tbXml.nodeTemplates.size())
    return Fail("template number out of range", Where{kind, at}, templateAt);
  size_t childrenAt = r.position();
  if (!r.ReadBytes(2u * childCount, raw)) return Truncated(r, Where{kind, at, "child", 0});
  // Each element takes the next free run of the shared array. The read above has shown that the
  // child numbers are really there, so the run fits.
  uint16_t* children = tbXml.childStore_.get() + childrenUsed_;
  childrenUsed_ += childCount;
  for (uint16_t i = 0; i < childCount; ++i) {
    uint16_t child = le16(raw + 2 * i);
    // Compared with the announced count, not with the elements read so far, since a child may come
    // later in the data.
    if (child >= nodeCount_)
      return Fail("child number out of range", Where{kind, at, "child", i}, childrenAt + 2 * i);
    children[i] = child;
  }
  node.childrenIds = std::span<const uint16_t>(children, childCount);

  const auto& types = tbXml.nodeTemplates[node.templateId].attributeTypes;
  size_t valueCount = types.size();
  // The anchor for error offsets: the child numbers end here, and the has-text byte comes right
  // after the values.
  valueOffsets_[at] = static_cast<uint32_t>(r.position());
  if (!r.ReadBytes(4 * valueCount, raw)) return Truncated(r, Where{kind, at, "attribute value", 0});
  int32_t* values = tbXml.valueStore_.get() + valuesUsed_;
  valuesUsed_ += valueCount;
  // Pools come later in the file: keep the largest index of each for one check at the end.
  // Read unsigned, a negative index is larger than any pool; no branch on the type.
  uint32_t largestValue = largestValue_, largestString = largestString_;
  const TB_XML_ATTRIBUTE_TYPE* type = types.data();
  for (size_t i = 0; i < valueCount; ++i) {
    const uint8_t* v = raw + 4 * i;
    uint32_t u = static_cast<uint32_t>(v[0]) | (static_cast<uint32_t>(v[1]) << 8) |
                 (static_cast<uint32_t>(v[2]) << 16) | (static_cast<uint32_t>(v[3]) << 24);
    values[i] = static_cast<int32_t>(u);
    // All ones for a DOUBLE, zero otherwise. Each index thus counts towards one maximum and enters
    // the other as 0, which can't raise it.
    uint32_t numeric = 0u - static_cast<uint32_t>(type[i] == TB_XML_ATTRIBUTE_TYPE::DOUBLE);
    largestValue = maxWithoutBranch(largestValue, u & numeric);
    largestString = maxWithoutBranch(largestString, u & ~numeric);
  }
  largestValue_ = largestValue;
  largestString_ = largestString;
  node.attributeValues = std::span<const int32_t>(values, valueCount);

  uint8_t hasText = 0;
  if (!r.ReadByte(hasText)) return Truncated(r, Where{kind, at});
  // A has-text byte other than 1 is not followed by an index.
  if (hasText == 1 && !r.ReadInt32(node.text)) return Truncated(r, Where{kind, at, "text", 0});
  // -1 stands for no text. It must stay out of the maximum, where as an unsigned number it would
  // exceed any pool.
  if (node.text != -1) largestString_ = std::max(largestString_, static_cast<uint32_t>(node.text));
  return true;
}

bool TbXmlDeserializer::ReadPool(BinaryReader& r, TbXml& tbXml, std::vector<std::string_view>& pool,
                                 const char* name) {
  size_t countAt = r.position();
  int32_t count = 0;
  if (!r.ReadInt32(count)) return Truncated(r, Where{name});
  if (count < 0) return Fail("negative count", Where{name}, countAt);
  // Every string takes at least its length byte.
  if (static_cast<size_t>(count) > r.remaining()) return Truncated(r, Where{name});
  // Sized once, so the slots that ReadString fills don't move.
  pool.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    if (!ReadString(r, tbXml, &pool[i], Where{name, static_cast<size_t>(i)})) return false;
  return true;
}

bool TbXmlDeserializer::DeserializeStringPool(BinaryReader& r, TbXml& tbXml) {
  return ReadPool(r, tbXml, tbXml.stringPool, "string pool");
}

bool TbXmlDeserializer::DeserializeValuePool(BinaryReader& r, TbXml& tbXml) {
  return ReadPool(r, tbXml, tbXml.valuePool, "value pool");
}

// Pool indices can only be checked once both pools are read. The largest ones tell whether all
// are in range; only then is every element gone through, to name the first at fault.
bool TbXmlDeserializer::CheckIndices(const TbXml& tbXml) {
  // The maxima start at 0, so an empty pool fails this test even if nothing refers to it. The full
  // pass below then finds no fault and still answers true.
  if (largestString_ < tbXml.stringPool.size() && largestValue_ < tbXml.valuePool.size())
    return true;
  size_t strings = tbXml.stringPool.size(), values = tbXml.valuePool.size();
  for (size_t n = 0; n < tbXml.nodes.size(); ++n) {
    const TbXmlNode& node = tbXml.nodes[n];
    const auto& types = tbXml.nodeTemplates[node.templateId].attributeTypes;
    for (size_t i = 0; i < node.attributeValues.size(); ++i) {
      int32_t v = node.attributeValues[i];
      size_t limit = types[i] == TB_XML_ATTRIBUTE_TYPE::DOUBLE ? values : strings;
      if (v < 0 || static_cast<size_t>(v) >= limit)
        return Fail("pool index out of range", Where{"element", n, "attribute value", i},
                    valueOffsets_[n] + 4 * i);
    }
    // The text index lies after the values and the has-text byte: with three values at offset 40
    // it is at 40 + 12 + 1 = 53.
    if (node.text != -1 && (node.text < 0 || static_cast<size_t>(node.text) >= strings))
      return Fail("text index out of range", Where{"element", n},
                  valueOffsets_[n] + 4 * node.attributeValues.size() + 1);
  }
  return true;
}

// Every element once under element 0: a path query then visits each element at most once per
// block, and a walk of the document ends. One pass with a mark per element.
bool TbXmlDeserializer::CheckTree(const TbXml& tbXml) {
  const auto& nodes = tbXml.nodes;
  // Without elements there is no root to start from, and that is accepted.
  if (nodes.empty()) return true;
  // An explicit stack instead of recursion, so deep nesting can't exhaust the call stack. Child
  // numbers were range-checked as they were read, so they can index `seen` directly.
  std::vector<bool> seen(nodes.size(), false);
  std::vector<uint16_t> stack{0};
  // Marked from the start, so an element that lists the root as its child is refused.
  seen[0] = true;
  size_t visited = 1;
  while (!stack.empty()) {
    size_t n = stack.back();
    stack.pop_back();
    auto children = nodes[n].childrenIds;
    for (size_t i = 0; i < children.size(); ++i) {
      uint16_t child = children[i];
      if (seen[child]) {
        // The values follow the child numbers in the file.
        size_t childAt = valueOffsets_[n] - 2 * (children.size() - i);
        return Fail(GlobalUtil::StringBuilder("element ", child,
                                              " is reached twice: the elements do not form a tree"),
                    Where{"element", n, "child", i}, childAt);
      }
      // Marked when pushed, so each element enters the stack once and the pass stays linear.
      seen[child] = true;
      ++visited;
      stack.push_back(child);
    }
  }
  // Elements that lead only to each other, such as 3 and 4 each naming the other, are never
  // reached and so never seen twice; only this count reveals them.
  if (visited == nodes.size()) return true;
  size_t orphan = static_cast<size_t>(std::find(seen.begin(), seen.end(), false) - seen.begin());
  // Back over the child numbers and the six fixed bytes to the element's id: with values at 100
  // and two children, 100 - 4 - 6 = 90.
  size_t elementAt = valueOffsets_[orphan] - 2 * nodes[orphan].childrenIds.size() - 6;
  return Fail("the element is not under the root element", Where{"element", orphan}, elementAt);
}

std::unique_ptr<TbXml> TbXmlDeserializer::DeserializeXmlBytes(std::span<const uint8_t> xmlBytes) {
  // Clears what an earlier run left, so one deserializer can be used again.
  error_ = {};
  childrenUsed_ = valuesUsed_ = 0;
  largestString_ = largestValue_ = 0;
  if (xmlBytes.empty()) {
    Fail("no data", Where{"start"}, 0);
    return nullptr;
  }
  auto tbXml = std::make_unique<TbXml>();
  BinaryReader r(xmlBytes.data(), xmlBytes.size());
  input_ = xmlBytes.data();
  // Copied before any string is read, because the views point into the copy. The caller's bytes
  // are needed only during this call.
  tbXml->arena_.assign(reinterpret_cast<const char*>(xmlBytes.data()), xmlBytes.size());

  uint16_t templateCount = 0;
  // The comma drops the false from Truncated, which has recorded the error, and returns null.
  if (!r.ReadUInt16(templateCount)) return Truncated(r, Where{"template count"}), nullptr;
  if (r.remaining() < kMinTemplateBytes * templateCount)
    return Truncated(r, Where{"templates"}), nullptr;
  tbXml->nodeTemplates.reserve(templateCount);
  for (int i = 0; i < templateCount; ++i)
    if (!DeserializeNodeTemplate(r, i, *tbXml)) return nullptr;

  uint16_t nodeCount = 0;
  if (!r.ReadUInt16(nodeCount)) return Truncated(r, Where{"element count"}), nullptr;
  if (r.remaining() < kMinElementBytes * nodeCount) return Truncated(r, Where{"elements"}), nullptr;
  nodeCount_ = nodeCount;
  tbXml->nodes.reserve(nodeCount);
  valueOffsets_.assign(nodeCount, 0);
  // Each child number takes two bytes of the input and each value four, so these hold them all
  // and never move.
  tbXml->childStore_ = std::make_unique_for_overwrite<uint16_t[]>(r.remaining() / 2);
  // Both arrays start uninitialised; an element fills its run before its span is set.
  tbXml->valueStore_ = std::make_unique_for_overwrite<int32_t[]>(r.remaining() / 4);
  for (int i = 0; i < nodeCount; ++i)
    if (!DeserializeNode(r, i, *tbXml)) return nullptr;

  // The order matters: indices can be checked only after both pools are read.
  if (!DeserializeStringPool(r, *tbXml) || !DeserializeValuePool(r, *tbXml) ||
      !CheckIndices(*tbXml) || !CheckTree(*tbXml))
    return nullptr;

  for (TbXmlNodeTemplate& t : tbXml->nodeTemplates) t.BuildMapping();

  TbXmlNode& doc = tbXml->docNode;
  // This pointer and the elements' own stay valid when the unique_ptr is handed over, as the
  // document itself doesn't move.
  doc.tbXml = tbXml.get();
  doc.text = -1;
  doc.templateId = 0;
  // docChild_ is 0, so the span names element 0. With no elements the synthetic node has no
  // children.
  if (nodeCount > 0) doc.childrenIds = std::span<const uint16_t>(&tbXml->docChild_, 1);
  return tbXml;
}
