#pragma once

#include <optional>
#include <string_view>

namespace crivana {

/// What the baby station's own screen shows.
enum class BabyDisplayMode { normal, black, nightLight };

std::string_view name(BabyDisplayMode mode);
/// The mode with this name; anything else, or none, is normal.
BabyDisplayMode babyDisplayModeFromName(std::optional<std::string_view> name);

}  // namespace crivana
