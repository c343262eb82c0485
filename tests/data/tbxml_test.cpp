// The tiny binary XML reader on documents assembled field by field from the format.
#include "data/TbXml.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tbxml_fixture.h"

namespace {
using namespace tbxmltest;

const std::string kLong(200, 'L');  // needs two length groups

// root > item, item, (empty name), root, num
Doc fixture() {
  Doc d;
  // The item template names id twice to test repeated names, and the third template has an empty
  // name to test empty path parts.
  d.templates = {
      {"root", {}},
      {"item", {{"id", 0}, {"name", 1}, {"id", 0}, {"ok", 1}, {"empty", 1}}},
      {"", {}},
      {"num", {{"a", 0}, {"b", 0}, {"c", 0}, {"t", 1}, {"one", 1}}},
  };
  d.strings = {"Sword", "", "true", kLong, "hello", "\xff bad", "TRUE", "1"};
  d.values = {"12", "1.5", "3.0", "300", " 7 "};
  // Each value is a position in the pool its attribute type selects. For the first item, 0, 0, 1,
  // 2, 1 reads id "12", name "Sword", the second id "1.5", ok "true" and empty "".
  d.elements = {
      {0, {1, 2, 3, 4, 5}, {}, 0}, {1, {}, {0, 0, 1, 2, 1}, 1, 4},
      {1, {}, {2, 3, 0, 1, 1}, 2},                      // has-text 2: no text, no index follows
      {2, {}, {}, 1, 5},           {0, {}, {}, 1, -1},  // has-text 1 with -1: no text
      {3, {}, {2, 3, 4, 6, 7}, 0},
  };
  return d;
}

std::unique_ptr<TbXml> load(const std::string& bytes, TbXmlError* error = nullptr) {
  return TbXml::Load(std::string_view(bytes), error);
}

// Every getter and path on every element: what a damaged but accepted document must survive.
void walk(const TbXml& doc) {
  std::vector<const TbXmlNode*> all{&doc.docNode};
  for (const TbXmlNode& n : doc.nodes) all.push_back(&n);
  for (const TbXmlNode* n : all) {
    (void)n->GetText();
    for (const std::string& key : n->GetKeyList()) {
      (void)n->GetValue(key);
      (void)n->GetIntValue(key, 1);
      (void)n->GetDoubleValue(key, 1);
      (void)n->GetBooleanValue(key, true);
      (void)n->GetStringValue(key, "d");
    }
    for (uint16_t c : n->childrenIds) {
      const std::string name(doc.nodeTemplates[doc.nodes[c].templateId].name);
      (void)n->GetNodes(name);
      (void)n->GetNodes(name + "/" + name);
    }
  }
}

}  // namespace

