#pragma once

#include "platform/json.h"
#include "platform/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace crivana {

/// Message types in their wire order; every unrecognised wire name reads as `unknown`.
enum class PeerSignalType {
    join,
    ready,
    offer,
    answer,
    ice,
    cryAlert,
    videoQuality,
    torch,
    displayMode,
    switchCamera,
    recording,
    recordingParentLocal,
    hello,
    reveal,
    pairing,
    proof,
    pairingTry,
    hangup,
    error,
    unknown,
};

std::string_view name(PeerSignalType type);
PeerSignalType peerSignalTypeFromName(std::string_view name);
/// A baby station's alert, or its report of a state in force (a control, the quality, a
/// recording): what the server never drops to make room for other messages.
bool isBabyReport(PeerSignalType type);

/// One message relayed through a room of the signaling server.
struct SignalingMessage {
    PeerSignalType type = PeerSignalType::unknown;
    /// Empty means the room the sender has joined.
    std::string roomId;
    std::optional<std::string> fromRole;
    std::optional<std::string> fromPeerId;
    /// None means every other member of the room.
    std::optional<std::string> toPeerId;
    /// Always a JSON object when set.
    std::optional<Json> payload;
    /// Carried through, never read by the stations.
    std::optional<std::string> text;
    /// Not on the wire: a later message of the same delivery is of the same type from the same
    /// sender (a station that was frozen, or away, gets what waited for it at once).
    bool followedInDelivery = false;

    /// "type", "roomId", then each set field in a fixed order; unset fields are left out, never null.
    Json toJson() const;

    /// Fails when "roomId", "fromRole", "fromPeerId", "toPeerId" or "text" holds something other than
    /// text or null; every other oddity reads leniently.
    static Result<SignalingMessage> fromJson(const Json& json);

    /// The payload member `key`, or null.
    const Json* payloadValue(const char* key) const;
    /// The payload member `key` when it is text.
    std::optional<std::string> payloadText(const char* key) const;
};

}  // namespace crivana
