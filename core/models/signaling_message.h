#pragma once

#include "models/device_role.h"
#include "models/enum_names.h"
#include "platform/json.h"
#include "platform/result.h"

#include <cstddef>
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

/// Who may put a message of a type in a room: a station of a role, or the server (its notices).
enum class SignalSender : unsigned { none = 0, baby = 1, parent = 2, server = 4 };
constexpr SignalSender operator|(SignalSender a, SignalSender b) {
    return SignalSender(unsigned(a) | unsigned(b));
}
constexpr bool contains(SignalSender set, SignalSender one) {
    return (unsigned(set) & unsigned(one)) != 0;
}

/// The part of a station that handles a message type.
enum class SignalFeature {
    none,         // read by nobody
    session,      // the call core: members coming and going, the server's errors
    negotiation,  // the call core: offers, answers, candidates
    trust,        // introductions and proofs
    cryAlerts,    // a baby station's cry alert
    controls,     // a parent steering the baby station, and its reports of what is in force
    quality,      // the call core: the picture a parent asks for, set up per connection
    recording,    // recordings asked for, and their state
};

/// One message type: everything the stations and the server know of it.
struct PeerSignalRow {
    PeerSignalType type;
    std::string_view wireName;
    SignalSender senders;
    /// A baby station's alert, or its report of a state in force (a control, the quality, a
    /// recording): what the server never drops to make room for other messages.
    bool babyReport;
    SignalFeature feature;
};

namespace detail {
constexpr auto kBoth = SignalSender::baby | SignalSender::parent;
}

/// Every message type, in the enum's order. Adding a message type is adding its row here.
inline constexpr PeerSignalRow kPeerSignals[] = {
    {PeerSignalType::join, "join", SignalSender::none, false, SignalFeature::none},
    {PeerSignalType::ready, "ready", SignalSender::server, false, SignalFeature::session},
    {PeerSignalType::offer, "offer", detail::kBoth, false, SignalFeature::negotiation},
    {PeerSignalType::answer, "answer", detail::kBoth, false, SignalFeature::negotiation},
    {PeerSignalType::ice, "ice", detail::kBoth, false, SignalFeature::negotiation},
    {PeerSignalType::cryAlert, "cryAlert", SignalSender::baby, true, SignalFeature::cryAlerts},
    {PeerSignalType::videoQuality, "videoQuality", detail::kBoth, true, SignalFeature::quality},
    {PeerSignalType::torch, "torch", detail::kBoth, true, SignalFeature::controls},
    {PeerSignalType::displayMode, "displayMode", detail::kBoth, true, SignalFeature::controls},
    {PeerSignalType::switchCamera, "switchCamera", detail::kBoth, true, SignalFeature::controls},
    {PeerSignalType::recording, "recording", detail::kBoth, true, SignalFeature::recording},
    {PeerSignalType::recordingParentLocal, "recordingParentLocal", detail::kBoth, true,
     SignalFeature::recording},
    {PeerSignalType::hello, "hello", detail::kBoth, false, SignalFeature::trust},
    {PeerSignalType::reveal, "reveal", SignalSender::parent, false, SignalFeature::trust},
    {PeerSignalType::pairing, "pairing", SignalSender::baby, true, SignalFeature::trust},
    {PeerSignalType::proof, "proof", SignalSender::baby, false, SignalFeature::trust},
    {PeerSignalType::pairingTry, "pairingTry", SignalSender::baby, true, SignalFeature::trust},
    {PeerSignalType::hangup, "hangup", SignalSender::server, false, SignalFeature::session},
    {PeerSignalType::error, "error", SignalSender::server, false, SignalFeature::session},
    {PeerSignalType::unknown, "unknown", SignalSender::none, false, SignalFeature::none},
};

namespace detail {
constexpr bool rowsInEnumOrder() {
    std::size_t index = 0;
    for (const auto& row : kPeerSignals) {
        if (std::size_t(row.type) != index++ || row.wireName.empty())
            return false;
    }
    return index == kEnumeratorCount<PeerSignalType>;
}
}  // namespace detail
static_assert(detail::rowsInEnumOrder(), "one row for every message type, in the enum's order");

constexpr const PeerSignalRow& row(PeerSignalType type) {
    const auto index = std::size_t(type);
    return kPeerSignals[index <= std::size_t(PeerSignalType::unknown) ? index
                                                                      : std::size_t(PeerSignalType::unknown)];
}
constexpr std::string_view name(PeerSignalType type) {
    return row(type).wireName;
}
PeerSignalType peerSignalTypeFromName(std::string_view name);
constexpr bool isBabyReport(PeerSignalType type) {
    return row(type).babyReport;
}
/// Only the server sends these (a station that could would speak for it).
constexpr bool isServerNotice(PeerSignalType type) {
    return row(type).senders == SignalSender::server;
}
/// A station of `role` may send this type (the server's notices name their subject as the sender).
bool maySend(PeerSignalType type, DeviceRole role);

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
