// The tbxml tool: its encoding read back by TbXml next to pugixml's reading of the same text,
// stable round trips, exact bytes, limits and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <pugixml.hpp>
#include <random>

#include "../tools/tool_runner.h"
#include "base/GlobalUtil.h"
#include "data/TbXml.h"
#include "data_fixture.h"
#include "tbxml_fixture.h"

using tooltest::RunResult;

namespace {

class TbXmlToolTest : public DataFolderTest {
 protected:
  RunResult tool(const std::vector<std::string>& args) { return tooltest::run("tbxml", args); }
  std::string file(const std::string& name) { return root + "/" + name; }
};

// A game-data document with numbers, texts, repeated shapes, CDATA, comments and nesting.
std::string gameData(int items, unsigned seed) {
  // The generator's sequence is fixed by the C++ standard and is used without a distribution, so a
  // seed gives the same document on each platform.
  std::mt19937 rng(seed);
  // Exactly one comment is written, and BinaryReadsLikeTheText looks for "dropped 1 comments" in
  // the tool's output.
  std::string xml = "<?xml version=\"1.0\"?>\n<!-- generated -->\n<root version=\"3\">\n<items>\n";
  for (int i = 0; i < items; ++i) {
    xml +=
        "<item id=\"" + std::to_string(i) + "\" name=\"item " + std::to_string(rng() % 50) + "\"";
    if (rng() % 3 == 0) xml += " price=\"" + std::to_string(rng() % 1000) + ".5\"";
    // Covers escaped characters and a three-byte UTF-8 character inside an attribute.
    if (rng() % 4 == 0) xml += " tag=\"&lt;rare&gt; &amp; \xE4\xB8\xAD\"";
    xml += ">";
    if (rng() % 2) xml += "text " + std::to_string(i % 7);
    // CDATA can follow plain text in the same item. The binary form has one text per element, so
    // both pieces must come out joined.
    if (rng() % 5 == 0) xml += "<![CDATA[ <raw> ]]>";
    if (rng() % 3 == 0) xml += "<stat kind=\"hp\" value=\"" + std::to_string(rng() % 90) + "\"/>";
    xml += "</item>\n";
  }
  xml += "</items>\n<empty/>\n</root>\n";
  return xml;
}

// Joins the element's own text and CDATA pieces, leaving out the text of child elements, to match
// what GetText returns.
std::string joinedText(pugi::xml_node n) {
  std::string t;
  for (pugi::xml_node c : n.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) t += c.value();
  return t;
}

// Compares the two readings element by element, in document order.
void expectSameTree(const pugi::xml_document& xml, const TbXml& tb) {
  // An explicit stack replaces recursion. A failed ASSERT leaves only this function, and the
  // calling test goes on.
  std::vector<std::pair<pugi::xml_node, const TbXmlNode*>> stack{
      {xml.document_element(), &tb.nodes[0]}};
  size_t compared = 0;
  while (!stack.empty()) {
    auto [x, t] = stack.back();
    stack.pop_back();
    ++compared;
    ASSERT_EQ(std::string(tb.nodeTemplates[t->templateId].name), x.name());
    std::vector<std::string> names;
    for (pugi::xml_attribute a : x.attributes()) {
      names.push_back(a.name());
      EXPECT_EQ(t->GetStringValue(a.name(), "(none)"), a.value()) << a.name();
      int expected = 0;
      if (!GlobalUtil::TryParseInt(a.value(), expected)) expected = 0;
      // Mirrors the getter's rule: an empty value gives the default -7, and a value that
      // TryParseInt refuses gives 0.
      EXPECT_EQ(t->GetIntValue(a.name(), -7), *a.value() ? expected : -7) << a.value();
    }
    EXPECT_EQ(t->GetKeyList(), names);
    EXPECT_EQ(t->GetText(), joinedText(x));
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node c : x.children())
      if (c.type() == pugi::node_element) children.push_back(c);
    ASSERT_EQ(children.size(), t->childrenIds.size());
    // Children are pushed last to first so that they are popped in document order. The test before
    // the decrement also covers an element with no children, where an unsigned index could not go
    // below zero.
    for (size_t i = children.size(); i-- > 0;)
      stack.push_back({children[i], &tb.nodes[t->childrenIds[i]]});
  }
  // Equal counts show that the binary holds no element beyond those reached from the root.
  EXPECT_EQ(compared, tb.nodes.size());
}

}  // namespace