TEST(TbXmlLoad, FixtureFieldsAndPaths) {
  TbXmlError error;
  auto doc = load(fixture().bytes(), &error);
  ASSERT_TRUE(doc) << error.ToString();
  ASSERT_EQ(doc->nodeTemplates.size(), 4u);
  ASSERT_EQ(doc->nodes.size(), 6u);
  // Ids come from the file, 100 + 1 and 200 + 2 here, and differ from the positions that children
  // and templates are referred to by.
  EXPECT_EQ(doc->nodeTemplates[1].id, 101);
  EXPECT_EQ(doc->nodes[2].id, 202);
  EXPECT_EQ(doc->stringPool[3], kLong);
  // The lone byte FF is not valid UTF-8 and is read as U+FFFD.
  EXPECT_EQ(doc->stringPool[5], "\xEF\xBF\xBD bad");
  EXPECT_TRUE(doc->nodeTemplates[0].attributeNames.empty());

  const TbXmlNode& docNode = doc->docNode;
  // Turns found pointers into positions in doc->nodes, so results can be compared with plain
  // numbers.
  auto ids = [&](const std::vector<const TbXmlNode*>& found) {
    std::vector<int> out;
    for (const TbXmlNode* n : found) out.push_back(static_cast<int>(n - doc->nodes.data()));
    return out;
  };
  // A path is matched from the children of the node it is asked on, with case counted. An empty
  // part matches an empty name, so "root/" finds element 3. "/root" finds nothing because the
  // document node has no child with an empty name, and "root//" nothing because element 3 has no
  // children.
  struct Case {
    const char* path;
    std::vector<int> elements;
  } cases[] = {
      {"root", {0}},       {"root/item", {1, 2}}, {"root/", {3}}, {"root/root", {4}},
      {"root/num", {5}},   {"/root", {}},         {"", {}},       {"Root", {}},
      {"root/item/x", {}}, {"root//", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(docNode.GetNodes(c.path)), c.elements) << c.path;
  EXPECT_EQ(ids(doc->nodes[0].GetNodes("item")), (std::vector<int>{1, 2}));
  EXPECT_TRUE(doc->nodes[1].GetNodes("item").empty());  // no children
}

TEST(TbXmlLoad, GettersFollowTheirTable) {
  auto doc = load(fixture().bytes());
  ASSERT_TRUE(doc);
  const TbXmlNode& first = doc->nodes[1];
  const TbXmlNode& second = doc->nodes[2];
  const TbXmlNode& num = doc->nodes[5];
  // A repeated name reads its later position; keys come once each in order of first use.
  EXPECT_EQ(first.GetKeyList(), (std::vector<std::string>{"id", "name", "ok", "empty"}));
  EXPECT_EQ(first.GetValue("id"), "1.5");
  // The later id is "1.5", which is not an integer, so the result is 0. The default 9 is returned
  // only for a missing or empty value.
  EXPECT_EQ(first.GetIntValue("id", 9), 0);
  EXPECT_EQ(first.GetDoubleValue("id", 9), 1.5);
  EXPECT_EQ(second.GetIntValue("id", 9), 12);
  EXPECT_EQ(second.GetDoubleValue("id", 9), 12.0);
  EXPECT_EQ(first.GetStringValue("name", "d"), "Sword");
  EXPECT_EQ(second.GetStringValue("name", "d"), kLong);
  // Only the exact text "true" counts as true. Other text, empty text included, gives false, and
  // the default is used only when the attribute is missing.
  EXPECT_TRUE(first.GetBooleanValue("ok", false));
  EXPECT_FALSE(second.GetBooleanValue("ok", true));  // empty text
  EXPECT_FALSE(num.GetBooleanValue("t", true));      // TRUE
  EXPECT_FALSE(num.GetBooleanValue("one", true));    // 1
  EXPECT_TRUE(num.GetBooleanValue("missing", true));
  // Empty text: the default from every number getter, "" as text.
  EXPECT_EQ(first.GetStringValue("empty", "d"), "");
  EXPECT_EQ(first.GetIntValue("empty", 9), 9);
  EXPECT_EQ(first.GetDoubleValue("empty", 9), 9);
  EXPECT_EQ(first.GetByteValue("empty", 9), 9);
  EXPECT_EQ(first.GetLongValue("empty", 9), 9);
  EXPECT_EQ(first.GetStringValue("missing", "d"), "d");
  EXPECT_EQ(first.GetIntValue("missing", 5), 5);
  EXPECT_FALSE(first.GetValue("missing"));
  // Numbers: no decimal point in integers, out of range reads 0, white space allowed.
  EXPECT_EQ(num.GetIntValue("a", 9), 0);
  EXPECT_EQ(num.GetFloatValue("a", 9), 3.0f);
  // 300 does not fit in a byte and gives 0, while the wider types below return it.
  EXPECT_EQ(num.GetByteValue("b", 9), 0);
  EXPECT_EQ(num.GetUShortValue("b", 9), 300);
  EXPECT_EQ(num.GetShortValue("b", 9), 300);
  EXPECT_EQ(num.GetUIntValue("b", 9), 300u);
  EXPECT_EQ(num.GetLongValue("b", 9), 300);
  EXPECT_EQ(num.GetIntValue("c", 9), 7);
  EXPECT_EQ(num.GetStringValue("c"), " 7 ");
  // Texts.
  EXPECT_EQ(first.GetText(), "hello");
  EXPECT_EQ(second.GetText(), "");
  EXPECT_EQ(doc->nodes[3].GetText(), "\xEF\xBF\xBD bad");
  EXPECT_EQ(doc->nodes[4].GetText(), "");
  EXPECT_EQ(doc->nodes[4].text, -1);
  EXPECT_EQ(doc->docNode.GetText(), "");
}

TEST(TbXmlLoad, DocumentNode) {
  Doc d;
  d.templates = {{"item", {{"id", 0}}}};
  d.values = {"4"};
  d.elements = {{0, {}, {0}, 0}};
  auto doc = load(d.bytes());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->nodes[0].GetIntValue("id", -1), 4);
  EXPECT_FALSE(doc->docNode.GetValue("id"));  // template 0 has "id", the document node no values
  EXPECT_EQ(doc->docNode.GetIntValue("id", -1), -1);
  EXPECT_EQ(doc->docNode.GetNodes("item").size(), 1u);

  // A document without elements still loads, and its document node then has no children.
  d.elements.clear();
  doc = load(d.bytes());
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->docNode.childrenIds.empty());
  EXPECT_TRUE(doc->docNode.GetNodes("item").empty());

  EXPECT_FALSE(load(""));
}

