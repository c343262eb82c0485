#pragma once
// XML text read strictly into a pugi document for the encoder. Text that is not well-formed
// XML 1.0 is refused, and what the document says arrives unchanged: character references are
// checked and expanded, entities declared in the document's own subset are expanded (their
// markup included), and anything that would need a file outside the document (an external
// entity, a parameter entity, attribute defaults) is refused rather than passed over.
//
// White space alone between two pieces of markup is dropped, as the encoder has always
// done; CDATA sections and text from references are always kept.
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace tbxmltool {

// The document, or false with `error` saying what is wrong and where ("line 3, column 7,
// byte 41"). Only UTF-8 text is read.
bool ReadXmlText(std::string_view text, pugi::xml_document& doc, std::string& error);

}  // namespace tbxmltool
