#pragma once

#include "platform/method_channel.h"
#include "ui/screens.h"

#include <QMainWindow>

#include <functional>

namespace crivana::ui {

class ScreenLockWatch;
class ParentMonitorScreen;
class TrayStatus;

/// The parent station's window: the screens stacked, role selection at the bottom. Closing it
/// quits, after the shutdown hook (every session hung up) has run.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    /// `home` makes the first screen; role selection when none is given.
    explicit MainWindow(Screens screens, std::function<QWidget*(const Screens&)> home = {});
    /// Asks the parent station screen, if it is open, to finish recordings written here.
    void finalizeLocalRecordings();
    Navigator* navigator() const { return m_navigator; }
    /// The tray icon of a parent station; none for a baby station.
    TrayStatus* tray() const { return m_tray; }
    /// Quits, whatever closing the window would do; while cameras are watched it asks first.
    void quit();
    /// The list of keys (F1).
    void showShortcuts();
    /// Back from the top screen, where it has a way back (Esc, Alt+Left); false when it has none.
    bool goBack();
    ScreenLockWatch* screenLock() const { return m_lock; }
    /// Shown and in front (from the tray, the mini monitor or minimised), or hidden in the tray.
    void showFromTray(bool show);
    /// What the screens are given, with this window's navigator.
    const Screens& screens() const { return m_screens; }
    /// Runs once before the program quits.
    void setShutdownHook(std::function<void(std::function<void()> done)> hook) {
        m_shutdown = std::move(hook);
    }

protected:
    /// Space talks while held wherever the focus is (but in a text field), and Enter presses the
    /// focused button or card: the application's key events pass here before any widget's.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// Where it was last time, or landscape on about 70 % of its screen.
    void place();
    void rememberGeometry();
    /// The parent station screen, when it is the one shown.
    ParentMonitorScreen* monitor() const;
    /// A camera is watched: leaving now ends it.
    bool watching() const;
    void endTalk();
    bool talkKey(QObject* watched, QKeyEvent* key) const;

    Screens m_screens;
    Navigator* m_navigator;
    std::function<void(std::function<void()>)> m_shutdown;
    bool m_closing = false;
    bool m_quitting = false;
    bool m_askingToQuit = false;
    bool m_spaceHeld = false;
    ScreenLockWatch* m_lock = nullptr;
    TrayStatus* m_tray = nullptr;
};

}  // namespace crivana::ui
