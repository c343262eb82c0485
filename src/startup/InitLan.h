#pragma once
// Start-up language and strings: the language table "config/lan_config"
// (<LanConfigs> with one child element per language, code in "Value") and
// the string tables "config/<code>/init_string" (<InitStrings> with one child
// element per string, "ID" and "Value").
#include <optional>
#include <string>
#include <vector>

#include "base/GlobalUtil.h"

namespace InitLan {

inline constexpr const char* kLanConfigPath = "config/lan_config";
inline constexpr const char* kSelectLanKey = "SelectLan";

// The codes of the language table, in document order. Empty optional, with
// `error` set, when the table is missing or is not a well-formed table.
std::optional<std::vector<std::string>> ReadLanConfig(std::string& error);

// The saved choice when it is listed, else "zh".
std::string ChooseLanguage(const std::string& saved, const std::vector<std::string>& listed);

struct LanguageChoice {
  LanType type;
  std::optional<std::string> sdkLanguage;  // none: no SDK call
};
// "en" -> en/"en-US", "zh" -> zh/"zh-CN", "tw" -> tw/no call, other -> zh/"en-US".
LanguageChoice MapLanguage(const std::string& code);

// Adds the strings of "config/<code>/init_string" to GlobalUtil's start-up
// strings (first definition wins). A missing table is no error and adds
// nothing; a table that is not well-formed is an error line and adds nothing.
void LoadInitStrings(const std::string& code);

}  // namespace InitLan
