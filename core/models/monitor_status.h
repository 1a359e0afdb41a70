#pragma once

#include <string_view>

namespace crivana {

/// A session's state: no session, room joined without a peer, negotiating, ICE connected,
/// being re-established, or failed (a message failed or the server reported an error).
enum class MonitorStatus { idle, waitingPeer, negotiating, connected, reconnecting, error };

std::string_view name(MonitorStatus status);

}  // namespace crivana
