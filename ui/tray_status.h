#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace crivana {
class SessionProvider;
class SettingsService;
}  // namespace crivana

namespace crivana::ui {

class SoundOutput;

/// The parent station seen from outside its window: a tray icon (a status notifier) whose look and
/// tooltip say whether the cameras are connected, lost or crying, and a menu. It follows the
/// session by itself; without a tray host it shows nothing and the program works as before.
class TrayStatus : public QObject {
    Q_OBJECT
public:
    enum class State { idle, connected, lost, crying };

    TrayStatus(std::shared_ptr<SessionProvider> session, SettingsService* settings,
               QObject* parent = nullptr);
    ~TrayStatus() override;

    /// A tray host is there to show the icon.
    static bool available();
    State state() const { return m_state; }
    QString toolTip() const;
    QMenu* menu() const { return m_menu.get(); }
    /// The menu's first entry follows whether the window is shown.
    void setWindowShown(bool shown);
    /// Says in its tooltip and menu when the alarm cannot be heard.
    void watchSoundOutput(SoundOutput* output);

Q_SIGNALS:
    void showWindowWanted(bool show);
    void muteWanted();
    void nightViewWanted();
    void quitWanted();

private:
    void refresh();

    std::shared_ptr<SessionProvider> m_session;
    SettingsService* m_settings;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon;
    QAction* m_show;
    QAction* m_mute;
    QAction* m_noSound;
    SoundOutput* m_soundOutput = nullptr;
    bool m_windowShown = true;
    State m_state = State::idle;
    QString m_detail;
};

}  // namespace crivana::ui
