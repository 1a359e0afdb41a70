#pragma once

// A cry as a session knows it.

#include "models/signaling_message.h"
#include "platform/clock.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace crivana {

class SessionPort;

/// On the baby station, what its detector heard, told to the room in order and tried again until
/// the room has it (a lost alert is a cry nobody hears), and kept while no parent is linked so that
/// one that comes back hears of it; on a parent, what its baby station told over a live link.
class CryAlerts : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    /// Its alerts go out through `port`, to one parent or to the whole room, while the session is
    /// in a room.
    CryAlerts(SessionPort& port, Clock& clock);

    bool active() const { return m_active; }
    /// When the cry in force began (ms since the epoch), sent with its alert: a parent that missed
    /// the release still tells a new cry from a repeat of the last.
    std::optional<std::int64_t> onset() const { return m_onset; }

    /// Baby station: the detector rose or released, linked or not. False when that changes nothing.
    bool detected(bool cry);
    /// Baby station: a parent's link is up again after being down since `downSince` (ms since the
    /// epoch): it hears of the cry in force, or of the last one if that came and went meanwhile.
    void relinked(const std::string& peerId, std::optional<std::int64_t> downSince);
    /// Tells the room (or one parent) the cry's state. One at a time, in order; a newer state for
    /// the whole room replaces an older one that has not gone out yet.
    void tell(bool cry, std::optional<std::string> toPeerId = std::nullopt);
    /// Parent: what the baby station told. True for news: a new cry, or the end of one. A cry
    /// that a later alert of the same delivery follows is over already: true when it is a new one,
    /// which is noted but raises no alarm.
    bool received(const SignalingMessage& message);
    /// The link the cry came on is gone. True when a cry was in force.
    bool clear();
    /// The session ended: no cry, and nothing more goes out.
    void reset();

Q_SIGNALS:
    void activeChanged(bool active);

private:
    bool canSend() const;
    QCoro::Task<> drain();
    void setActive(bool active);

    struct Out {
        bool cry;
        std::optional<std::string> toPeerId;
    };
    SessionPort& m_port;
    Clock& m_clock;
    bool m_active = false;
    std::optional<std::int64_t> m_onset;
    std::deque<Out> m_outbox;
    bool m_sending = false;
};

}  // namespace crivana
