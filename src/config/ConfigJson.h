#pragma once
// Reading values of the remote configuration files, which are hand-edited:
// numbers arrive as JSON numbers or as strings, and switches are strings.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ConfigJson {

// A switch is on only when written as the string "true"; the literal true and
// every other value are off.
bool Flag(const nlohmann::json& value);

// The text form of a value: a string unchanged, a number in decimal, anything
// else as its JSON text.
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
