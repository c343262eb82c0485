#pragma once
// XML text <-> the tiny binary form, for the tbxml tool.
#include <pugixml.hpp>
#include <string>

#include "data/TbXml.h"

namespace tbxmltool {

struct EncodeOptions {
  bool allStrings = false;  // every attribute value to the text pool, none to the numeric one
};

struct EncodeStats {
  size_t elements = 0, templates = 0, texts = 0, numbers = 0;
  size_t comments = 0, instructions = 0, declarations = 0, doctypes = 0;  // dropped
};

// The binary form of `doc`, or false with `error` set (no root element, a limit passed).
bool Encode(const pugi::xml_document& doc, const EncodeOptions& options, std::string& bytes,
            EncodeStats& stats, std::string& error);

// `tbXml` as an XML document, or false with `error` set when it is not a tree under element 0
// or holds a name or text XML cannot carry.
bool Decode(const TbXml& tbXml, pugi::xml_document& doc, std::string& error);

// Text that goes to the numeric pool: a plain decimal number such as -12, 1.5 or 2e10.
bool IsNumberText(std::string_view text);

}  // namespace tbxmltool