// The pool counts stand at the end and must be there even when they are zero, so no shorter prefix
// is a whole document. The reported offset may not lie beyond the bytes that were given.
TEST(TbXmlLoad, EveryPrefixIsRefused) {
  std::string bytes = fixture().bytes();
  for (size_t n = 0; n < bytes.size(); ++n) {
    TbXmlError error;
    EXPECT_FALSE(load(bytes.substr(0, n), &error)) << n;
    EXPECT_FALSE(error.what.empty()) << n;
    EXPECT_LE(error.offset, n) << n;
  }
}

TEST(TbXmlLoad, FlippedBytesLoadOrFailClearly) {
  const std::string bytes = fixture().bytes();
  int loaded = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    for (int mask : {0x01, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ mask);
      TbXmlError error;
      auto doc = load(damaged, &error);
      if (doc) {
        ++loaded;
        walk(*doc);
      } else {
        EXPECT_FALSE(error.what.empty());
        EXPECT_LE(error.offset, damaged.size());
      }
    }
  // Guards against a reader that refuses everything, in which case walk would never run.
  EXPECT_GT(loaded, 0);  // many flips only change text or ids
}

TEST(TbXmlLoad, OutOfRangeNumbersAreRefusedAtLoad) {
  struct Case {
    const char* name;
    void (*damage)(Doc&);
    const char* what;
  } cases[] = {
      {"template", [](Doc& d) { d.elements[1].templateId = 4; }, "template number out of range"},
      {"child", [](Doc& d) { d.elements[0].children[0] = 6; }, "child number out of range"},
      {"value pool", [](Doc& d) { d.elements[1].values[0] = 5; }, "pool index out of range"},
      {"string pool", [](Doc& d) { d.elements[1].values[1] = 8; }, "pool index out of range"},
      {"negative index", [](Doc& d) { d.elements[1].values[1] = -1; }, "pool index out of range"},
      {"text", [](Doc& d) { d.elements[1].text = 8; }, "text index out of range"},
      {"text -2", [](Doc& d) { d.elements[1].text = -2; }, "text index out of range"},
  };
  for (const auto& c : cases) {
    Doc d = fixture();
    c.damage(d);
    TbXmlError error;
    EXPECT_FALSE(load(d.bytes(), &error)) << c.name;
    EXPECT_EQ(error.what, c.what) << c.name;
  }
  // Counts and lengths.
  auto tail = [](Bytes strings) { return Bytes().u16(0).u16(0).b + strings.b; };
  struct Raw {
    std::string bytes;
    const char* what;
  } raws[] = {
      {tail(Bytes().i32(-1)), "negative count"},
      {tail(Bytes().i32(0).i32(-5)), "negative count"},
      {tail(Bytes().i32(1000)), "the data ends early"},
      {tail(Bytes().i32(1).u8(0x80).u8(0x80).u8(0x80).u8(0x80).u8(0x80).u8(0)),
       "a string length has more than five 7-bit groups"},
      {tail(Bytes().i32(1).varint(0x80000000ull)), "a string length is above 2^31 - 1"},
      {tail(Bytes().i32(1).varint(5).u8('a')), "a string runs past the end of the data"},
      {Bytes().u16(65535).b, "the data ends early"},
  };
  for (const auto& r : raws) {
    TbXmlError error;
    EXPECT_FALSE(load(r.bytes, &error)) << r.what;
    EXPECT_EQ(error.what, r.what);
  }
  // The largest length still allowed is fine as a number; it fails only for want of bytes.
  TbXmlError error;
  EXPECT_FALSE(load(tail(Bytes().i32(1).varint(0x7FFFFFFF)), &error));
  EXPECT_EQ(error.what, "a string runs past the end of the data");
}

