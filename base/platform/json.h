#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace crivana {

/// Key order and the integer/real distinction travel on the wire, so every JSON value keeps both.
using Json = nlohmann::ordered_json;

/// True for JSON true, the integer 1, or a text that trimmed and lower-cased is "true" or "1".
bool lenientBool(const Json* value);

/// An integer as it is, another number truncated toward zero, or a trimmed decimal text.
std::optional<std::int64_t> lenientInt(const Json* value);

/// The member `key` of an object, or null when `object` is not an object or lacks the key.
const Json* member(const Json& object, const char* key);

/// The text at `key`, or none when it is missing or not text.
std::optional<std::string> textMember(const Json& object, const char* key);

std::string trimmed(std::string_view text);

}  // namespace crivana
