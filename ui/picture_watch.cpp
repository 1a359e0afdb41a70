#include "ui/picture_watch.h"

#include <QCoreApplication>

namespace crivana::ui {

namespace {
// Often enough that a frozen picture is called so within a fraction of a second of the 3 s.
constexpr Millis kLookEvery{250};
}  // namespace

PictureWatch::PictureWatch(engine::RendererPtr renderer, Clock& clock, std::function<bool()> linkUp,
                           QObject* parent)
    : QObject(parent), m_renderer(std::move(renderer)), m_clock(clock), m_linkUp(std::move(linkUp)) {
    if (m_renderer)
        m_listener = m_renderer->onFrame.add([this] { picture(); });
    m_freshSince = m_clock.elapsed();
    // A picture that already shows is at least as old as now; how much older nobody knows.
    if (m_renderer && m_renderer->stream() && !m_renderer->currentFrame().isNull()) {
        m_lastAt = m_freshSince;
        m_lastWall = m_clock.now();
    }
    m_timer = m_clock.periodic(kLookEvery, [this] { look(); });
}

PictureWatch::~PictureWatch() {
    if (m_renderer && m_listener)
        m_renderer->onFrame.remove(m_listener);
}

std::optional<Millis> PictureWatch::age() const {
    if (!m_lastAt)
        return std::nullopt;
    return m_clock.elapsed() - *m_lastAt;
}

void PictureWatch::picture() {
    m_lastAt = m_clock.elapsed();
    m_lastWall = m_clock.now();
    if (m_frozen || m_shownSeconds >= 0)
        look();
}

void PictureWatch::look() {
    const Millis now = m_clock.elapsed();
    const bool up = m_linkUp();
    if (up && !m_wasUp)
        m_freshSince = now;
    m_wasUp = up;
    // Paused, no new pictures are taken: their absence says nothing of the baby station.
    if (m_renderer && m_renderer->paused())
        m_freshSince = now;
    const Millis since = std::max(m_lastAt.value_or(Millis{0}), m_freshSince);
    const bool frozen = up && m_lastAt && now - since >= kFrozenAfter;
    const std::int64_t seconds = m_lastAt ? (now - *m_lastAt).count() / 1000 : -1;
    // Its age shows while it is stale (frozen, or left over a link that is down).
    const bool ageShows = m_lastAt && now - *m_lastAt >= kFrozenAfter;
    const std::int64_t shown = ageShows ? seconds : -1;
    if (frozen == m_frozen && shown == m_shownSeconds)
        return;
    m_frozen = frozen;
    m_shownSeconds = shown;
    Q_EMIT changed();
}

QString pictureAgeText(const QDateTime& at, Millis age) {
    const std::int64_t seconds = std::max<std::int64_t>(0, age.count() / 1000);
    QString ago;
    if (seconds < 60)
        ago = QCoreApplication::translate("PictureWatch", "%1 s").arg(seconds);
    else if (seconds < 3600)
        ago = QCoreApplication::translate("PictureWatch", "%1 min").arg(seconds / 60);
    else
        ago = QCoreApplication::translate("PictureWatch", "%1 h").arg(seconds / 3600);
    return QCoreApplication::translate("PictureWatch", "Picture from %1, %2 ago")
        .arg(at.toLocalTime().toString(QStringLiteral("HH:mm:ss")), ago);
}

}  // namespace crivana::ui
