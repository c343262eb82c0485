#include "data/TbXml.h"

#include "data/TbXmlDeserializer.h"

std::unique_ptr<TbXml> TbXml::Load(std::span<const uint8_t> xmlBytes, TbXmlError* error) {
  TbXmlDeserializer deserializer;
  auto doc = deserializer.DeserializeXmlBytes(xmlBytes);
  if (!doc && error) *error = deserializer.error();
  return doc;
}

// What Destroy empties goes with the members; no node is held past the document itself.
TbXml::~TbXml() = default;

void TbXml::Destroy() {
  for (TbXmlNodeTemplate& t : nodeTemplates) t.Destroy();
  nodeTemplates = {};
  for (TbXmlNode& n : nodes) n.Destroy();
  // The node objects themselves stay where they are until the document goes, so that a node
  // someone still holds reads as empty instead of from freed memory.
  if (retired_.empty()) retired_ = std::move(nodes);
  nodes = {};
  stringPool = {};
  valuePool = {};
  docNode.Destroy();
  arena_ = {};
  repaired_ = {};
  childStore_.reset();
  valueStore_.reset();
}
