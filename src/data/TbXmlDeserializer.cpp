#include "data/TbXmlDeserializer.h"

#include "startup/EncodingUtil.h"
#include "startup/GlobalUtil.h"

namespace {

// The fewest bytes a template and an element take: their fixed fields only.
constexpr size_t kMinTemplateBytes = 2 + 1 + 2;
constexpr size_t kMinElementBytes = 2 + 2 + 2 + 1;

std::string at(const char* kind, size_t index) {
  return GlobalUtil::StringBuilder(kind, " ", index);
}

std::string at(const char* kind, size_t index, const char* part, size_t partIndex) {
  return GlobalUtil::StringBuilder(kind, " ", index, ", ", part, " ", partIndex);
}

}  // namespace

std::string TbXmlError::ToString() const {
  return GlobalUtil::StringBuilder(what, " (", where, ", byte ", offset, ")");
}

bool TbXmlDeserializer::Fail(std::string what, std::string where, size_t offset) {
  error_.what = std::move(what);
  error_.where = std::move(where);
  error_.offset = offset;
  return false;
}

bool TbXmlDeserializer::ReadString(BinaryReader& r, TbXml& tbXml, std::string_view* target,
                                   const std::string& where) {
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
  size_t offset = tbXml.arena_.size();
  if (EncodingUtil::IsValidUtf8(text))
    tbXml.arena_.append(text);
  else
    tbXml.arena_.append(EncodingUtil::ReadUtf8(text));
  pending_.push_back({target, offset, tbXml.arena_.size() - offset});
  return true;
}

bool TbXmlDeserializer::DeserializeNodeTemplate(BinaryReader& r, int index, TbXml& tbXml) {
  TbXmlNodeTemplate& t = tbXml.nodeTemplates.emplace_back();
  const char* kind = "template";
  uint16_t count = 0;
  if (!r.ReadUInt16(t.id)) return Truncated(r, at(kind, index));
  if (!ReadString(r, tbXml, &t.name, at(kind, index, "name", 0))) return false;
  if (!r.ReadUInt16(count)) return Truncated(r, at(kind, index));
  if (count == 0) return true;
  // Each name takes at least its length byte, each type one byte.
  if (r.remaining() < 2u * count) return Truncated(r, at(kind, index));
  t.attributeNames.resize(count);
  for (uint16_t i = 0; i < count; ++i)
    if (!ReadString(r, tbXml, &t.attributeNames[i], at(kind, index, "attribute name", i)))
      return false;
  const uint8_t* types = nullptr;
  if (!r.ReadBytes(count, types)) return Truncated(r, at(kind, index, "attribute types", 0));
  t.attributeTypes.resize(count);
  for (uint16_t i = 0; i < count; ++i)
    t.attributeTypes[i] = static_cast<TB_XML_ATTRIBUTE_TYPE>(types[i]);
  return true;
}

bool TbXmlDeserializer::DeserializeNode(BinaryReader& r, int index, TbXml& tbXml) {
  TbXmlNode& node = tbXml.nodes.emplace_back();
  node.tbXml = &tbXml;
  const char* kind = "element";
  uint16_t childCount = 0;
  size_t templateAt = r.position() + 2;
  if (!r.ReadUInt16(node.id) || !r.ReadUInt16(node.templateId))
    return Truncated(r, at(kind, index));
  if (node.templateId >= tbXml.nodeTemplates.size())
    return Fail("template number out of range", at(kind, index), templateAt);
  if (!r.ReadUInt16(childCount)) return Truncated(r, at(kind, index));
  const uint8_t* raw = nullptr;
  size_t childrenAt = r.position();
  if (!r.ReadBytes(2u * childCount, raw)) return Truncated(r, at(kind, index, "child", 0));
  // The stores were reserved for the whole input, so these runs never move.
  size_t first = tbXml.childStore_.size();
  for (uint16_t i = 0; i < childCount; ++i) {
    uint16_t child = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    if (child >= nodeCount_)
      return Fail("child number out of range", at(kind, index, "child", i), childrenAt + 2 * i);
    tbXml.childStore_.push_back(child);
  }
  node.childrenIds = std::span<const uint16_t>(tbXml.childStore_.data() + first, childCount);

  size_t valueCount = tbXml.nodeTemplates[node.templateId].attributeNames.size();
  valueOffsets_.push_back(static_cast<uint32_t>(r.position()));
  if (!r.ReadBytes(4 * valueCount, raw)) return Truncated(r, at(kind, index, "attribute value", 0));
  first = tbXml.valueStore_.size();
  for (size_t i = 0; i < valueCount; ++i) {
    const uint8_t* v = raw + 4 * i;
    tbXml.valueStore_.push_back(static_cast<int32_t>(
        static_cast<uint32_t>(v[0]) | (static_cast<uint32_t>(v[1]) << 8) |
        (static_cast<uint32_t>(v[2]) << 16) | (static_cast<uint32_t>(v[3]) << 24)));
  }
  node.attributeValues = std::span<const int32_t>(tbXml.valueStore_.data() + first, valueCount);

  uint8_t hasText = 0;
  if (!r.ReadByte(hasText)) return Truncated(r, at(kind, index));
  textOffsets_.push_back(static_cast<uint32_t>(r.position()));
  if (hasText == 1 && !r.ReadInt32(node.text)) return Truncated(r, at(kind, index, "text", 0));
  return true;
}

