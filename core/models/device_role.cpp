#include "models/device_role.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr std::array<std::string_view, 2> kNames{"baby", "parent"};
}

std::string_view name(DeviceRole role) {
    return kNames[static_cast<std::size_t>(role)];
}

std::optional<DeviceRole> deviceRoleFromName(std::string_view name) {
    return detail::enumFromName<DeviceRole>(kNames, name);
}

}  // namespace crivana
