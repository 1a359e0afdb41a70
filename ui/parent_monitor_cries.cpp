// The monitor's cries, kept until seen: the banner that names the crying cameras, the line each
// camera's pane keeps after, and one desktop notification per camera.

#include "services/settings/settings_service.h"
#include "services/trust/remembered_stations.h"
#include "ui/camera_pane.h"
#include "ui/cry_notes.h"
#include "ui/desktop_alert.h"
#include "ui/fullscreen_view.h"
#include "ui/main_window.h"
#include "ui/mini_monitor.h"
#include "ui/navigator.h"
#include "ui/parent_monitor_screen.h"
#include "ui/presence_watch.h"

#include <QApplication>

namespace crivana::ui {

void ParentMonitorScreen::setUpCries() {
    m_cryNotes = std::make_unique<CryNotes>(m_clock);
    m_notifier = new DesktopNotifier(m_screens.notificationBus.value_or(QDBusConnection::sessionBus()), this);
    connect(m_notifier, &DesktopNotifier::showWanted, this, &ParentMonitorScreen::bringForward);
    connect(m_banner, &CryAlertBanner::closedByParent, this, &ParentMonitorScreen::dismissCryBanner);
    new PresenceWatch([this](const QWidget* top) { return top == window() || (m_mini && top == m_mini); },
                      [this] { noticePresence(); }, this);
}

QString ParentMonitorScreen::diaryName(const std::string& pin) const {
    // The panes' name while the camera is here; the name it was paired with after.
    for (const auto& camera : m_screens.session->parentCams())
        if (camera->pin() == pin)
            return nameOf(camera);
    const RememberedStation* known = m_screens.remembered ? m_screens.remembered->byPin(pin) : nullptr;
    return known ? QString::fromStdString(known->name) : QString();
}

QString ParentMonitorScreen::cryKey(const SessionProvider::ControllerPtr& camera) const {
    return camera->pin() ? QString::fromStdString(*camera->pin()) : nameOf(camera);
}

void ParentMonitorScreen::showCry() {
    const auto& cams = m_screens.session->parentCams();
    const bool alertsWanted = !m_screens.settings || m_screens.settings->cryAlertsEnabled();
    const Millis join(1000LL * (m_screens.settings ? m_screens.settings->cryJoinSeconds()
                                                   : SettingsService::kDefaultCryJoinSeconds));
    std::vector<CryNotes::Key> keys;
    QStringList risen;
    for (const auto& camera : cams) {
        keys.push_back(camera.get());
        // An alert counts while its link is up.
        const bool crying =
            alertsWanted && camera->cryAlertActive() && camera->status() == MonitorStatus::connected;
        if (m_cryNotes->setCrying(camera.get(), nameOf(camera), crying, join))
            risen << cryKey(camera);
    }
    m_cryNotes->keepOnly(keys);
    // Behind other windows, the banner is not read either: the desktop tells of a new cry.
    const bool unseen = !inView();
    if (!risen.isEmpty() && unseen)
        QApplication::alert(window());
    for (const auto& camera : cams) {
        const QString key = cryKey(camera);
        const CryNotes::Note* note = m_cryNotes->note(camera.get());
        if (note && note->stage == CryNotes::Stage::banner && risen.contains(key) && unseen)
            m_notifier->show(key, CryAlertBanner::text({note->name}), CryNotes::lineText(*note));
    }
    // The loud parts of one cry come seconds apart: a notification shown is brought up to date
    // once they settle, not at each (a server may pop a replaced one up again).
    if (!m_cryUpdate || !m_cryUpdate->isActive())
        m_cryUpdate = m_clock.singleShot(kCryNotificationSettles, [this] { updateNotifications(); });
    showCryNotes();
}

void ParentMonitorScreen::updateNotifications() {
    for (const auto& camera : m_screens.session->parentCams()) {
        const CryNotes::Note* note = m_cryNotes->note(camera.get());
        const QString key = cryKey(camera);
        if (note && note->stage == CryNotes::Stage::banner && m_notifier->showing(key))
            m_notifier->show(key, CryAlertBanner::text({note->name}), CryNotes::lineText(*note));
    }
}

void ParentMonitorScreen::showCryNotes() {
    const QStringList names = m_cryNotes->bannerNames();
    const bool shown = !names.isEmpty();
    m_banner->setNames(names);
    m_banner->setAlert(shown);
    if (m_full) {
        m_full->setCrying(shown);
        if (auto* banner = m_full->findChild<CryAlertBanner*>()) {
            banner->setNames(names);
            connect(banner, &CryAlertBanner::closedByParent, this, &ParentMonitorScreen::dismissCryBanner,
                    Qt::UniqueConnection);
        }
    }
    if (m_mini) {
        m_mini->setCrying(shown);
        m_mini->banner()->setNames(names);
        connect(m_mini->banner(), &CryAlertBanner::closedByParent, this,
                &ParentMonitorScreen::dismissCryBanner, Qt::UniqueConnection);
    }
    m_crying = shown;
    const auto& cams = m_screens.session->parentCams();
    QStringList notified;
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const CryNotes::Note* note = m_cryNotes->note(cams[i].get());
        if (i < m_panes.size() && i < m_shown.size() && m_shown[i] == cams[i])
            m_panes[i]->setCryNote(note && note->stage == CryNotes::Stage::line ? CryNotes::lineText(*note)
                                                                                : QString());
        if (note && note->stage == CryNotes::Stage::banner)
            notified << cryKey(cams[i]);
    }
    // Seen, dismissed or gone: its notification has nothing more to say.
    m_notifier->withdrawAllBut(notified);
}

bool ParentMonitorScreen::inView() const {
    if (outOfSight() || asleep())
        return false;
    const QWidget* active = QApplication::activeWindow();
    return active && (active == window() || (m_mini && active == m_mini));
}

void ParentMonitorScreen::noticePresence() {
    // Looked at during a cry, it is not yet seen to have ended: only what follows the end counts.
    if (!m_cryNotes->bannerHasEnded() || (m_cryRead && m_cryRead->isActive()) || !inView())
        return;
    m_cryRead = m_clock.singleShot(kCryReadFor, [this] {
        if (inView() && m_cryNotes->seen())
            showCryNotes();
    });
}

void ParentMonitorScreen::dismissCryBanner() {
    if (m_cryNotes->dismissBanner())
        showCryNotes();
}

void ParentMonitorScreen::dismissCryLine(const WebRtcController* camera) {
    if (m_cryNotes->dismissLine(camera))
        showCryNotes();
}

void ParentMonitorScreen::bringForward() {
    if (auto* main = qobject_cast<MainWindow*>(window())) {
        main->showFromTray(true);
    } else {
        if (m_mini)
            setMiniMonitor(false);
        QWidget* top = window();
        top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
        top->show();
        top->raise();
        top->activateWindow();
    }
    // The parent asked for the monitor: what covered it goes.
    while (covered())
        m_screens.navigator->pop();
    noticePresence();  // the parent asked for it
}

}  // namespace crivana::ui
