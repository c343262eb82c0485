#pragma once
// Reading values of the remote configuration files, which are hand-edited:
// numbers arrive as JSON numbers or as strings, and switches are strings.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ConfigJson {

// The configuration files nest a few levels; text nested deeper is refused.
constexpr int kMaxDepth = 64;

// The parsed file. Throws nlohmann::json::exception on malformed text and
// std::invalid_argument on arrays or objects nested deeper than kMaxDepth.
nlohmann::json Parse(const std::string& text);

// A switch is on only when written as the string "true"; the literal true and
// every other value are off.
bool Flag(const nlohmann::json& value);

// The text form of a value: a string unchanged, a number in decimal, a boolean
// or null as its JSON text. An array or an object where a single value belongs
// is a format error: std::invalid_argument.
std::string Text(const nlohmann::json& value);

// A decimal 32-bit integer with optional surrounding blanks and sign. Throws
// std::invalid_argument or std::out_of_range with a description otherwise.
int32_t ParseInt32(std::string_view text);

// The value's text form read as a decimal 32-bit integer (throws as ParseInt32).
int32_t Int32(const nlohmann::json& value);

// Whether `id` is one of the device identifiers listed in `list`. Identifiers
// are runs of letters, digits and "-_.:"; every other character separates them.
bool ListsIdentifier(std::string_view list, std::string_view id);

}  // namespace ConfigJson
