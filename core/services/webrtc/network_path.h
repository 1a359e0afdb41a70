#pragma once

#include "engine.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace crivana {

/// The label of a session's network path ("LAN", "P2P", "relay", ...) as the connection's
/// statistics tell it. Read when a link comes up, and again a few times while they cannot tell yet
/// (the selected pair shows a little after the link).
class NetworkPath : public QObject {
    Q_OBJECT
public:
    struct Context {
        Clock& clock;
        /// Runs a read to its end; the session lives until then.
        std::function<void(QCoro::Task<>)> detach;
        /// A link is up: only then is a late look worth it.
        std::function<bool()> connected;
    };
    explicit NetworkPath(Context context);
    ~NetworkPath() override;

    /// Empty while it is not known.
    const std::string& label() const { return m_label; }
    /// A link came up on `pc`.
    void linked(engine::PeerConnectionPtr pc);
    /// The links are gone: no label, and no look still to come.
    void clear();
    /// The timers it holds: those still to fire, and the last fired ones until the next look.
    std::size_t timersKept() const { return m_timers.size(); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> read(engine::PeerConnectionPtr pc, int attempt, std::uint64_t generation);
    void after(Millis delay, std::function<void()> look);

    Context m_context;
    std::string m_label;
    std::uint64_t m_generation = 0;  // a look from before the last clear() changes nothing
    std::vector<std::unique_ptr<Timer>> m_timers;
};

}  // namespace crivana
