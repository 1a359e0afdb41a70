#pragma once

#include "models/device_role.h"
#include "models/signaling_message.h"
#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace crivana {

/// Where the signaling server is: its "/signal.php" address and the access token for its query.
struct SignalingEndpoint {
    QUrl url;
    QString token;
    /// Trusted besides the system's authorities, for a server with a certificate of its own.
    QList<QSslCertificate> caCertificates = {};
};

/// Why the server could not be used, where a caller acts on it (`Error::code`).
enum class SignalingError {
    other = areaBase(ErrorArea::signaling) + 1,
    /// No answer (no network, nobody listening, a time-out) or a gateway's "unavailable": trying
    /// again later may work.
    unreachable,
};
constexpr ErrorArea errorArea(SignalingError) {
    return ErrorArea::signaling;
}

/// A station's link to the signaling server: checks it is reachable, joins a room, posts messages,
/// and long-polls the room, handing every message to the listeners in order.
class SignalingService {
public:
    using Listener = Listeners<const SignalingMessage&>;

    /// The id a station is known by in a room and the key that makes it its own at the server.
    struct Membership {
        std::string peerId;
        std::string peerKey;
    };
    /// `membership`: kept across runs (a baby station that comes back after a crash takes its own
    /// place in its room); default a new one.
    explicit SignalingService(SignalingEndpoint endpoint, Clock& clock = Clock::system(),
                              std::optional<Membership> membership = std::nullopt);
    ~SignalingService();
    SignalingService(const SignalingService&) = delete;
    SignalingService& operator=(const SignalingService&) = delete;

    /// Ten base-36 characters; a new one only when the server retires this one (410).
    const std::string& peerId() const;

    /// Completes when the server answered the reachability check; three attempts, then the last error.
    QCoro::Task<Result<void>> connect();
    /// Completes when the server accepted the join; starts the poll loop once.
    QCoro::Task<Result<void>> joinRoom(DeviceRole role, std::string roomId);
    /// Completes when the server accepted the message.
    QCoro::Task<Result<void>> send(SignalingMessage message);
    /// Never fails: stops polling, tells the server this station leaves, forgets the room.
    QCoro::Task<> disconnect();

    Listener::Id addListener(Listener::Function listener);
    void removeListener(Listener::Id id);
    /// Told when a poll goes through after polls failed: the network to the server is back.
    Listeners<>::Id addBackListener(std::function<void()> listener);

    bool isConnected() const;
    bool isPolling() const;
    std::int64_t since() const;
    std::optional<std::string> roomId() const;

    static std::string newPeerId();

private:
    class Impl;
    std::shared_ptr<Impl> d;
};

}  // namespace crivana
