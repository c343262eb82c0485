// tbxml: XML text to and from the tiny binary form, and a look inside binary files.
#include <cstdio>
#include <iostream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "common/tool_usage.h"
#include "data/TbXml.h"
#include "engine/io/files.h"
#include "tbxml_codec.h"
#include "xml_text_reader.h"

namespace {

// kUsage covers files that cannot be read or written as well as a wrong command line; kBadData
// means the input was read but its content was refused.
constexpr int kOk = 0, kBadData = 1, kUsage = 2;

const char* kUsageText =
    "usage:\n"
    "  tbxml encode [--strings] IN.xml OUT.tbxml\n"
    "  tbxml decode IN.tbxml OUT.xml\n"
    "  tbxml dump FILE.tbxml\n"
    "  tbxml query FILE.tbxml PATH [ATTRIBUTE...]\n";

int usage() {
  return toolusage::refuse(kUsageText);
}

// Prints the reason itself, so a caller only has to choose the exit code.
bool readFile(const std::string& path, std::string& out) {
  if (auto s = engine::Files::readText(path, out); !s) {
    std::cerr << "tbxml: " << s.message << "\n";
    return false;
  }
  return true;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  if (auto s = engine::Files::writeText(path, bytes); !s) {
    std::cerr << "tbxml: " << s.message << "\n";
    return false;
  }
  return true;
}

// Loads a binary file: exit code in `code` when it fails.
std::unique_ptr<TbXml> loadBinary(const std::string& path, int& code) {
  // An unreadable file gives kUsage, and one that TbXml::Load refuses gives kBadData. On success
  // `code` is not touched, so callers set it to kOk beforehand.
  std::string bytes;
  if (!readFile(path, bytes)) {
    code = kUsage;
    return nullptr;
  }
  TbXmlError error;
  auto doc = TbXml::Load(bytes, &error);
  if (!doc) {
    std::cerr << "tbxml: " << path << ": " << error.ToString() << "\n";
    code = kBadData;
  }
  return doc;
}

int encode(const std::vector<std::string>& args) {
  tbxmltool::EncodeOptions options;
  std::vector<std::string> files;
  // --strings is recognised in any position. Every other word counts as a file name, so a mistyped
  // option such as "--string a.xml b.tbxml" makes three names and ends in the usage text.
  for (const auto& a : args) {
    if (a == "--strings")
      options.allStrings = true;
    else
      files.push_back(a);
  }
  if (files.size() != 2) return usage();
  std::string text;
  if (!readFile(files[0], text)) return kUsage;
  pugi::xml_document doc;
  std::string bytes, error;
  if (!tbxmltool::ReadXmlText(text, doc, error)) {
    std::cerr << "tbxml: " << files[0] << ": " << error << "\n";
    return kBadData;
  }
  tbxmltool::EncodeStats stats;
  if (!tbxmltool::Encode(doc, options, bytes, stats, error)) {
    std::cerr << "tbxml: " << files[0] << ": " << error << "\n";
    return kBadData;
  }
  // Reached only once the whole document is encoded in memory, so a refused input leaves an
  // existing output file as it was.
  if (!writeFile(files[1], bytes)) return kUsage;
  std::cerr << "encoded " << stats.elements << " elements, " << stats.templates << " templates, "
            << stats.texts << " texts, " << stats.numbers << " numbers, " << bytes.size()
            << " bytes; dropped " << stats.comments << " comments, " << stats.instructions
            << " processing instructions, " << stats.declarations << " declarations, "
            << stats.doctypes << " doctypes\n";
  return kOk;
}

int decode(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  int code = kOk;
  auto tb = loadBinary(args[0], code);
  if (!tb) return code;
  std::string error;
  // Must come before the output is opened: opening truncates it, and a document that XML cannot
  // carry would cost the user the old file.
  if (!tbxmltool::CheckDecodable(*tb, error)) {
    std::cerr << "tbxml: " << args[0] << ": " << error << "\n";
    return kBadData;
  }
  // Written as it is made: the text of a deep document is many times its binary size.
  engine::File out;
  engine::FileStatus status = out.open(args[1], engine::FileMode::Truncate);
  const bool opened = status.ok();
  // A failed open skips WriteXml through the &&. The lambda keeps the write's own status, since
  // WriteXml reports only false and the message would be lost.
  bool written = opened && tbxmltool::WriteXml(*tb, [&](std::string_view piece) {
                   status = out.write(piece.data(), piece.size());
                   return status.ok();
                 });
  // Closing can still fail after successful writes, so its status decides the result too.
  if (written) status = out.close();
  if (!written || !status) {
    std::cerr << "tbxml: " << (status.message.empty() ? args[1] : status.message) << "\n";
    // Comes before the remove, because some platforms refuse to delete a file that is still open.
    // The remove itself depends on `opened`: if the open failed, whatever stands at that path was
    // not written by this run.
    out = engine::File();
    if (opened) engine::Files::remove(args[1]);  // no half-written document left behind
    return kUsage;
  }
  return kOk;
}

// Puts a pool entry between quotes, with a line feed shown as \n. Backslashes are doubled so that
// a real line feed and the two characters \n print differently: a"b becomes "a\"b".
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

int dump(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  int code = kOk;
  auto tb = loadBinary(args[0], code);
  if (!tb) return code;
  std::cout << "templates " << tb->nodeTemplates.size() << "\n";
  for (size_t i = 0; i < tb->nodeTemplates.size(); ++i) {
    const TbXmlNodeTemplate& t = tb->nodeTemplates[i];
    std::cout << "  #" << i << " id=" << t.id << " name=" << quoted(t.name);
    // attributeNames and attributeTypes run in parallel: entry `a` of one belongs to entry `a` of
    // the other.
    for (size_t a = 0; a < t.attributeNames.size(); ++a)
      std::cout << " " << t.attributeNames[a] << ":"
                << (t.attributeTypes[a] == TB_XML_ATTRIBUTE_TYPE::DOUBLE ? "number" : "text");
    std::cout << "\n";
  }
  std::cout << "elements " << tb->nodes.size() << "\n";
  for (size_t i = 0; i < tb->nodes.size(); ++i) {
    const TbXmlNode& n = tb->nodes[i];
    std::cout << "  #" << i << " id=" << n.id << " template=" << n.templateId << " children=[";
    for (size_t c = 0; c < n.childrenIds.size(); ++c)
      std::cout << (c ? " " : "") << n.childrenIds[c];
    std::cout << "] values=[";
    // These are pool indexes and not the values themselves. The template's type at the same
    // position tells whether an index is for the value pool or the string pool. The text index
    // after them is -1 for an element without text.
    for (size_t v = 0; v < n.attributeValues.size(); ++v)
      std::cout << (v ? " " : "") << n.attributeValues[v];
    std::cout << "] text=" << n.text << "\n";
  }
  std::cout << "string pool " << tb->stringPool.size() << "\n";
  for (size_t i = 0; i < tb->stringPool.size(); ++i)
    std::cout << "  #" << i << " " << quoted(tb->stringPool[i]) << "\n";
  std::cout << "value pool " << tb->valuePool.size() << "\n";
  for (size_t i = 0; i < tb->valuePool.size(); ++i)
    std::cout << "  #" << i << " " << quoted(tb->valuePool[i]) << "\n";
  return kOk;
}

int query(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  int code = kOk;
  auto tb = loadBinary(args[0], code);
  if (!tb) return code;
  auto found = tb->docNode.GetNodes(args[1]);
  for (const TbXmlNode* n : found) {
    // The distance from the start of tb->nodes is the element's index, the same number that dump
    // prints after "#".
    std::cout << "#" << (n - tb->nodes.data());
    // Built afresh for each match, because with no attributes named on the command line the list
    // comes from that element's own keys.
    std::vector<std::string> names(args.begin() + 2, args.end());
    if (names.empty()) names = n->GetKeyList();
    for (const auto& name : names) {
      auto v = n->GetValue(name);
      // The bare (none) marks an attribute the element lacks; an empty value prints as "" in
      // quotes.
      std::cout << "\t" << name << "=" << (v ? quoted(*v) : std::string("(none)"));
    }
    if (n->text != -1) std::cout << "\ttext=" << quoted(n->GetText());
    std::cout << "\n";
  }
  // Goes to stderr so that stdout holds only the matches. Finding nothing is still a success.
  std::cerr << found.size() << " matches\n";
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolusage::asksForHelp(argc, argv, true)) return toolusage::help(kUsageText);
  if (argc < 2) return usage();
  std::string command = argv[1];
  // The argc check above makes argv + 2 a valid position. With a command and nothing after it the
  // range is empty, and the command's own count check answers with the usage text.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "encode") return encode(args);
  if (command == "decode") return decode(args);
  if (command == "dump") return dump(args);
  if (command == "query") return query(args);
  return usage();
}
