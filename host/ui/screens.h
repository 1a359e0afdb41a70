#pragma once

// The parent station's screens: role selection (home), pairing by PIN, and the monitor.

#include "providers/session_provider.h"

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <functional>

#include <QWidget>
#include <optional>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace crivana {
class SettingsService;
class SleepTimelineService;
}  // namespace crivana

namespace crivana::ui {

class AlarmTone;
class Navigator;
class VideoView;
class ConnectionStatusChip;
class CryAlertBanner;
class PttButton;
class RecordControl;
class RecordingBadge;

/// What every screen is given: the session, the stored settings, and where screens go.
struct Screens {
    std::shared_ptr<SessionProvider> session;
    SettingsService* settings = nullptr;
    Navigator* navigator = nullptr;
    QString siteUrl;
    SleepTimelineService* timeline = nullptr;
    /// This program is a baby station (crivana-baby's window): pairing starts the station.
    bool babyStation = false;
    /// Stops a recording that this computer writes; the recorder fills it in.
    std::function<void(const SessionProvider::ControllerPtr&)> stopLocalRecording;
};

/// A message floating at the bottom of `screen`: white text on ink.
struct SnackOptions {
    /// An action button at the right end ("Show in folder"); using it closes the message.
    QString actionText;
    std::function<void()> action;
    /// Stays until dismissed or its action is used, instead of going after `displayMs`.
    bool persistent = false;
    int displayMs = 4000;
    int bottomMargin = 24;
};
QWidget* showSnack(QWidget* screen, const QString& text, SnackOptions options = {});
/// Removes the messages on `screen` (a new result replaces an older one).
void clearSnacks(QWidget* screen);

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(Screens screens, QWidget* parent = nullptr);
    /// Opens a page of the maker's site outside the program.
    void open(const QString& path);

private:
    Screens m_screens;
};

/// The night diary: newest first, draggable between 35 % and 92 % of the window, opening at 55 %.
class SleepTimelineSheet : public QWidget {
    Q_OBJECT
public:
    SleepTimelineSheet(SleepTimelineService& timeline, QWidget* over);
    /// The entries shown, as "HH:MM title[ PIN n]" lines.
    QStringList lines() const;
    double heightFraction() const { return m_fraction; }
    void setHeightFraction(double fraction);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();
    void place();

    SleepTimelineService& m_timeline;
    QWidget* m_panel;
    QVBoxLayout* m_list;
    QStringList m_lines;
    double m_fraction = 0.55;
    std::optional<int> m_dragFrom;
};

/// A timeline entry's title.
QString timelineTitle(int kind);

class RoleSelectionScreen : public QWidget {
    Q_OBJECT
public:
    explicit RoleSelectionScreen(Screens screens, QWidget* parent = nullptr);
    /// The parent card: permissions, the parent role, then pairing.
    void goParent();

private:
    Screens m_screens;
};

class PairingScreen : public QWidget {
    Q_OBJECT
public:
    PairingScreen(Screens screens, bool addAnother, QWidget* parent = nullptr);

    QLineEdit* pinField() const { return m_pin; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* button() const { return m_button; }
    QString errorText() const;
    bool busy() const { return m_busy; }
    void start();

private:
    void setBusy(bool busy);
    void setError(const QString& text);
    QString idleText() const;

    Screens m_screens;
    bool m_addAnother;
    bool m_babyMode;
    QLineEdit* m_pin;
    QLineEdit* m_name;
    QLabel* m_error;
    QPushButton* m_button;
    bool m_busy = false;
};

class ParentMonitorScreen : public QWidget {
    Q_OBJECT
public:
    explicit ParentMonitorScreen(Screens screens, QWidget* parent = nullptr);
    ~ParentMonitorScreen() override;

    /// Hangs every camera up and goes back to role selection.
    void hangUp();
    /// The panes now shown, in pairing order.
    const std::vector<QWidget*>& panes() const { return m_panes; }
    CryAlertBanner* banner() const { return m_banner; }
    PttButton* talkButton() const { return m_ptt; }
    RecordControl* recordControl() const { return m_record; }
    RecordingBadge* recordingBadge() const { return m_badge; }
    /// The recording error line; hidden when no camera has an error to show.
    QPushButton* recordingErrorLine() const { return m_errorLine; }
    ConnectionStatusChip* chip() const { return m_chip; }
    AlarmTone* alarm() const { return m_alarm; }
    /// Silences the lost-link alarm until a link is lost anew.
    void silenceAlarm();
    SleepTimelineSheet* diary() const { return m_diary; }
    /// Every recording written on this computer stops (the window went out of sight, or the program
    /// ends); recordings on the baby station's own device go on. Returns how many were asked to stop.
    int finalizeLocalRecordingIfNeeded();
    int finalizeRuns() const { return m_finalizeRuns; }
    /// The full-screen layout (side by side, controls over the picture); the window follows.
    void setFullscreen(bool on);
    bool fullscreen() const { return m_full != nullptr; }

private:
    void rebuild();
    void refresh();
    void refreshRecording(const std::vector<SessionProvider::ControllerPtr>& cams);
    static bool showsRecordingError(const WebRtcController& camera);
    void openDiary();
    void openScreenModes();
    QWidget* makePane(const SessionProvider::ControllerPtr& camera, int index, bool single, bool fullscreen);

    Screens m_screens;
    QWidget* m_statusRow;
    ConnectionStatusChip* m_chip;
    QLabel* m_firstLabel;
    QWidget* m_area;
    QVBoxLayout* m_areaLayout;
    QLabel* m_noCamera;
    CryAlertBanner* m_banner;
    QWidget* m_controls;
    PttButton* m_ptt;
    QPushButton* m_switchCamera;
    QPushButton* m_torch;
    QPushButton* m_screenMode;
    RecordControl* m_record;
    RecordingBadge* m_badge;
    QPushButton* m_errorLine;
    RecordControl* m_fullRecord = nullptr;
    RecordingBadge* m_fullBadge = nullptr;
    std::vector<QWidget*> m_panes;
    std::vector<SessionProvider::ControllerPtr> m_shown;
    AlarmTone* m_alarm;
    bool m_anyLost = false;
    bool m_alarmSilenced = false;
    bool m_crying = false;
    std::unique_ptr<KeepAliveService> m_keepAwake;
    bool m_keepingAwake = false;
    QPointer<SleepTimelineSheet> m_diary;
    QStackedLayout* m_layouts;
    QWidget* m_normal;
    QWidget* m_full = nullptr;
    std::vector<VideoView*> m_fullVideos;
    ConnectionStatusChip* m_fullChip = nullptr;
    CryAlertBanner* m_fullBanner = nullptr;
    PttButton* m_fullPtt = nullptr;
    // The full-screen strip's controls: they show the same state as the ones below the picture.
    QPointer<QToolButton> m_fullSwitchCamera;
    QPointer<QToolButton> m_fullTorch;
    QPointer<QToolButton> m_fullScreenMode;
    int m_finalizeRuns = 0;
};

}  // namespace crivana::ui
