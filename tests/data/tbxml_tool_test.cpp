// The tbxml tool: its encoding read back by TbXml next to pugixml's reading of the same text,
// stable round trips, exact bytes, limits and refusals.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <random>

#include "../tools/tool_runner.h"
#include "data/TbXml.h"
#include "data_fixture.h"
#include "base/GlobalUtil.h"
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
  std::mt19937 rng(seed);
  std::string xml = "<?xml version=\"1.0\"?>\n<!-- generated -->\n<root version=\"3\">\n<items>\n";
  for (int i = 0; i < items; ++i) {
    xml +=
        "<item id=\"" + std::to_string(i) + "\" name=\"item " + std::to_string(rng() % 50) + "\"";
    if (rng() % 3 == 0) xml += " price=\"" + std::to_string(rng() % 1000) + ".5\"";
    if (rng() % 4 == 0) xml += " tag=\"&lt;rare&gt; &amp; \xE4\xB8\xAD\"";
    xml += ">";
    if (rng() % 2) xml += "text " + std::to_string(i % 7);
    if (rng() % 5 == 0) xml += "<![CDATA[ <raw> ]]>";
    if (rng() % 3 == 0) xml += "<stat kind=\"hp\" value=\"" + std::to_string(rng() % 90) + "\"/>";
    xml += "</item>\n";
  }
  xml += "</items>\n<empty/>\n</root>\n";
  return xml;
}

std::string joinedText(pugi::xml_node n) {
  std::string t;
  for (pugi::xml_node c : n.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) t += c.value();
  return t;
}

// Compares the two readings element by element, in document order.
void expectSameTree(const pugi::xml_document& xml, const TbXml& tb) {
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
      EXPECT_EQ(t->GetIntValue(a.name(), -7), *a.value() ? expected : -7) << a.value();
    }
    EXPECT_EQ(t->GetKeyList(), names);
    EXPECT_EQ(t->GetText(), joinedText(x));
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node c : x.children())
      if (c.type() == pugi::node_element) children.push_back(c);
    ASSERT_EQ(children.size(), t->childrenIds.size());
    for (size_t i = children.size(); i-- > 0;)
      stack.push_back({children[i], &tb.nodes[t->childrenIds[i]]});
  }
  EXPECT_EQ(compared, tb.nodes.size());
}

}  // namespace

TEST_F(TbXmlToolTest, BinaryReadsLikeTheText) {
  writeBytes(file("a.xml"), gameData(300, 1));
  for (const char* mode : {"", "--strings"}) {
    std::vector<std::string> args{"encode", file("a.xml"), file("a.tbxml")};
    if (*mode) args.insert(args.begin() + 1, mode);
    RunResult r = tool(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("dropped 1 comments"), std::string::npos) << r.out;
    TbXmlError error;
    auto tb = TbXml::Load(readBytes(file("a.tbxml")), &error);
    ASSERT_TRUE(tb) << error.ToString();
    if (*mode) {
      EXPECT_TRUE(tb->valuePool.empty());
    }
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(file("a.xml").c_str()));
    expectSameTree(xml, *tb);
    // Paths answer what a walk over the text finds.
    size_t items = 0, stats = 0;
    for (pugi::xml_node item : xml.child("root").child("items").children("item")) {
      ++items;
      stats += item.child("stat") ? 1 : 0;
    }
    EXPECT_EQ(tb->docNode.GetNodes("root/items/item").size(), items);
    EXPECT_EQ(tb->docNode.GetNodes("root/items/item/stat").size(), stats);
    EXPECT_EQ(tb->docNode.GetNodes("root/empty").size(), 1u);
  }
}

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
  EXPECT_NE(q.out.find("#0\tx=\"1\"\ty=\"t\"\tz=(none)\ttext=\"hi\"\n"), std::string::npos)
      << q.out;
}

TEST_F(TbXmlToolTest, LimitsAndRefusals) {
  std::string many = "<r>";
  for (int i = 0; i < 65535; ++i) many += "<a/>";
  writeBytes(file("max.xml"), many + "</r>");
  RunResult r = tool({"encode", file("max.xml"), file("max.tbxml")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("too many elements: 65536"), std::string::npos) << r.out;
  writeBytes(file("ok.xml"), many.substr(0, many.size() - 4) + "</r>");
  EXPECT_EQ(tool({"encode", file("ok.xml"), file("ok.tbxml")}).exitCode, 0);
  EXPECT_EQ(
      tool({"query", file("ok.tbxml"), "r/a", "x"}).out.find("65534 matches") != std::string::npos,
      true);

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

  writeBytes(file("cut.tbxml"), "\x01");
  r = tool({"dump", file("cut.tbxml")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("the data ends early"), std::string::npos) << r.out;
  EXPECT_EQ(tool({"dump", file("missing.tbxml")}).exitCode, 2);
  EXPECT_EQ(tool({"frobnicate"}).exitCode, 2);
  EXPECT_EQ(tool({"encode", file("ok.xml")}).exitCode, 2);
}
