#pragma once

#include "platform/clock.h"
#include "services/webrtc/reconnection_manager.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace crivana {

/// Watches the links of a session: a new connection that has not met in time is started again, a
/// link that went silent and stays so past the debounce is lost, and a lost link is reconnected
/// with growing pauses until a link comes up. Nothing is armed while the session ends.
class LinkSupervision {
public:
    struct Context {
        Clock& clock;
        /// Whether the link to the peer is up; none while there is no link to it.
        std::function<std::optional<bool>(const std::string& peerId)> linkUp;
        /// A link was given up: the session shows what its links show now.
        std::function<void()> lost;
        /// The session is ending: nothing may reconnect.
        std::function<bool()> ending;
        /// One reconnection attempt.
        ReconnectionManager::Action reconnect;
        /// The pause after an attempt that went through; none: growing pauses whatever the outcome.
        std::optional<Millis> steadyPause = std::nullopt;
    };
    explicit LinkSupervision(Context context);
    ~LinkSupervision();
    LinkSupervision(const LinkSupervision&) = delete;
    LinkSupervision& operator=(const LinkSupervision&) = delete;

    /// A connection to `peerId` is on its way and must meet within the connect time-out.
    /// `awaitingNew`: its old one was dropped for a new one still to come; none by then fails too.
    void expectConnection(const std::string& peerId, bool awaitingNew = false);
    /// The link to `peerId` went silent: lost unless it is up again within the debounce.
    void silent(const std::string& peerId, const std::string& reason);
    /// A link is up: nothing is pending, and reconnection stops.
    void linked() { stop(); }
    /// The session ends: nothing pending, no reconnection.
    void stop();
    /// Reconnects with growing pauses from now on, unless the session is ending.
    void reconnect(const std::string& reason);
    /// No debounce pending (the link failed for good).
    void cancelDebounce() { m_debounce.reset(); }

    bool connectTimeoutPending() const { return m_connectTimeout && m_connectTimeout->isActive(); }
    ReconnectionManager& reconnection() { return m_reconnection; }

private:
    Context m_context;
    ReconnectionManager m_reconnection;
    std::unique_ptr<Timer> m_connectTimeout;
    std::unique_ptr<Timer> m_debounce;
};

}  // namespace crivana
