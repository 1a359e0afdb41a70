#pragma once

#include "engine.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace crivana::ui {

/// Whether a camera's picture still moves: frozen once no new picture came for `frozenAfter` while
/// the link says it is up, long before the link counts as lost. A paused renderer (nothing shows
/// it) is never frozen, and a link that just came up has the same time to bring its first picture.
class PictureWatch : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kFrozenAfter{3000};

    /// `linkUp`: the camera's link says connected now.
    PictureWatch(engine::RendererPtr renderer, Clock& clock, std::function<bool()> linkUp,
                 QObject* parent = nullptr);
    ~PictureWatch() override;

    bool frozen() const { return m_frozen; }
    /// When the picture shown now came (wall time); none before the first.
    std::optional<QDateTime> lastPictureAt() const { return m_lastWall; }
    /// How old the picture shown now is; none before the first.
    std::optional<Millis> age() const;
    /// Looks now rather than at the next tick (the link's state changed).
    void look();

Q_SIGNALS:
    /// Frozen or not any more, and once a second while the picture's age shows.
    void changed();

private:
    void picture();

    engine::RendererPtr m_renderer;
    Clock& m_clock;
    std::function<bool()> m_linkUp;
    std::uint64_t m_listener = 0;
    std::unique_ptr<Timer> m_timer;
    std::optional<QDateTime> m_lastWall;
    std::optional<Millis> m_lastAt;
    Millis m_freshSince{0};  // frames count as new from here: the link came up, or showing resumed
    bool m_wasUp = false;
    bool m_frozen = false;
    std::int64_t m_shownSeconds = -1;
};

/// "Picture from 02:14:07, 8 s ago": when the picture shown came, in local time, and how long ago.
QString pictureAgeText(const QDateTime& at, Millis age);

}  // namespace crivana::ui
