#pragma once

#include <optional>
#include <string_view>

namespace crivana {

enum class DeviceRole { baby, parent };

std::string_view name(DeviceRole role);
/// The role with this wire name, or none.
std::optional<DeviceRole> deviceRoleFromName(std::string_view name);

}  // namespace crivana
