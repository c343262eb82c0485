// Path queries on any document TbXml::Load accepts. One input: a byte K, K bytes of path
// recipes, then the document. Each recipe (ended by 0xFF) picks the node asked (its first
// byte: 0 the document node, n element n - 1) and then walks down it, one block per byte: the
// name of child (byte % children), or with 0xFE an empty block and 0xFD a name no element
// has. A recipe starting with 0xFC is a literal path instead.
//
// Every answer must be what a walk up from each element finds: the elements whose ancestors,
// read upwards, have the path's names and then the node asked. So the answer holds each
// element at most once, which is what keeps a query linear in the document's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/TbXml.h"

namespace {

constexpr size_t kMaxPaths = 8;
constexpr size_t kMaxBlocks = 64;
constexpr int kDocNode = -1;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "tbxml_query: %s\n", what);
  std::abort();
}

std::string_view nameOf(const TbXml& doc, size_t element) {
  return doc.nodeTemplates[doc.nodes[element].templateId].name;
}

// Each element's parent (kDocNode for element 0); aborts unless the elements form one tree
// under element 0, which Load promises.
std::vector<int> parentsOf(const TbXml& doc) {
  std::vector<int> parent(doc.nodes.size(), -2);
  if (doc.nodes.empty()) return parent;
  parent[0] = kDocNode;
  for (size_t n = 0; n < doc.nodes.size(); ++n)
    for (uint16_t c : doc.nodes[n].childrenIds) {
      if (c == 0 || parent[c] != -2) fail("a loaded element has two parents");
      parent[c] = static_cast<int>(n);
    }
  // One parent each and no element above the root: a chain up must reach the root, unless it
  // runs in a circle (then it is longer than the element count).
  for (size_t n = 0; n < doc.nodes.size(); ++n) {
    int up = static_cast<int>(n);
    for (size_t steps = 0; up != kDocNode; ++steps) {
      if (up == -2 || steps > doc.nodes.size()) fail("a loaded element is not under the root");
      up = parent[up];
    }
  }
  return parent;
}

bool expectedMatch(const TbXml& doc, const std::vector<int>& parent, size_t element, int from,
                   const std::vector<std::string>& blocks) {
  int at = static_cast<int>(element);
  for (size_t b = blocks.size(); b-- > 0;) {
    if (at == kDocNode || nameOf(doc, static_cast<size_t>(at)) != blocks[b]) return false;
    at = parent[static_cast<size_t>(at)];
  }
  return at == from;
}

// The blocks of a path: what lies between its slashes (a name holding "/" cannot be asked).
std::vector<std::string> blocksOf(const std::string& path) {
  std::vector<std::string> blocks;
  if (path.empty()) return blocks;
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    blocks.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return blocks;
    start = slash + 1;
  }
}

void check(const TbXml& doc, const std::vector<int>& parent, int from, const std::string& path) {
  const std::vector<std::string> blocks = blocksOf(path);
  const TbXmlNode& node = from == kDocNode ? doc.docNode : doc.nodes[static_cast<size_t>(from)];
  std::vector<const TbXmlNode*> found = node.GetNodes(path);
  if (path.empty()) {
    if (!found.empty()) fail("an empty path answered");
    return;
  }
  std::vector<bool> answered(doc.nodes.size(), false);
  for (const TbXmlNode* n : found) {
    if (n < doc.nodes.data() || n >= doc.nodes.data() + doc.nodes.size())
      fail("an answer is not an element of the document");
    size_t index = static_cast<size_t>(n - doc.nodes.data());
    if (answered[index]) fail("an element answered twice");
    answered[index] = true;
  }
  for (size_t e = 0; e < doc.nodes.size(); ++e)
    if (answered[e] != expectedMatch(doc, parent, e, from, blocks))
      fail(answered[e] ? "an element answered that the path does not reach"
                       : "an element the path reaches is missing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t recipeBytes = std::min<size_t>(data[0], size - 1);
  const uint8_t* recipes = data + 1;
  auto doc = TbXml::Load(std::span<const uint8_t>(recipes + recipeBytes, size - 1 - recipeBytes));
  if (!doc) return 0;
  const std::vector<int> parent = parentsOf(*doc);
  const size_t count = doc->nodes.size();
  if (count == 0) {
    if (!doc->docNode.GetNodes("a").empty()) fail("an empty document answered");
    return 0;
  }

  size_t at = 0, paths = 0;
  while (at < recipeBytes && paths++ < kMaxPaths) {
    std::string path;
    int from = kDocNode;
    if (recipes[at] == 0xFC) {
      for (++at; at < recipeBytes && recipes[at] != 0xFF; ++at)
        path += static_cast<char>(recipes[at]);
    } else {
      std::vector<std::string> blocks;
      from = static_cast<int>(recipes[at++] % (count + 1)) - 1;
      int current = from;
      for (; at < recipeBytes && recipes[at] != 0xFF && blocks.size() < kMaxBlocks; ++at) {
        uint8_t step = recipes[at];
        if (step == 0xFE) {
          blocks.emplace_back();
          continue;
        }
        if (step == 0xFD) {
          blocks.emplace_back("no such element");
          continue;
        }
        std::span<const uint16_t> children =
            current == kDocNode ? doc->docNode.childrenIds
                                : doc->nodes[static_cast<size_t>(current)].childrenIds;
        // Off the tree: any element's name, so that near misses are asked too.
        current =
            children.empty() ? static_cast<int>(step % count) : children[step % children.size()];
        blocks.emplace_back(nameOf(*doc, static_cast<size_t>(current)));
      }
      for (size_t b = 0; b < blocks.size(); ++b) path += (b ? "/" : "") + blocks[b];
    }
    ++at;  // the 0xFF
    check(*doc, parent, from, path);
  }
  return 0;
}
