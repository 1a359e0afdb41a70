#include "models/monitor_status.h"

#include <array>
#include <cstddef>

namespace crivana {

std::string_view name(MonitorStatus status) {
    static constexpr std::array<std::string_view, 6> kNames{"idle",      "waitingPeer",  "negotiating",
                                                            "connected", "reconnecting", "error"};
    return kNames[static_cast<std::size_t>(status)];
}

}  // namespace crivana
