#pragma once
// Reads the tiny binary XML form into a TbXml (format in TbXml.h).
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
  bool Fail(std::string what, std::string where, size_t offset);
  bool Truncated(BinaryReader& r, const std::string& where) {
    return Fail("the data ends early", where, r.position());
  }
  // Reads one string into the arena; `target` is set once loading is done.
  bool ReadString(BinaryReader& r, TbXml& tbXml, std::string_view* target,
                  const std::string& where);
  bool ReadPool(BinaryReader& r, TbXml& tbXml, std::vector<std::string_view>& pool,
                const char* name);
  bool CheckIndices(const TbXml& tbXml);

  struct PendingText {
    std::string_view* target;
    size_t offset, length;
  };
  std::vector<PendingText> pending_;
  // Byte offsets of each element's attribute values and text index, for error messages.
  std::vector<uint32_t> valueOffsets_, textOffsets_;
  size_t nodeCount_ = 0;
  TbXmlError error_;
};
