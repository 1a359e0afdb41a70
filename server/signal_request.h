#pragma once

#include "models/device_role.h"
#include "platform/json.h"
#include "platform/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crivana::server {

enum class Action { join, poll, send, hangup };

std::string_view name(Action action);

/// One POST to the signaling endpoint, checked field by field.
struct SignalRequest {
    Action action = Action::join;
    std::string roomId;
    DeviceRole role = DeviceRole::parent;
    std::string peerId;
    std::optional<std::string> toPeerId;
    std::int64_t since = 0;  // poll
    bool wait = false;       // poll: hold the request until a message arrives
    Json message;            // send: always an object
    /// The peer's secret (header X-Peer-Key): the station admitted with it owns its peer id.
    std::optional<std::string> peerKey;
};

/// A peer key as clients make it: 16 to 128 characters of letters, digits, '-' and '_'.
bool isValidPeerKey(std::string_view key);

inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
/// What a body may hold; a station's largest message (an offer) has a few dozen values.
inline constexpr int kMaxKeysPerObject = 64;
inline constexpr std::size_t kMaxDepth = 16;
inline constexpr std::size_t kMaxValues = 1024;

/// Parses and validates a request body; the error text is what the client is told.
Result<SignalRequest> parseSignalRequest(std::string_view body);

/// The types only the server sends (a station's hang-up is a request action of its own).
bool isServerNoticeType(std::string_view type);

bool isValidRoomId(std::string_view roomId);
bool isValidPeerId(std::string_view peerId);

}  // namespace crivana::server
