#include "models/monitor_status.h"

#include "models/enum_names.h"

namespace crivana {

namespace {
constexpr auto kNames = detail::enumNames<MonitorStatus>("idle", "waitingPeer", "negotiating", "connected",
                                                         "reconnecting", "error");
}

std::string_view name(MonitorStatus status) {
    return kNames(status);
}

}  // namespace crivana
