#pragma once
// Reads the tiny binary XML form into a TbXml (format in TbXml.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/BinaryReader.h"
#include "data/TbXml.h"

class TbXmlDeserializer {
 public:
  // The document, or nothing with `error()` saying what, where and at which byte.
  std::unique_ptr<TbXml> DeserializeXmlBytes(std::span<const uint8_t> xmlBytes);
  const TbXmlError& error() const { return error_; }

  // The steps, in file order; false after recording the error.
  bool DeserializeNodeTemplate(BinaryReader& binaryReader, int index, TbXml& tbXml);
  bool DeserializeNode(BinaryReader& binaryReader, int index, TbXml& tbXml);
  bool DeserializeStringPool(BinaryReader& binaryReader, TbXml& tbXml);
  bool DeserializeValuePool(BinaryReader& binaryReader, TbXml& tbXml);

 private:
  // A place in the file, written out only when it goes into an error.
  struct Where {
    const char* kind;
    size_t index = SIZE_MAX;
    const char* part = nullptr;
    size_t partIndex = 0;
    std::string ToString() const;
  };
  bool Fail(std::string what, const Where& where, size_t offset);
  bool Truncated(BinaryReader& r, const Where& where) {
    return Fail("the data ends early", where, r.position());
  }
  // Reads one string: `target` views it in the arena, or in the document's repaired texts
  // when it is not well-formed UTF-8.
  bool ReadString(BinaryReader& r, TbXml& tbXml, std::string_view* target, const Where& where);
  bool ReadPool(BinaryReader& r, TbXml& tbXml, std::vector<std::string_view>& pool,
                const char* name);
  bool CheckIndices(const TbXml& tbXml);
  // Refuses an element reached twice from element 0 (shared or in a cycle) or not at all.
  bool CheckTree(const TbXml& tbXml);

  const uint8_t* input_ = nullptr;
  // The largest pool indices seen, read unsigned; 0 also stands for none, so an empty pool
  // always takes the full check.
  uint32_t largestString_ = 0, largestValue_ = 0;
  // Byte offset of each element's attribute values, for error messages.
  std::vector<uint32_t> valueOffsets_;
  size_t childrenUsed_ = 0, valuesUsed_ = 0;
  size_t nodeCount_ = 0;
  TbXmlError error_;
};