TEST_F(TbXmlToolTest, BinaryReadsLikeTheText) {
  writeBytes(file("a.xml"), gameData(300, 1));
  for (const char* mode : {"", "--strings"}) {
    std::vector<std::string> args{"encode", file("a.xml"), file("a.tbxml")};
    // The option goes directly after the command word, before the file names.
    if (*mode) args.insert(args.begin() + 1, mode);
    RunResult r = tool(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("dropped 1 comments"), std::string::npos) << r.out;
    TbXmlError error;
    auto tb = TbXml::Load(readBytes(file("a.tbxml")), &error);
    ASSERT_TRUE(tb) << error.ToString();
    if (*mode) {
      // With --strings, numbers are stored as text too, so the numeric pool stays empty.
      EXPECT_TRUE(tb->valuePool.empty());
    }
    pugi::xml_document xml;
    // By default pugixml drops text made only of white space, so the line breaks between the
    // generated tags do not appear as text in the comparison.
    ASSERT_TRUE(xml.load_file(file("a.xml").c_str()));
    expectSameTree(xml, *tb);
    // Paths answer what a walk over the text finds.
    size_t items = 0, stats = 0;
    for (pugi::xml_node item : xml.child("root").child("items").children("item")) {
      ++items;
      // An item has at most one stat, so counting the items that have one gives the number of stat
      // elements.
      stats += item.child("stat") ? 1 : 0;
    }
    EXPECT_EQ(tb->docNode.GetNodes("root/items/item").size(), items);
    EXPECT_EQ(tb->docNode.GetNodes("root/items/item/stat").size(), stats);
    EXPECT_EQ(tb->docNode.GetNodes("root/empty").size(), 1u);
  }
}

// The path is a.xml, 1.tbxml, b.xml, 2.tbxml. The binaries are compared and not the XML texts,
// because encoding drops the comment and b.xml cannot equal a.xml. Both encodings must use the
// same mode.
TEST_F(TbXmlToolTest, EncodeDecodeEncodeGivesTheSameBytes) {
  writeBytes(file("a.xml"), gameData(120, 2));
  for (const char* mode : {"", "--strings"}) {
    std::vector<std::string> first{"encode", file("a.xml"), file("1.tbxml")};
    std::vector<std::string> second{"encode", file("b.xml"), file("2.tbxml")};
    if (*mode) {
      first.insert(first.begin() + 1, mode);
      second.insert(second.begin() + 1, mode);
    }
    ASSERT_EQ(tool(first).exitCode, 0);
    RunResult d = tool({"decode", file("1.tbxml"), file("b.xml")});
    ASSERT_EQ(d.exitCode, 0) << d.out;
    ASSERT_EQ(tool(second).exitCode, 0);
    EXPECT_EQ(readBytes(file("1.tbxml")), readBytes(file("2.tbxml"))) << mode;
  }
}

