/*
 * Holds the screens in a navigator and decides what the window's life and the keys mean for them.
 * Key events pass an application-wide filter first, which takes Space for talking; what it leaves
 * can reach `keyPressEvent`. Hiding, minimising or deactivating the window leads to `endTalk`,
 * since the release of Space might then be missed. Quitting runs from `quit` through `close` to
 * `closeEvent`, where `m_quitting` and `m_closing` tell an agreed quit and a running shutdown from
 * a first request.
 */
#include "ui/main_window.h"

#include "services/settings/settings_service.h"
#include "ui/app_theme.h"
#include "ui/confirm.h"
#include "ui/contrast_preference.h"
#include "ui/icons.h"
#include "ui/mini_monitor.h"
#include "ui/navigator.h"
#include "ui/parent_monitor_screen.h"
#include "ui/role_selection_screen.h"
#include "ui/screen_lock_watch.h"
#include "ui/shortcut_list.h"
#include "ui/tray_status.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoroTimer>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>

namespace crivana::ui {

MainWindow::MainWindow(Screens screens, std::function<QWidget*(const Screens&)> home)
    : m_screens(std::move(screens)) {
    setWindowTitle(QStringLiteral("Crivana"));
    setWindowIcon(appIcon());
    m_navigator = new Navigator(this);
    // The first screen is built from `m_screens`, so the navigator has to be in it by now.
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
    // The desktop's high-contrast wish, at start and whenever it changes.
    auto* contrast = new ContrastPreference(this);
    connect(contrast, &ContrastPreference::highChanged, this,
            [](bool high) { AppTheme::setHighContrast(*qApp, high); });
    // Installed on the application, the filter sees keys before the focused widget does; otherwise
    // a focused button would take Space as a click.
    qApp->installEventFilter(this);
    if (!m_screens.babyStation) {
        m_lock = new ScreenLockWatch(this);
        connect(m_lock, &ScreenLockWatch::locked, this, &MainWindow::endTalk);
    }
}

ParentMonitorScreen* MainWindow::monitor() const {
    return qobject_cast<ParentMonitorScreen*>(m_navigator->top());
}

bool MainWindow::watching() const {
    return !m_screens.babyStation && m_screens.session && !m_screens.session->parentCams().empty();
}

void MainWindow::quit() {
    // With no camera to lose there is no question. `m_quitting` must be set before `close`, or
    // `closeEvent` could send the window to the tray instead.
    if (!watching()) {
        m_quitting = true;
        close();
        return;
    }
    // One question at a time: a second wish to quit is dropped until the box is finished,
    // whichever answer it gets.
    if (m_askingToQuit)
        return;
    m_askingToQuit = true;
    endTalk();
    showFromTray(true);  // the question with the cameras it is about
    QMessageBox* box = confirm(this, tr("Quit Crivana?"),
                               tr("Watching stops for every camera: no picture, no sound, no cry alerts."),
                               tr("Quit"), tr("Keep watching"), [this] {
                                   m_quitting = true;
                                   close();
                               });
    connect(box, &QDialog::finished, this, [this] { m_askingToQuit = false; });
}

void MainWindow::showShortcuts() {
    if (auto* open = findChild<ShortcutList*>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* list = new ShortcutList(this);
    list->open();
}

// Does one step back and says whether there was one, so the callers can pass the key on. On the
// monitor a sheet goes before full screen; on other screens the step is a click on the visible
// back button, so it does what the mouse would do.
bool MainWindow::goBack() {
    if (auto* shown = monitor()) {
        if (shown->closeSheet())
            return true;
        if (shown->fullscreen()) {
            shown->setFullscreen(false);
            return true;
        }
        return false;  // the monitor is left by hanging up, never by a stray key
    }
    if (m_navigator->depth() > 1)
        if (auto* back = m_navigator->top()->findChild<QToolButton*>(QStringLiteral("back"));
            back && back->isVisible() && back->isEnabled()) {
            back->click();
            return true;
        }
    return false;
}

void MainWindow::endTalk() {
    m_spaceHeld = false;
    // Goes through the whole stack, not just the top, because talk may be on in a screen that
    // another one now covers.
    for (int i = 0; i < m_navigator->count(); ++i)
        if (auto* screen = qobject_cast<ParentMonitorScreen*>(m_navigator->widget(i)))
            screen->talk(false);
}

namespace {
// Where typing a space is writing one.
bool takesText(const QWidget* widget) {
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (const auto* box = qobject_cast<const QComboBox*>(widget))
        return box->isEditable();
    return false;
}
}  // namespace

// Decides whether a Space event belongs to talking. Qt delivers a key to the QWindow before the
// widget, and the filter sees both, so a window is judged by the widget that has the focus. The
// mini monitor counts as part of this window.
bool MainWindow::talkKey(QObject* watched, QKeyEvent* key) const {
    if (key->key() != Qt::Key_Space)
        return false;
    // The window's own widgets, or its window itself before they see the key.
    QWidget* target = qobject_cast<QWidget*>(watched);
    if (!target) {
        auto* window = qobject_cast<QWindow*>(watched);
        const ParentMonitorScreen* shown = monitor();
        const bool ours =
            window && (window == windowHandle() ||
                       (shown && shown->miniMonitor() && window == shown->miniMonitor()->windowHandle()));
        if (!ours)
            return false;
        target = QApplication::focusWidget() ? QApplication::focusWidget() : const_cast<MainWindow*>(this);
    }
    const ParentMonitorScreen* shown = monitor();
    QWidget* top = target->window();
    if (top != this && !(shown && top == shown->miniMonitor()))
        return false;
    // Tested before the conditions for starting: a hold that has begun must find its release even
    // if a text field has taken the focus by then.
    if (m_spaceHeld)
        return true;  // its release ends the talk, wherever the focus went meanwhile
    return shown && !takesText(target) && !QApplication::activeModalWidget() &&
           !QApplication::activePopupWidget();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (talkKey(watched, key)) {
        // No button or shortcut gets it: Space talks, and only while held.
        event->accept();
        // ShortcutOverride comes ahead of the press; accepting it keeps shortcuts from taking
        // Space. Repeats are swallowed because a held key may send repeated releases too, and
        // acting on one would cut the talk off.
        if (type == QEvent::ShortcutOverride || key->isAutoRepeat())
            return true;
        if (type == QEvent::KeyPress && !m_spaceHeld) {
            if (auto* shown = monitor()) {
                m_spaceHeld = true;
                shown->talk(true);
            }
        } else if (type == QEvent::KeyRelease) {
            endTalk();
        }
        return true;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (type != QEvent::KeyPress || !widget || widget->window() != this)
        return QMainWindow::eventFilter(watched, event);
    // The number pad's Enter carries KeypadModifier and would fail the test for no modifiers
    // below.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Left && mods == Qt::AltModifier) {
        // Before a slider or a row of choices takes the arrow for itself.
        if (goBack())
            return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier &&
        !key->isAutoRepeat()) {
        // A focused card or button is pressed, as Space would press it elsewhere.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isEnabled()) {
            button->animateClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
    // With the mini monitor open, asking for the window just switches that off; the steps below
    // are skipped.
    if (monitor && monitor->miniMonitor()) {
        monitor->setMiniMonitor(false);
        return;
    }
    // Clears the minimised flag alone, so a maximised or full-screen window keeps that state.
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
    endTalk();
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
    // A screen smaller than 800 x 560 lowers the minimum, or the window could not fit on it.
    setMinimumSize(QSize(800, 560).boundedTo(room.size()));
    QSettings* store = m_screens.settings ? m_screens.settings->store() : nullptr;
    // With nothing stored the byte array is empty and restoreGeometry returns false, so the first
    // start gets the size worked out below.
    if (store && restoreGeometry(store->value(geometryKey(m_screens)).toByteArray()))
        return;
    // Landscape, about 70 % of the screen it opens on, never larger than that screen.
    const int width = int(room.width() * 0.7);
    // A room of 1920 x 1040 gives 1344 x 728. An upright 1080 x 1920 gives 756 x 567, as the
    // height is held to three quarters of the width, and the minimum then widens it to 800 x 567.
    const int height = std::min(int(room.height() * 0.7), width * 3 / 4);
    const QSize size = QSize(width, height).expandedTo(minimumSize()).boundedTo(room.size());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, room));
}

void MainWindow::rememberGeometry() {
    if (QSettings* store = m_screens.settings ? m_screens.settings->store() : nullptr)
        store->setValue(geometryKey(m_screens), saveGeometry());
}

// The outcomes are tried in order: hide to the tray, ask first, close at once, or shut down and
// then quit. The tray choice has to win over the question, and both are passed over once a quit is
// agreed or under way.
void MainWindow::closeEvent(QCloseEvent* event) {
    // Watching on from the tray, when the parent asked for it and there is a tray to come back from.
    if (!m_quitting && !m_closing && m_tray && TrayStatus::available() && m_screens.settings &&
        m_screens.settings->keepWatchingWhenClosed()) {
        event->ignore();
        showFromTray(false);
        return;
    }
    // The window's own close button quits: asked first, as the quit key is.
    if (event->spontaneous() && !m_quitting && !m_closing && watching()) {
        // Spontaneous means the close came from the window system; a `close` called by the program
        // is not asked about here.
        event->ignore();
        quit();
        return;
    }
    if (!m_shutdown) {
        rememberGeometry();
        event->accept();
        return;
    }
    // The shutdown reports its end through a callback, so the event is refused and the window kept
    // until then. Further closes meanwhile are ignored.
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
    // Covered screens are included, as one of them may still be recording.
    for (int i = 0; i < m_navigator->count(); ++i)
        if (auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->widget(i)))
            monitor->finalizeLocalRecordingIfNeeded();
}

void MainWindow::changeEvent(QEvent* event) {
    // Minimised is out of sight, as hidden is.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        endTalk();
        finalizeLocalRecordings();
    }
    // Another window has the keys now: the release of Space would never come here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        endTalk();
    QMainWindow::changeEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // On the parent station screen full screen is its full-screen layout; elsewhere just the window.
    auto* monitor = qobject_cast<ParentMonitorScreen*>(m_navigator->top());
    // Not every platform defines a standard quit key, so Ctrl+Q is tested by itself as well.
    if (event->matches(QKeySequence::Quit) ||
        (event->key() == Qt::Key_Q && event->modifiers() == Qt::ControlModifier)) {
        quit();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        showShortcuts();
        return;
    }
    // Plain M and N alone: Ctrl+M has its own meaning below. Repeats are left out because holding
    // the key would flip the state over and over.
    if (monitor && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()) {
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
    // Escape undoes one thing per press: first what `goBack` finds, then the window's own full
    // screen. With neither, the key goes on to the base class.
    if (event->key() == Qt::Key_Escape) {
        if (goBack())
            return;
        if (isFullScreen()) {
            setWindowState(windowState() & ~Qt::WindowFullScreen);
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace crivana::ui
