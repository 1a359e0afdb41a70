#include "ui/main_window.h"

#include "services/settings/settings_service.h"
#include "ui/icons.h"
#include "ui/mini_monitor.h"
#include "ui/navigator.h"
#include "ui/parent_monitor_screen.h"
#include "ui/role_selection_screen.h"
#include "ui/tray_status.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoroTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QStyle>

namespace crivana::ui {

MainWindow::MainWindow(Screens screens, std::function<QWidget*(const Screens&)> home)
    : m_screens(std::move(screens)) {
    setWindowTitle(QStringLiteral("Crivana"));
    setWindowIcon(appIcon());
    m_navigator = new Navigator(this);
    m_screens.navigator = m_navigator;
    m_navigator->push(home ? home(m_screens) : new RoleSelectionScreen(m_screens));
    setCentralWidget(m_navigator);
    place();
    if (!m_screens.babyStation && m_screens.session) {
        m_tray = new TrayStatus(m_screens.session, m_screens.settings, this);
        m_tray->watchSoundOutput(m_screens.soundOutput);
        connect(m_tray, &TrayStatus::showWindowWanted, this, &MainWindow::showFromTray);
        connect(m_tray, &TrayStatus::muteWanted, this, [this] {
            if (auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->top()))
                monitor->toggleMuteAll();
        });
        connect(m_tray, &TrayStatus::nightViewWanted, this, [this] {
            if (auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->top())) {
                showFromTray(true);
                monitor->setNightView(!monitor->nightView());
            }
        });
        connect(m_tray, &TrayStatus::quitWanted, this, &MainWindow::quit);
    }
}

void MainWindow::quit() {
    m_quitting = true;
    close();
}

void MainWindow::showFromTray(bool show) {
    auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->top());
    if (!show) {
        if (monitor)
            monitor->setMiniMonitor(false);
        rememberGeometry();
        hide();
        return;
    }
    if (monitor && monitor->miniMonitor()) {
        monitor->setMiniMonitor(false);
        return;
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    this->show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
    if (m_tray)
        m_tray->setWindowShown(true);
    QMainWindow::showEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event) {
    if (m_tray)
        m_tray->setWindowShown(false);
    QMainWindow::hideEvent(event);
}

namespace {
// Each program's window its own place: a baby station may run beside a parent station.
QString geometryKey(const Screens& screens) {
    return screens.babyStation ? QStringLiteral("window/baby_geometry") : QStringLiteral("window/geometry");
}
}  // namespace

void MainWindow::place() {
    const QRect room = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    setMinimumSize(QSize(800, 560).boundedTo(room.size()));
    QSettings* store = m_screens.settings ? m_screens.settings->store() : nullptr;
    if (store && restoreGeometry(store->value(geometryKey(m_screens)).toByteArray()))
        return;
    // Landscape, about 70 % of the screen it opens on, never larger than that screen.
    const int width = int(room.width() * 0.7);
    const int height = std::min(int(room.height() * 0.7), width * 3 / 4);
    const QSize size = QSize(width, height).expandedTo(minimumSize()).boundedTo(room.size());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, room));
}

void MainWindow::rememberGeometry() {
    if (QSettings* store = m_screens.settings ? m_screens.settings->store() : nullptr)
        store->setValue(geometryKey(m_screens), saveGeometry());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Watching on from the tray, when the parent asked for it and there is a tray to come back from.
    if (!m_quitting && !m_closing && m_tray && TrayStatus::available() && m_screens.settings &&
        m_screens.settings->keepWatchingWhenClosed()) {
        event->ignore();
        showFromTray(false);
        return;
    }
    if (!m_shutdown) {
        rememberGeometry();
        event->accept();
        return;
    }
    event->ignore();
    if (m_closing)
        return;
    m_closing = true;
    rememberGeometry();
    finalizeLocalRecordings();
    hide();
    if (auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->top());
        monitor && monitor->miniMonitor())
        monitor->miniMonitor()->hide();
    m_shutdown([] { QApplication::quit(); });
}

void MainWindow::finalizeLocalRecordings() {
    for (int i = 0; i < m_navigator->count(); ++i)
        if (auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->widget(i)))
            monitor->finalizeLocalRecordingIfNeeded();
}

void MainWindow::changeEvent(QEvent* event) {
    // Minimised is out of sight, as hidden is.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        finalizeLocalRecordings();
    QMainWindow::changeEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->top());
    if (monitor && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        monitor->talk(false);
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // On the parent station screen full screen is its full-screen layout; elsewhere just the window.
    auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->top());
    if (event->matches(QKeySequence::Quit) ||
        (event->key() == Qt::Key_Q && event->modifiers() == Qt::ControlModifier)) {
        quit();
        return;
    }
    if (monitor && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Space) {
            monitor->talk(true);
            return;
        }
        if (event->key() == Qt::Key_M) {
            monitor->toggleMuteAll();
            return;
        }
        if (event->key() == Qt::Key_N) {
            monitor->setNightView(!monitor->nightView());
            return;
        }
    }
    if (monitor && event->key() == Qt::Key_D && event->modifiers() == Qt::ControlModifier) {
        monitor->showDiary();
        return;
    }
    if (monitor && event->key() == Qt::Key_M && event->modifiers() == Qt::ControlModifier) {
        monitor->setMiniMonitor(!monitor->miniMonitor());
        return;
    }
    if (event->key() == Qt::Key_F11) {
        if (monitor)
            monitor->setFullscreen(!monitor->fullscreen());
        else
            setWindowState(windowState() ^ Qt::WindowFullScreen);
        return;
    }
    if (event->key() == Qt::Key_Escape && (isFullScreen() || (monitor && monitor->fullscreen()))) {
        if (monitor)
            monitor->setFullscreen(false);
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

Screens withLocalRecordingStop(Screens screens) {
    screens.stopLocalRecording = [](const SessionProvider::ControllerPtr& camera) {
        [](SessionProvider::ControllerPtr camera) -> QCoro::Task<> {
            co_await camera->setRecording(false);
        }(camera);
    };
    return screens;
}

}  // namespace crivana::ui
