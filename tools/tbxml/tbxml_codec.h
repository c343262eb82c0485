#pragma once
// XML text <-> the tiny binary form, for the tbxml tool.
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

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

// Takes the XML text piece by piece; false stops the writing.
using XmlSink = std::function<bool(std::string_view)>;

// False with `error` set when `tbXml` has no elements or holds a name, a repeated attribute
// name or a text that XML cannot carry. (A loaded document is always a tree under element 0.)
bool CheckDecodable(const TbXml& tbXml, std::string& error);
// Writes a checked `tbXml` as indented XML text (each element's text before its children,
// nothing added inside an element with text), in pieces; false when `write` fails.
bool WriteXml(const TbXml& tbXml, const XmlSink& write);
// Both.
bool Decode(const TbXml& tbXml, const XmlSink& write, std::string& error);

// Text that goes to the numeric pool: a plain decimal number such as -12, 1.5 or 2e10.
bool IsNumberText(std::string_view text);

}  // namespace tbxmltool
