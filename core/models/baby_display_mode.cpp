#include "models/baby_display_mode.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr auto kNames = detail::enumNames<BabyDisplayMode>("normal", "black", "nightLight");
}

std::string_view name(BabyDisplayMode mode) {
    return kNames(mode);
}

BabyDisplayMode babyDisplayModeFromName(std::optional<std::string_view> name) {
    if (!name)
        return BabyDisplayMode::normal;
    return kNames.find(*name).value_or(BabyDisplayMode::normal);
}

}  // namespace crivana
