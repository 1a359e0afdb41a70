#include "models/device_role.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr auto kNames = detail::enumNames<DeviceRole>("baby", "parent");
}

std::string_view name(DeviceRole role) {
    return kNames(role);
}

std::optional<DeviceRole> deviceRoleFromName(std::string_view name) {
    return kNames.find(name);
}

}  // namespace crivana
