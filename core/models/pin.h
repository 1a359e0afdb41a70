#pragma once

#include <algorithm>
#include <string_view>

namespace crivana {

/// A baby station's PIN, as people type and stations keep it: six digits.
inline bool isPin(std::string_view pin) {
    return pin.size() == 6 &&
           std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace crivana
