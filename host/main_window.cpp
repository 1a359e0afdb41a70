/*
 * Hosts the navigator with its stack of screens and ends the program in order. With a shutdown
 * hook set, closing the window finalizes local recordings, hides it and starts the hook, and the
 * program quits when the hook calls back. Full-screen keys go to the monitor screen when it is on
 * top, otherwise to the window.
 */
#include "main_window.h"

#include "ui/icons.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>

namespace crivana::ui {

MainWindow::MainWindow(Screens screens, std::function<QWidget*(const Screens&)> home)
    : m_screens(std::move(screens)) {
    setWindowTitle(QStringLiteral("Crivana"));
    setWindowIcon(appIcon());
    m_navigator = new Navigator(this);
    // Set before the first screen is built, because that screen is given m_screens.
    m_screens.navigator = m_navigator;
    m_navigator->push(home ? home(m_screens) : new RoleSelectionScreen(m_screens));
    setCentralWidget(m_navigator);
    resize(480, 820);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_shutdown) {
        event->accept();
        return;
    }
    event->ignore();
    // Further close events during the shutdown are ignored, so the hook runs once.
    if (m_closing)
        return;
    m_closing = true;
    finalizeLocalRecordings();
    hide();
    m_shutdown([] { QApplication::quit(); });
}

void MainWindow::finalizeLocalRecordings() {
    // Looks at every screen, not just the top one, as a monitor may lie beneath another.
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

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // On the parent station screen full screen is its full-screen layout; elsewhere just the window.
    auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->top());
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
        // Clears one bit only, so a maximised window stays maximised.
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace crivana::ui
