#pragma once

#include <string>

namespace crivana {

/// `length` characters, each an independent uniform draw from the first `base` of "0-9a-z"
/// (base 10 gives a PIN, base 36 a peer id), from the system's secure random source.
std::string secureRandomDigits(int length, int base);

}  // namespace crivana