// Child numbers that make a graph: a path query over one would grow with every block.
TEST(TbXmlLoad, ElementsThatAreNotATreeAreRefused) {
  struct Case {
    const char* name;
    std::vector<Element> elements;
    const char* what;
    const char* where;
  } cases[] = {
      {"own child", {{0, {0}}}, "element 0 is reached twice", "element 0, child 0"},
      {"root below a child",
       {{0, {1}}, {0, {0}}},
       "element 0 is reached twice",
       "element 1, child 0"},
      {"child listed twice",
       {{0, {1, 1}}, {0, {}}},
       "element 1 is reached twice",
       "element 0, child 1"},
      {"child of two parents",
       {{0, {1, 2}}, {0, {3}}, {0, {3}}, {0, {}}},
       "element 3 is reached twice",
       "element 1, child 0"},
      {"cycle apart from the root",
       {{0, {}}, {0, {2}}, {0, {1}}},
       "not under the root",
       "element 1"},
      {"orphan", {{0, {1}}, {0, {}}, {0, {}}}, "not under the root", "element 2"},
  };
  for (const auto& c : cases) {
    Doc d;
    d.templates = {{"a", {}}};
    d.elements = c.elements;
    const std::string bytes = d.bytes();
    TbXmlError error;
    EXPECT_FALSE(load(bytes, &error)) << c.name;
    EXPECT_NE(error.what.find(c.what), std::string::npos) << c.name << ": " << error.ToString();
    EXPECT_EQ(error.where, c.where) << c.name;
    EXPECT_LT(error.offset, bytes.size()) << c.name;
  }

  // Every element listing the next one twice: accepted, "a/a/.../a" would answer 2^depth nodes.
  const int depth = 40000;
  Doc d;
  d.templates = {{"a", {}}};
  d.elements.resize(depth, Element{0, {}, {}, 0});
  for (int i = 0; i + 1 < depth; ++i) d.elements[i].children = {i + 1, i + 1};
  TbXmlError error;
  EXPECT_FALSE(load(d.bytes(), &error));
  EXPECT_EQ(error.where, "element 0, child 1");
}

TEST(TbXmlLoad, DeepChainAnswersALongPath) {
  // The largest count that the 16-bit element field can hold. Each element is the only child of
  // the one before, and the last, at position 65534, has none.
  const int depth = 65535;
  Doc d;
  d.templates = {{"a", {}}};
  d.elements.resize(depth, Element{0, {}, {}, 0});
  for (int i = 0; i + 1 < depth; ++i) d.elements[i].children = {i + 1};
  auto doc = load(d.bytes());
  ASSERT_TRUE(doc);
  std::string path = "a";
  for (int i = 1; i < depth; ++i) path += "/a";
  auto found = doc->docNode.GetNodes(path);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], &doc->nodes[depth - 1]);
  // One part more than the chain is deep finds nothing.
  EXPECT_TRUE(doc->docNode.GetNodes(path + "/a").empty());
}

TEST(TbXmlLoad, NodesHeldAfterDestroyAnswerEmpty) {
  auto doc = load(fixture().bytes());
  ASSERT_TRUE(doc);
  auto items = doc->docNode.GetNodes("root/item");
  ASSERT_EQ(items.size(), 2u);
  const TbXmlNode* root = doc->docNode.GetNodes("root")[0];
  // The nodes found above are still read after this call although doc->nodes is then empty.
  // Destroy may therefore cut them off from the document, setting tbXml to null, but must not free
  // them while doc lives.
  doc->Destroy();
  EXPECT_TRUE(doc->nodes.empty());
  EXPECT_TRUE(doc->nodeTemplates.empty());
  EXPECT_TRUE(doc->stringPool.empty());
  const TbXmlNode* docNode = &doc->docNode;
  for (const TbXmlNode* n : {items[0], items[1], root, docNode}) {
    EXPECT_EQ(n->GetText(), "");
    EXPECT_FALSE(n->GetValue("id"));
    EXPECT_EQ(n->GetIntValue("id", 3), 3);
    EXPECT_TRUE(n->GetKeyList().empty());
    EXPECT_TRUE(n->GetNodes("item").empty());
    EXPECT_TRUE(n->childrenIds.empty());
    EXPECT_EQ(n->tbXml, nullptr);
  }
  doc->Destroy();  // twice is fine
  EXPECT_EQ(items[0]->GetText(), "");
}
