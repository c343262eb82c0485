#pragma once
// A read-only XML document in the tiny binary form: element names and attribute names are
// factored into templates, texts and numbers are pooled once, and each element keeps a
// template number, child numbers and pool indices.
//
//   TbXmlError error;
//   auto doc = TbXml::Load(bytes, &error);
//   if (!doc) log(error.ToString());
//   for (const TbXmlNode* item : doc->docNode.GetNodes("root/items/item"))
//     use(item->GetIntValue("id", -1), item->GetStringValue("name", ""));
//
// All integers are little-endian. A string is its UTF-8 byte length in 7-bit groups (least
// significant first, high bit set when another group follows), then the bytes.
//   uint16 T, T templates: uint16 id, string name, uint16 A, A strings, A type bytes
//   uint16 N, N elements: uint16 id, uint16 template, uint16 C, C uint16 children,
//                         A int32 pool indices (A of its template), uint8 has-text
//                         (1: an int32 text index follows)
//   int32 S, S strings (text pool); int32 V, V strings (numeric pool, decimal text)
// Element 0 is the root; `docNode` is a synthetic node whose only child it is.
//
// Load checks every number against what it indexes and that the elements form one tree under
// element 0 (each reached once), so a loaded document can be walked without further checks
// and a path query visits each element at most once per block. Ill-formed UTF-8 in a string reads as U+FFFD.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/TbXmlNode.h"

struct TbXmlError {
  std::string what;   // "the data ends early", "child number out of range"...
  std::string where;  // "element 12, child 3"
  size_t offset = 0;  // byte offset of the field at fault
  std::string ToString() const;
};

class TbXml {
 public:
  std::vector<TbXmlNodeTemplate> nodeTemplates;
  std::vector<TbXmlNode> nodes;
  std::vector<std::string_view> stringPool;
  std::vector<std::string_view> valuePool;
  TbXmlNode docNode;

  TbXml() = default;
  ~TbXml();
  TbXml(const TbXml&) = delete;
  TbXml& operator=(const TbXml&) = delete;

  // The document, or nothing (with `error` filled when given) for empty or malformed bytes.
  static std::unique_ptr<TbXml> Load(std::span<const uint8_t> xmlBytes,
                                     TbXmlError* error = nullptr);
  static std::unique_ptr<TbXml> Load(std::string_view xmlBytes, TbXmlError* error = nullptr) {
    return Load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xmlBytes.data()),
                                         xmlBytes.size()),
                error);
  }

  // Empties the document. Nodes taken from it before stay readable as empty nodes.
  void Destroy();

 private:
  friend class TbXmlDeserializer;
  std::string arena_;                 // the input's bytes: every well-formed string is a view here
  std::deque<std::string> repaired_;  // strings that were not well-formed UTF-8, mended
  std::unique_ptr<uint16_t[]> childStore_;  // every element's children, one run per element
  std::unique_ptr<int32_t[]> valueStore_;   // every element's attribute values, one run each
  uint16_t docChild_ = 0;
  std::vector<TbXmlNode> retired_;  // the nodes after Destroy, kept for those still held
};