TEST_F(TbXmlToolTest, ExactBytesOfATinyDocument) {
  writeBytes(file("t.xml"), "<a x=\"1\" y=\"t\">hi</a>");
  ASSERT_EQ(tool({"encode", file("t.xml"), file("t.tbxml")}).exitCode, 0);
  const unsigned char expected[] = {
      0x01, 0x00,                                           // one template
      0x00, 0x00, 0x01, 'a',  0x02, 0x00,                   // id 0, "a", two attributes
      0x01, 'x',  0x01, 'y',  0x00, 0x01,                   // names, then types: number, text
      0x01, 0x00,                                           // one element
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                   // id 0, template 0, no children
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // x: number 0, y: text 0
      0x01, 0x01, 0x00, 0x00, 0x00,                         // text: text 1
      0x02, 0x00, 0x00, 0x00, 0x01, 't',  0x02, 'h',  'i',  // text pool
      0x01, 0x00, 0x00, 0x00, 0x01, '1',                    // numeric pool
  };
  EXPECT_EQ(readBytes(file("t.tbxml")),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  RunResult q = tool({"query", file("t.tbxml"), "a", "x", "y", "z"});
  EXPECT_EQ(q.exitCode, 0);
  // The query prints the match and the requested attributes in the order asked; z is not in the
  // document and shows as (none).
  EXPECT_NE(q.out.find("#0\tx=\"1\"\ty=\"t\"\tz=(none)\ttext=\"hi\"\n"), std::string::npos)
      << q.out;
}

TEST_F(TbXmlToolTest, LimitsAndRefusals) {
  std::string many = "<r>";
  // With the root this makes 65536 elements, one more than a 16-bit count can hold.
  for (int i = 0; i < 65535; ++i) many += "<a/>";
  writeBytes(file("max.xml"), many + "</r>");
  RunResult r = tool({"encode", file("max.xml"), file("max.tbxml")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("too many elements: 65536"), std::string::npos) << r.out;
  // Cutting the last four characters removes one <a/>, which leaves 65534 children and the root:
  // 65535 elements, the largest number allowed.
  writeBytes(file("ok.xml"), many.substr(0, many.size() - 4) + "</r>");
  EXPECT_EQ(tool({"encode", file("ok.xml"), file("ok.tbxml")}).exitCode, 0);
  EXPECT_EQ(
      tool({"query", file("ok.tbxml"), "r/a", "x"}).out.find("65534 matches") != std::string::npos,
      true);

  // An XML document has exactly one root element, so this is refused, as are the crossed tags
  // below.
  writeBytes(file("two.xml"), "<a/><b/>");
  EXPECT_EQ(tool({"encode", file("two.xml"), file("two.tbxml")}).exitCode, 1);
  writeBytes(file("bad.xml"), "<a><b></a>");
  EXPECT_EQ(tool({"encode", file("bad.xml"), file("bad.tbxml")}).exitCode, 1);

  using namespace tbxmltest;
  struct Case {
    const char* name;
    Doc doc;
    const char* message;
  } cases[] = {
      {"shared child", {{{"a", {}}}, {{0, {1, 1}}, {0, {}}}, {}, {}}, "reached twice"},
      {"cycle", {{{"a", {}}}, {{0, {1}}, {0, {0}}}, {}, {}}, "reached twice"},
      {"orphan", {{{"a", {}}}, {{0, {}}, {0, {}}}, {}, {}}, "not under the root"},
      {"empty name", {{{"", {}}}, {{0, {}}}, {}, {}}, "cannot be written as XML"},
      {"bad name", {{{"1a", {}}}, {{0, {}}}, {}, {}}, "cannot be written as XML"},
      {"repeated attribute",
       {{{"a", {{"x", 1}, {"x", 1}}}}, {{0, {}, {0, 0}}}, {"v"}, {}},
       "repeated"},
      {"control text", {{{"a", {}}}, {{0, {}, {}, 1, 0}}, {"\x01"}, {}}, "text cannot"},
  };
  for (const auto& c : cases) {
    writeBytes(file("c.tbxml"), c.doc.bytes());
    RunResult d = tool({"decode", file("c.tbxml"), file("c.xml")});
    EXPECT_EQ(d.exitCode, 1) << c.name;
    EXPECT_NE(d.out.find(c.message), std::string::npos) << c.name << ": " << d.out;
  }

  // One byte is only half of the 16-bit template count.
  writeBytes(file("cut.tbxml"), "\x01");
  r = tool({"dump", file("cut.tbxml")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("the data ends early"), std::string::npos) << r.out;
  // Exit code 2 stands for a file that is missing or a command line that is wrong, here an unknown
  // command and an encode without an output file. Refused content gives 1, as above.
  EXPECT_EQ(tool({"dump", file("missing.tbxml")}).exitCode, 2);
  EXPECT_EQ(tool({"frobnicate"}).exitCode, 2);
  EXPECT_EQ(tool({"encode", file("ok.xml")}).exitCode, 2);
}

// Text that is not well-formed XML, or whose meaning the encoder could not keep, is refused
// with the reason and the place; nothing is written.
TEST_F(TbXmlToolTest, EncodeRefusesWhatItCannotKeepAsWritten) {
  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><r>&l9;</r>";
  struct Case {
    std::string xml;
    const char* message;
  } cases[] = {
      // Character references and characters.
      {"<a>a&#0;b</a>", "names a character XML does not allow (line 1, column 5, byte 4)"},
      {"<a>&#xD800;</a>", "names a character XML does not allow"},
      {"<a>&#x110000;</a>", "names a character XML does not allow"},
      {"<a>&#99999999999999999999;</a>", "names a character XML does not allow"},
      {"<a x='&#1;'/>", "names a character XML does not allow"},
      {"<a>&#x;</a>", "not closed by \";\""},
      {"<a>&#12a;</a>", "other than digits"},
      {"<a>\x01</a>", "character U+0001 is not allowed in XML"},
      {"<a>\xEF\xBF\xBE</a>", "character U+FFFE is not allowed"},
      {"<a>\xff</a>", "not well-formed UTF-8"},
      {"<a>\xC0\xAF</a>", "not well-formed UTF-8"},
      // Entities: expanded or refused, never kept as their reference.
      {"<a>&e;</a>", "the entity &e; is not declared"},
      {"<!DOCTYPE a SYSTEM \"a.dtd\"><a>&e;</a>", "the entity &e; is not declared"},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>", "&e; is external"},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"x\" NDATA n>]><a>&e;</a>", "unparsed entity &e;"},
      {"<!DOCTYPE a [<!ENTITY e \"&f;\"><!ENTITY f \"&e;\">]><a>&e;</a>",
       "the entity &e; refers to itself (line 1, column 53, byte 52, in entity &f;)"},
      {"<!DOCTYPE a [<!ENTITY e \"<b>\">]><a>&e;</b></a>", "<b> is not ended within the entity"},
      {"<!DOCTYPE a [<!ENTITY e \"</a>\">]><a>&e;</a>", "has no start tag in the entity"},
      {"<!DOCTYPE a [<!ENTITY e \"<\">]><a x='&e;'/>", "\"<\" in an attribute value"},
      {"<!DOCTYPE a [<!ENTITY % p \"x\">]><a/>", "parameter entities are not read"},
      {"<!DOCTYPE a [%p;]><a/>", "parameter entity references are not read"},
      {"<!DOCTYPE a [<!ATTLIST a x CDATA \"d\">]><a/>", "attribute-list declarations"},
      {laughs, "entity references expand to more than 32 MiB"},
      {"<a>&</a>", "expected a name after \"&\""},
      {"<a>&amp</a>", "not closed by \";\""},
      // Structure.
      {"<a/>junk", "content after the root element (line 1, column 5, byte 4)"},
      {"<a/>\n<b/>", "a second root element (line 2, column 1, byte 5)"},
      {"<a/><!DOCTYPE a>", "content after the root element"},
      {"junk<a/>", "text before the root element"},
      {"", "no root element"},
      {"<!-- only -->", "no root element"},
      {"<a><b></a>", "the end tag </a> does not match <b>"},
      {"<a>", "the text ends inside <a>"},
      {"</a>", "expected an element name"},
      {"<a>]]></a>", "\"]]>\" in text"},
      {"<a><!-- x -- y --></a>", "\"--\" inside a comment"},
      {"<a><![CDATA[x</a>", "CDATA section is not closed"},
      {"<a><!ENTITY e \"x\"></a>", "a declaration inside an element"},
      {"<a/><?xml version=\"1.0\"?>", "an XML declaration that is not at the start"},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>",
       "the text says it is Shift_JIS; UTF-8, UTF-16 with a byte-order mark and ISO-8859-1 are "
       "read"},
      {"<?xml encoding=\"UTF-8\"?><a/>", "cannot hold \"encoding\" here"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", "the text says it is UTF-16"},
      {std::string("\xFF\xFE<\0a\0/\0", 7), "not well-formed UTF-16 (byte 6)"},
      {std::string("\xFF\xFE\x00\xDC", 4), "not well-formed UTF-16 (byte 2)"},
      {std::string("<\0a\0/\0>\0", 8), "UTF-16 without a byte-order mark"},
      // Attributes.
      {"<a x=\"1\" x=\"2\"/>", "the attribute \"x\" is given twice in <a> (line 1, column 10"},
      {"<a x=1/>", "expected a quoted attribute value"},
      {"<a x=\"1\"y=\"2\"/>", "expected white space"},
      {"<a x=\"<\"/>", "\"<\" in an attribute value"},
      {"<a x=\"1/>", "an attribute value is not closed"},
      {"<1a/>", "expected an element name"},
  };
  std::string many = "<a";  // past the count where names are looked up in a set
  for (int i = 0; i < 40; ++i) many += " n" + std::to_string(i) + "=\"\"";
  std::string repeatedLate = many + " n33=\"\"/>";
  for (const auto& c : cases) {
    writeBytes(file("in.xml"), c.xml);
    std::filesystem::remove(file("out.tbxml"));
    RunResult r = tool({"encode", file("in.xml"), file("out.tbxml")});
    EXPECT_EQ(r.exitCode, 1) << c.xml << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.xml << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(file("out.tbxml"))) << c.xml;
  }
  writeBytes(file("in.xml"), repeatedLate);
  RunResult r = tool({"encode", file("in.xml"), file("out.tbxml")});
  EXPECT_NE(r.out.find("the attribute \"n33\" is given twice"), std::string::npos) << r.out;
  writeBytes(file("in.xml"), many + "/>");
  EXPECT_EQ(tool({"encode", file("in.xml"), file("out.tbxml")}).exitCode, 0);
}

// What the text says arrives: references expanded (markup from an entity included), line
// ends and attribute white space as XML reads them.
TEST_F(TbXmlToolTest, EncodeExpandsReferences) {
  writeBytes(file("in.xml"),
             "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
             "<!DOCTYPE r [\n"
             "  <!ELEMENT r ANY>\n"
             "  <!ENTITY e \"ent\">\n"
             "  <!ENTITY e \"later declarations do not count\">\n"
             "  <!ENTITY amp \"&#38;#38;\">\n"
             "  <!ENTITY m \"<b k='&e;&lt;'>&e;</b>\">\n"
             "  <!ENTITY sp \" \">\n"
             "]>\n"
             "<r a=\"&e;&amp;&#x1F600;\" t=\"x\ty\r\nz\" n=\"&#9;\">x&e;y&m;<c>&sp;</c>"
             "<d>&#32;</d><f>1\r\n2\r3</f><g>\n  &m;\n</g></r>");
  RunResult r = tool({"encode", file("in.xml"), file("out.tbxml")});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("1 declarations, 1 doctypes"), std::string::npos) << r.out;
  auto tb = TbXml::Load(readBytes(file("out.tbxml")));
  ASSERT_TRUE(tb);
  const TbXmlNode* root = tb->docNode.GetNodes("r")[0];
  EXPECT_EQ(root->GetStringValue("a"), "ent&\xF0\x9F\x98\x80");
  EXPECT_EQ(root->GetStringValue("t"), "x y z");
  EXPECT_EQ(root->GetStringValue("n"), "\t");
  EXPECT_EQ(root->GetText(), "xenty");
  auto b = tb->docNode.GetNodes("r/b");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]->GetStringValue("k"), "ent<");
  EXPECT_EQ(b[0]->GetText(), "ent");
  EXPECT_EQ(tb->docNode.GetNodes("r/c")[0]->GetText(), " ");
  EXPECT_EQ(tb->docNode.GetNodes("r/d")[0]->GetText(), " ");
  EXPECT_EQ(tb->docNode.GetNodes("r/f")[0]->GetText(), "1\n2\n3");
  // Layout around a reference that brings only markup is layout still.
  EXPECT_EQ(tb->docNode.GetNodes("r/g")[0]->GetText(), "");
  EXPECT_EQ(tb->docNode.GetNodes("r/g/b").size(), 1u);
}

