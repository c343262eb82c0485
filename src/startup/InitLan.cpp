/*
 * Reads the language table and the start-up string tables from packaged XML, and turns a language
 * code into the game's type and the SDK's language tag. Both readers go through one routine that
 * loads, parses and finds the top element. The launch code reads the table, chooses a code from
 * it, maps that code and then loads its strings.
 */
#include "startup/InitLan.h"

#include <algorithm>
#include <pugixml.hpp>

#include "engine/core/log.h"
#include "engine/io/resources.h"

namespace InitLan {

namespace {

// The top element named `top` of a packaged XML resource, or an empty node with `error` set.
bool parseTable(const std::string& path, const char* top, pugi::xml_document& doc,
                pugi::xml_node& root, bool& missing, std::string& error) {
  // Stays false for malformed XML or a wrong top element, which lets a caller treat an absent
  // resource differently from a broken one.
  missing = false;
  std::optional<std::string> text = engine::Resources::loadText(path);
  if (!text) {
    missing = true;
    error = path + " is missing";
    return false;
  }
  // load_buffer parses a copy, so the nodes stay valid after `text` is gone.
  pugi::xml_parse_result r = doc.load_buffer(text->data(), text->size());
  if (!r) {
    error = path + " is not well-formed XML: " + r.description() + " at offset " +
            std::to_string(r.offset);
    return false;
  }
  root = doc.child(top);
  if (!root) {
    error = path + " has no <" + top + "> element";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> ReadLanConfig(std::string& error) {
  pugi::xml_document doc;
  pugi::xml_node root;
  bool missing = false;
  if (!parseTable(kLanConfigPath, "LanConfigs", doc, root, missing, error)) return std::nullopt;
  std::vector<std::string> codes;
  // Comments and other non-elements are skipped; an element without "Value" still adds an empty
  // code.
  for (pugi::xml_node n : root.children())
    if (n.type() == pugi::node_element) codes.emplace_back(n.attribute("Value").value());
  return codes;
}

// An empty list also leads to "zh", whatever was saved.
std::string ChooseLanguage(const std::string& saved, const std::vector<std::string>& listed) {
  if (saved.empty()) return AppLanStr::zh;
  if (std::find(listed.begin(), listed.end(), saved) == listed.end()) return AppLanStr::zh;
  return saved;
}

LanguageChoice MapLanguage(const std::string& code) {
  if (code == AppLanStr::en) return {LanType::en, "en-US"};
  if (code == AppLanStr::zh) return {LanType::zh, "zh-CN"};
  if (code == AppLanStr::tw) return {LanType::tw, std::nullopt};
  return {LanType::zh, "en-US"};
}

void LoadInitStrings(const std::string& code) {
  pugi::xml_document doc;
  pugi::xml_node root;
  bool missing = false;
  std::string error;
  if (!parseTable("config/" + code + "/init_string", "InitStrings", doc, root, missing, error)) {
    if (!missing) engine::Log::error(error);
    return;
  }
  for (pugi::xml_node n : root.children())
    if (n.type() == pugi::node_element)
      GlobalUtil::AddInitString(n.attribute("ID").value(), n.attribute("Value").value());
}

}  // namespace InitLan
