// The ways the monitor screen shows its cameras besides its own layout: full screen, the mini
// monitor that stays on top, and night view.

#include "services/settings/settings_service.h"
#include "services/vad/vad_service.h"
#include "ui/camera_choices.h"
#include "ui/cry_notes.h"
#include "ui/fullscreen_view.h"
#include "ui/mini_monitor.h"
#include "ui/night_view.h"
#include "ui/parent_monitor_screen.h"
#include "ui/picture_watch.h"

#include <QEvent>
#include <QStackedLayout>

namespace crivana::ui {

// Full screen and the mini monitor are widgets made on entry and dropped on exit, and their
// pointers double as the mode flags. Night view is a lasting overlay with a flag of its own, since
// it can be on while the screen is awake. The mini monitor and night view hold no live link to the
// cameras: showMini and watchTheNight read m_shown afresh and hand over a new list, so they must
// be called again whenever a level or link changes.
void ParentMonitorScreen::setFullscreen(bool on) {
    // Without cameras a request to enter becomes a request to leave, so an open full-screen view
    // is closed.
    on = on && !m_screens.session->parentCams().empty();
    if (on == (m_full != nullptr))
        return;
    // Only the full-screen bit changes, so a maximised window is still maximised afterwards.
    if (QWidget* top = window(); top && top != this)
        top->setWindowState(on ? top->windowState() | Qt::WindowFullScreen
                               : top->windowState() & ~Qt::WindowFullScreen);
    if (!on) {
        m_layouts->setCurrentWidget(m_normal);
        m_layouts->removeWidget(m_full);
        m_full->hide();
        // Deletion waits for the event loop because exitWanted, sent by this very widget, may be
        // what led here.
        m_full->deleteLater();
        m_full = nullptr;
        showCry();
        showRecording();
        return;
    }
    std::vector<VideoView::Fit> fits;
    for (const auto& camera : m_screens.session->parentCams())
        fits.push_back(m_choices->fit(*camera));
    // The screen-mode sheet opens over the whole screen, as from the window's own controls.
    m_full = new FullscreenView(m_screens.session, m_screens.pickFolder, fits, this, this);
    connect(m_full, &FullscreenView::exitWanted, this, [this] { setFullscreen(false); });
    connect(m_full, &FullscreenView::hangUpWanted, this, &ParentMonitorScreen::askHangUp);
    connect(m_full, &FullscreenView::talkWanted, m_ptt, &PttButton::activeWanted);
    m_full->setControlled([this] { return controlledCamera(); });
    connect(m_full, &FullscreenView::selectWanted, this, [this](std::size_t index) {
        if (const auto& cams = m_screens.session->parentCams(); index < cams.size())
            select(cams[index]);
    });
    m_layouts->addWidget(m_full);
    m_layouts->setCurrentWidget(m_full);
    showStatus();
    showCry();
    showRecording();
}

void ParentMonitorScreen::setMiniMonitor(bool on) {
    on = on && !m_shown.empty();
    if (on == (m_mini != nullptr))
        return;
    QWidget* top = window();
    if (!on) {
        m_mini->hide();
        m_mini->deleteLater();  // it may be what asked
        // Cleared by hand: the QPointer would stay set until the deferred deletion, and
        // miniMonitor() would still report the mode as on.
        m_mini = nullptr;
        if (top != this) {
            top->show();
            top->raise();
            top->activateWindow();
        }
        return;
    }
    // Done first, so that the window comes back later in its normal layout.
    setFullscreen(false);
    m_mini = new MiniMonitor(VadService::kThreshold,
                             m_screens.settings ? m_screens.settings->store() : nullptr, top);
    connect(m_mini, &MiniMonitor::backWanted, this, [this] { setMiniMonitor(false); });
    showMini();
    m_mini->show();
    if (top != this)
        top->hide();
}

void ParentMonitorScreen::showMini() {
    if (!m_mini)
        return;
    std::vector<MiniMonitor::Camera> cameras;
    for (const auto& camera : m_shown)
        cameras.push_back({camera->remoteRenderer(), nameOf(camera),
                           camera->status() == MonitorStatus::connected, camera->connectionLost(),
                           camera->sound().level(), m_choices->fit(*camera)});
    // A picture that stopped says so here too (the watches are the screen's, in the same order).
    for (std::size_t i = 0; i < cameras.size() && i < m_pictures.size(); ++i)
        cameras[i].frozen = m_pictures[i]->frozen() && !cameras[i].lost;
    m_mini->setCameras(cameras);
    m_mini->setCrying(m_crying);
    m_mini->banner()->setNames(m_cryNotes->bannerNames());
}

bool ParentMonitorScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_statusRow && event->type() == QEvent::Resize)
        fitChip();
    // While night view is dark the pictures under it are not painted at all.
    if (watched == m_night && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // Taken from the overlay's own events, so whatever hides it also resumes painting and
        // decoding.
        const bool dark = event->type() == QEvent::Show;
        m_normal->setUpdatesEnabled(!dark);
        if (m_full)
            m_full->setUpdatesEnabled(!dark);
        pausePictures(dark);
    }
    return QWidget::eventFilter(watched, event);
}

void ParentMonitorScreen::setNightView(bool on) {
    m_nightOn = on;
    // With no valid wake time, watchTheNight goes dark at once unless something is wrong now,
    // instead of waiting out the quiet time.
    m_sinceWake.invalidate();
    if (!on)
        m_night->hide();
    watchTheNight();
}

void ParentMonitorScreen::pausePictures(bool paused) {
    // Nothing shows them: the pictures are not even decoded until the screen wakes.
    for (const auto& camera : m_shown)
        camera->remoteRenderer()->setPaused(paused);
}

bool ParentMonitorScreen::asleep() const {
    return m_nightOn && m_night->isVisible();
}

void ParentMonitorScreen::watchTheNight() {
    if (!m_nightOn)
        return;
    std::vector<NightView::Camera> cameras;
    bool wake = false;
    for (const auto& camera : m_shown) {
        const double level = camera->sound().level();
        // One camera is enough to wake the screen.
        wake =
            wake || camera->cryAlertActive() || camera->connectionLost() || level >= VadService::kThreshold;
        cameras.push_back({nameOf(camera),
                           camera->status() == MonitorStatus::connected && !camera->connectionLost(), level});
    }
    if (wake) {
        // Restarted by each disturbance: with 30,000 ms, a call 29,999 ms after the last one
        // leaves the screen awake, and one at 30,000 ms darkens it.
        m_sinceWake.start();
        m_night->hide();
        return;
    }
    // An overlay already dark is refreshed whatever the timer says.
    if (m_night->isVisible() || !m_sinceWake.isValid() || m_sinceWake.elapsed() >= m_nightQuietMs) {
        m_night->setCameras(cameras);
        if (!m_night->isVisible()) {
            // Sized on each showing, as the screen may have been resized while awake.
            m_night->setGeometry(rect());
            m_night->show();
            m_night->raise();
        }
    }
}

}  // namespace crivana::ui