bool TbXmlDeserializer::ReadPool(BinaryReader& r, TbXml& tbXml, std::vector<std::string_view>& pool,
                                 const char* name) {
  size_t countAt = r.position();
  int32_t count = 0;
  if (!r.ReadInt32(count)) return Truncated(r, name);
  if (count < 0) return Fail("negative count", name, countAt);
  // Every string takes at least its length byte.
  if (static_cast<size_t>(count) > r.remaining()) return Truncated(r, name);
  pool.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    if (!ReadString(r, tbXml, &pool[i], GlobalUtil::StringBuilder(name, " entry ", i)))
      return false;
  return true;
}

bool TbXmlDeserializer::DeserializeStringPool(BinaryReader& r, TbXml& tbXml) {
  return ReadPool(r, tbXml, tbXml.stringPool, "string pool");
}

bool TbXmlDeserializer::DeserializeValuePool(BinaryReader& r, TbXml& tbXml) {
  return ReadPool(r, tbXml, tbXml.valuePool, "value pool");
}

// Pool indices can only be checked once both pools are read.
bool TbXmlDeserializer::CheckIndices(const TbXml& tbXml) {
  size_t strings = tbXml.stringPool.size(), values = tbXml.valuePool.size();
  for (size_t n = 0; n < tbXml.nodes.size(); ++n) {
    const TbXmlNode& node = tbXml.nodes[n];
    const auto& types = tbXml.nodeTemplates[node.templateId].attributeTypes;
    for (size_t i = 0; i < node.attributeValues.size(); ++i) {
      int32_t v = node.attributeValues[i];
      size_t limit = types[i] == TB_XML_ATTRIBUTE_TYPE::DOUBLE ? values : strings;
      if (v < 0 || static_cast<size_t>(v) >= limit)
        return Fail("pool index out of range", at("element", n, "attribute value", i),
                    valueOffsets_[n] + 4 * i);
    }
    if (node.text != -1 && (node.text < 0 || static_cast<size_t>(node.text) >= strings))
      return Fail("text index out of range", at("element", n), textOffsets_[n]);
  }
  return true;
}

std::unique_ptr<TbXml> TbXmlDeserializer::DeserializeXmlBytes(std::span<const uint8_t> xmlBytes) {
  error_ = {};
  pending_.clear();
  valueOffsets_.clear();
  textOffsets_.clear();
  if (xmlBytes.empty()) {
    Fail("no data", "start", 0);
    return nullptr;
  }
  auto tbXml = std::make_unique<TbXml>();
  BinaryReader r(xmlBytes.data(), xmlBytes.size());
  tbXml->arena_.reserve(xmlBytes.size());

  uint16_t templateCount = 0;
  if (!r.ReadUInt16(templateCount)) return Truncated(r, "template count"), nullptr;
  if (r.remaining() < kMinTemplateBytes * templateCount) return Truncated(r, "templates"), nullptr;
  tbXml->nodeTemplates.reserve(templateCount);
  for (int i = 0; i < templateCount; ++i)
    if (!DeserializeNodeTemplate(r, i, *tbXml)) return nullptr;

  uint16_t nodeCount = 0;
  if (!r.ReadUInt16(nodeCount)) return Truncated(r, "element count"), nullptr;
  if (r.remaining() < kMinElementBytes * nodeCount) return Truncated(r, "elements"), nullptr;
  nodeCount_ = nodeCount;
  tbXml->nodes.reserve(nodeCount);
  tbXml->childStore_.reserve(r.remaining() / 2);
  tbXml->valueStore_.reserve(r.remaining() / 4);
  for (int i = 0; i < nodeCount; ++i)
    if (!DeserializeNode(r, i, *tbXml)) return nullptr;

  if (!DeserializeStringPool(r, *tbXml) || !DeserializeValuePool(r, *tbXml) ||
      !CheckIndices(*tbXml))
    return nullptr;

  for (const PendingText& p : pending_)
    *p.target = std::string_view(tbXml->arena_.data() + p.offset, p.length);
  for (TbXmlNodeTemplate& t : tbXml->nodeTemplates) t.BuildMapping();

  TbXmlNode& doc = tbXml->docNode;
  doc.tbXml = tbXml.get();
  doc.text = -1;
  doc.templateId = 0;
  if (nodeCount > 0) doc.childrenIds = std::span<const uint16_t>(&tbXml->docChild_, 1);
  return tbXml;
}
