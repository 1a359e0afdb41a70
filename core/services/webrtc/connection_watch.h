#pragma once

#include "platform/clock.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace crivana {

/// Parent station: whether the baby station still reaches it. The link counts as lost once there
/// has been no connection, or no picture and no sound, for the "lost after" time; a frozen picture
/// on a connection that still says "connected" is lost too.
class ConnectionWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool lost READ lost NOTIFY lostChanged)
public:
    struct Context {
        Clock& clock;
        /// The session's link is up now.
        std::function<bool()> connected;
        /// Sound blocks received so far (pictures are counted here, by `picture`).
        std::function<std::uint64_t()> soundBlocks;
        /// How long without either counts as lost; read at each look, so a changed setting holds.
        std::function<Millis()> lostAfter;
    };
    explicit ConnectionWatch(Context context);
    ~ConnectionWatch() override;

    bool lost() const { return m_lost; }

    /// Looks every few seconds from now on, counting from now.
    void start();
    /// No more looks; nothing is lost any more.
    void stop();
    /// A link came up.
    void linked();
    /// A picture came.
    void picture() { ++m_pictures; }

Q_SIGNALS:
    void lostChanged(bool lost);

private:
    void look();

    Context m_context;
    std::unique_ptr<Timer> m_timer;
    Millis m_lastLinkAt{0}, m_lastMediaAt{0};
    std::optional<Millis> m_lastLookAt;
    std::uint64_t m_pictures = 0, m_mediaSeen = 0;
    bool m_lost = false;
};

}  // namespace crivana