// Text in UTF-16 or ISO-8859-1 reads as the same text in UTF-8.
TEST_F(TbXmlToolTest, EncodeReadsOtherEncodings) {
  const std::string utf8 = "<a n=\"\xC3\xA9\">\xC3\xBC\xF0\x9F\x98\x80</a>";
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  std::u16string units =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a n=\"\u00E9\">\u00FC\U0001F600</a>";
  for (char16_t u : units) {
    utf16le += static_cast<char>(u & 0xFF);
    utf16le += static_cast<char>(u >> 8);
    utf16be += static_cast<char>(u >> 8);
    utf16be += static_cast<char>(u & 0xFF);
  }
  writeBytes(file("utf8.xml"), utf8);
  ASSERT_EQ(tool({"encode", file("utf8.xml"), file("utf8.tbxml")}).exitCode, 0);
  const std::pair<const char*, std::string> others[] = {
      {"utf16le", utf16le},
      {"utf16be", utf16be},
      {"latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><a n=\"\xE9\">\xFC&#x1F600;</a>"},
  };
  for (const auto& [name, text] : others) {
    writeBytes(file("o.xml"), text);
    RunResult r = tool({"encode", file("o.xml"), file("o.tbxml")});
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.out;
    EXPECT_EQ(readBytes(file("o.tbxml")), readBytes(file("utf8.tbxml"))) << name;
  }
}

