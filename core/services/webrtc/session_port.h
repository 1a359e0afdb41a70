#pragma once

// What the features of a session see of its call core.

#include "engine.h"
#include "models/device_role.h"
#include "models/signaling_message.h"
#include "platform/result.h"

#include <QCoroTask>

#include <optional>
#include <string>

namespace crivana {

/// The one way a feature reaches the call core (the room, the peer table, negotiation). The core
/// outlives its features; what a feature starts without waiting runs to its end through `detach`.
class SessionPort {
public:
    virtual ~SessionPort() = default;

    virtual DeviceRole stationRole() const = 0;
    /// A message to `toPeerId`, or without one to "the other side": a parent's goes to its baby
    /// station, a baby station's to every parent it admitted (none outside a room).
    virtual QCoro::Task<Result<void>> tell(PeerSignalType type, std::optional<std::string> toPeerId,
                                           std::optional<Json> payload) = 0;
    /// The room (its PIN) while the session is in one.
    virtual const std::optional<std::string>& room() const = 0;
    /// The session goes on: not disposed.
    virtual bool live() const = 0;
    /// Some remote station is connected now.
    virtual bool linkUp() const = 0;
    /// This station's own peer id in the room.
    virtual const std::string& ownPeerId() const = 0;
    /// Parent station: its baby station's peer id, once known, and the connection to it, if any.
    virtual const std::optional<std::string>& babyPeerId() const = 0;
    virtual engine::PeerConnectionPtr babyConnection() const = 0;
    /// Parent station: its baby station is reached, or being reached, so a request can go to it.
    virtual bool canControlBabyStation() const = 0;
    /// Baby station: the camera's track and the microphone's, while they are open.
    virtual engine::TrackPtr camera() const = 0;
    virtual engine::TrackPtr microphone() const = 0;
    virtual engine::StreamPtr localStream() const = 0;
    /// A connection that is up, for its statistics; none without one.
    virtual engine::PeerConnectionPtr connectedConnection() const = 0;
    /// Runs a task to its end without the caller waiting; the session lives until then.
    virtual void detach(QCoro::Task<> task) = 0;
    /// Something the screens read changed; of a recording, `recordingChanged`.
    virtual void changed() = 0;
    virtual void recordingChanged() = 0;
};

/// A part of a session that handles the message types whose row in the message table names its
/// feature; the call core routes them to it, after its own checks of who sent them.
class SessionFeature {
public:
    virtual ~SessionFeature() = default;
    virtual SignalFeature feature() const = 0;
    virtual QCoro::Task<Result<void>> handle(const SignalingMessage& message) = 0;
};

}  // namespace crivana
