// TbXml::Load on any bytes; whatever it accepts must answer every getter and path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/TbXml.h"

namespace {

// The results are thrown away: what counts is that each typed getter returns for whatever text an
// attribute holds, numeric or not.
void askEverything(const TbXmlNode& n) {
  (void)n.GetText();
  std::vector<std::string> keys = n.GetKeyList();
  // Besides the keys the node lists, an empty key and an unlikely one exercise lookups that should
  // fall back to the default.
  keys.push_back("");
  keys.push_back("no such attribute");
  for (const std::string& k : keys) {
    (void)n.GetValue(k);
    (void)n.GetStringValue(k, "d");
    (void)n.GetDoubleValue(k, 1);
    (void)n.GetFloatValue(k, 1);
    (void)n.GetIntValue(k, 1);
    (void)n.GetLongValue(k, 1);
    (void)n.GetUIntValue(k, 1);
    (void)n.GetByteValue(k, 1);
    (void)n.GetUShortValue(k, 1);
    (void)n.GetShortValue(k, 1);
    (void)n.GetBooleanValue(k, true);
  }
}

// Neither index is checked here, so callers pass only ids taken from the document itself, or 0
// once nodes is known not to be empty.
std::string nameOf(const TbXml& doc, uint16_t element) {
  return std::string(doc.nodeTemplates[doc.nodes[element].templateId].name);
}

// Paths of one and two blocks through the first few children, and the odd forms.
void askPaths(const TbXml& doc, const TbXmlNode& n) {
  for (const char* odd : {"", "/", "//", "a/"}) (void)n.GetNodes(odd);
  size_t tried = 0;
  for (uint16_t c : n.childrenIds) {
    // This runs for every node, so the cap of four children keeps a wide document from multiplying
    // the lookups.
    if (++tried > 4) break;
    std::string first = nameOf(doc, c);
    (void)n.GetNodes(first);
    if (!doc.nodes[c].childrenIds.empty())
      (void)n.GetNodes(first + "/" + nameOf(doc, doc.nodes[c].childrenIds[0]));
    // The blocks are views into first, which therefore has to outlive the call.
    std::vector<std::string_view> blocks{first, first};
    std::vector<const TbXmlNode*> results;
    n.GetNodesRecursive(blocks, 0, blocks[0], &doc.nodes[c], results);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TbXmlError error;
  auto doc = TbXml::Load(std::span<const uint8_t>(data, size), &error);
  if (!doc) return 0;
  askEverything(doc->docNode);
  askPaths(*doc, doc->docNode);
  for (const TbXmlNode& n : doc->nodes) {
    askEverything(n);
    askPaths(*doc, n);
  }
  // These pointers are taken before Destroy and queried after it, while doc is still in scope, so
  // the getters must stay callable on them.
  std::vector<const TbXmlNode*> held;
  if (!doc->nodes.empty()) held = doc->docNode.GetNodes(nameOf(*doc, 0));
  doc->Destroy();
  for (const TbXmlNode* n : held) {
    askEverything(*n);
    (void)n->GetNodes("a");
  }
  return 0;
}