// Text of white space alone, line ends and tabs in values: decode writes them so that
// encoding the result again gives the same bytes.
TEST_F(TbXmlToolTest, DecodeKeepsWhiteSpaceText) {
  writeBytes(file("a.xml"),
             "<r><a><![CDATA[ ]]></a><b><![CDATA[\t\n ]]><i/></b><c>&#13;&#10;</c>"
             "<d x=\"a&#9;b&#10;c&#13;d\"> mixed <e/> </d><g>a]]&gt;b&#13;</g><h/></r>");
  ASSERT_EQ(tool({"encode", file("a.xml"), file("1.tbxml")}).exitCode, 0);
  RunResult d = tool({"decode", file("1.tbxml"), file("b.xml")});
  ASSERT_EQ(d.exitCode, 0) << d.out;
  ASSERT_EQ(tool({"encode", file("b.xml"), file("2.tbxml")}).exitCode, 0);
  EXPECT_EQ(readBytes(file("1.tbxml")), readBytes(file("2.tbxml"))) << readBytes(file("b.xml"));
  auto tb = TbXml::Load(readBytes(file("2.tbxml")));
  ASSERT_TRUE(tb);
  const std::pair<const char*, const char*> texts[] = {{"r/a", " "},       {"r/b", "\t\n "},
                                                       {"r/c", "\r\n"},    {"r/d", " mixed "},
                                                       {"r/g", "a]]>b\r"}, {"r/h", ""}};
  for (const auto& [path, text] : texts) {
    auto found = tb->docNode.GetNodes(path);
    ASSERT_EQ(found.size(), 1u) << path;
    EXPECT_EQ(found[0]->GetText(), text) << path;
  }
  EXPECT_EQ(tb->docNode.GetNodes("r/d")[0]->GetStringValue("x"), "a\tb\nc\rd");
}

