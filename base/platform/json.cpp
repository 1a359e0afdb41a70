/*
 * Reads values out of JSON whose types cannot be relied on. The readers check the type before
 * extracting, so a mismatch ends in false, null or an empty optional instead of an exception. The
 * lenient readers accept a null pointer, so the result of member() can be passed straight to them.
 */
#include "platform/json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace crivana {

std::string trimmed(std::string_view text) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool lenientBool(const Json* value) {
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number_integer())
        return value->get<std::int64_t>() == 1;
    if (value->is_string()) {
        std::string text = trimmed(value->get_ref<const std::string&>());
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text == "true" || text == "1";
    }
    return false;
}

std::optional<std::int64_t> lenientInt(const Json* value) {
    if (!value)
        return std::nullopt;
    // Unsigned comes first because is_number_integer() is true for it as well, and a value above
    // the int64 maximum would wrap to a negative number there.
    if (value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // Truncation drops the fraction, so -3.7 gives -3. The negated range test also rejects
        // NaN, which fails both comparisons.
        double d = std::trunc(value->get<double>());
        // Outside this range the conversion would be undefined.
        if (!(d >= -9.2e18 && d <= 9.2e18))
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (value->is_string()) {
        std::string text = trimmed(value->get_ref<const std::string&>());
        std::string_view digits = text;
        // std::from_chars takes no leading plus, so "+12" is parsed as "12".
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        if (digits.empty())
            return std::nullopt;
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The whole text must be used up: "12abc" and "12.7" give none, as does a number too large
        // for 64 bits.
        if (ec != std::errc{} || end != digits.data() + digits.size())
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

// The pointer leads into `object` itself, so it must not outlive it or be kept across changes to
// it.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> textMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

}  // namespace crivana
