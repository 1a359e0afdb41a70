#include "models/baby_display_mode.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr std::array<std::string_view, 3> kNames{"normal", "black", "nightLight"};
}

std::string_view name(BabyDisplayMode mode) {
    return kNames[static_cast<std::size_t>(mode)];
}

BabyDisplayMode babyDisplayModeFromName(std::optional<std::string_view> name) {
    if (!name)
        return BabyDisplayMode::normal;
    return detail::enumFromName<BabyDisplayMode>(kNames, *name).value_or(BabyDisplayMode::normal);
}

}  // namespace crivana
