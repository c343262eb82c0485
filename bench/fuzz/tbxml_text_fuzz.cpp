// XML text through the tbxml tool's reader, encoder and decoder. Whatever the reader accepts
// and the encoder can hold must load, decode, and read and encode again to the same bytes:
// decode writes nothing the reader would refuse or read differently.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/TbXml.h"
#include "tbxml_codec.h"
#include "xml_text_reader.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "tbxml_text: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pugi::xml_document doc;
  std::string error;
  if (!tbxmltool::ReadXmlText(text, doc, error)) {
    if (error.empty()) fail("refused without a reason", "");
    return 0;
  }
  for (bool allStrings : {false, true}) {
    tbxmltool::EncodeOptions options;
    options.allStrings = allStrings;
    tbxmltool::EncodeStats stats;
    std::string first, second;
    if (!tbxmltool::Encode(doc, options, first, stats, error)) return 0;  // a limit passed
    TbXmlError loadError;
    auto tb = TbXml::Load(first, &loadError);
    if (!tb) fail("the encoding does not load", loadError.ToString());
    std::string xml;
    if (!tbxmltool::Decode(
            *tb, [&](std::string_view piece) { return xml.append(piece), true; }, error))
      fail("the encoding does not decode", error);
    pugi::xml_document again;
    if (!tbxmltool::ReadXmlText(xml, again, error)) fail("the decoded text is refused", error);
    if (!tbxmltool::Encode(again, options, second, stats, error))
      fail("the decoded text does not encode", error);
    if (first != second) fail("encode, decode, encode changes the bytes", xml);
  }
  return 0;
}