// The deepest chains decode to text that grows with the element count, not its square, and
// read back as the same chain.
TEST_F(TbXmlToolTest, DeepDocumentDecodesInLinearSpace) {
  const int depth = 65535;
  tbxmltest::Doc doc;
  doc.templates = {{"a", {{"v", 1}}}};
  doc.strings = {"x"};
  doc.elements.resize(depth, tbxmltest::Element{0, {}, {0}, 0});
  for (int i = 0; i + 1 < depth; ++i) doc.elements[i].children = {i + 1};
  doc.elements[depth - 1].hasText = 1;
  writeBytes(file("deep.tbxml"), doc.bytes());
  RunResult d = tool({"decode", file("deep.tbxml"), file("deep.xml")});
  ASSERT_EQ(d.exitCode, 0) << d.out;
  // Two lines per element, each at most the indentation cap and a tag.
  EXPECT_LT(std::filesystem::file_size(file("deep.xml")), size_t{depth} * 2 * 90);
  RunResult e = tool({"encode", file("deep.xml"), file("again.tbxml")});
  ASSERT_EQ(e.exitCode, 0) << e.out;
  auto tb = TbXml::Load(readBytes(file("again.tbxml")));
  ASSERT_TRUE(tb);
  std::string path = "a";
  for (int i = 1; i < depth; ++i) path += "/a";
  auto found = tb->docNode.GetNodes(path);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->GetText(), "x");
}

// A file that is not a tree is refused by the loader, so query cannot explode on it.
TEST_F(TbXmlToolTest, QueryRefusesAGraph) {
  const int depth = 30000;
  tbxmltest::Doc doc;
  doc.templates = {{"a", {}}};
  doc.elements.resize(depth, tbxmltest::Element{0, {}, {}, 0});
  for (int i = 0; i + 1 < depth; ++i) doc.elements[i].children = {i + 1, i + 1};
  writeBytes(file("g.tbxml"), doc.bytes());
  std::string path = "a";
  for (int i = 1; i < 24; ++i) path += "/a";
  RunResult q = tool({"query", file("g.tbxml"), path});
  EXPECT_EQ(q.exitCode, 1);
  EXPECT_NE(q.out.find("element 1 is reached twice"), std::string::npos) << q.out;
}
