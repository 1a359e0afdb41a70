#pragma once

// The parent station's monitor: a pane per camera, the alerts and the controls.

#include "ui/diary_sheet.h"
#include "ui/mini_monitor.h"
#include "ui/monitor_views.h"
#include "ui/screens.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace crivana::ui {

class AlarmTone;
class NightView;
class CameraChoices;
class CameraPane;
class FullscreenView;
class Navigator;
class ConnectionStatusChip;
class CryAlertBanner;
class PttButton;
class RecordControl;
class RecordingBadge;

class ParentMonitorScreen : public QWidget {
    Q_OBJECT
public:
    explicit ParentMonitorScreen(Screens screens, QWidget* parent = nullptr);
    ~ParentMonitorScreen() override;

    /// Hangs every camera up and goes back to role selection.
    void hangUp();
    /// The panes now shown, in pairing order.
    const std::vector<CameraPane*>& panes() const { return m_panes; }
    CryAlertBanner* banner() const { return m_banner; }
    PttButton* talkButton() const { return m_ptt; }
    RecordControl* recordControl() const { return m_record; }
    RecordingBadge* recordingBadge() const { return m_badge; }
    /// The recording error line; hidden when no camera has an error to show.
    QPushButton* recordingErrorLine() const { return m_errorLine; }
    ConnectionStatusChip* chip() const { return m_chip; }
    AlarmTone* alarm() const { return m_alarm; }
    /// "No sound output: alarms cannot be heard", shown while it is so.
    QLabel* soundWarning() const { return m_noSound; }
    /// The keys of the window: talk while held, mute every camera or none, the diary.
    void talk(bool on);
    void toggleMuteAll();
    /// Night view: the screen dark but for the time and each camera's link and meter; a cry, a lost
    /// link or loud sound wakes it, and it goes dark again after a quiet while (30 s).
    void setNightView(bool on);
    bool nightView() const { return m_nightOn; }
    /// Dark now (night view on and not woken).
    bool asleep() const;
    void setNightQuietFor(int ms) { m_nightQuietMs = ms; }
    void showDiary() { openDiary(); }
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
    /// The mini monitor instead of this window (it stays on top of other windows); off brings the
    /// window back where it was.
    void setMiniMonitor(bool on);
    MiniMonitor* miniMonitor() const { return m_mini; }

Q_SIGNALS:
    /// The window was flashed and the notification sent for a lost link.
    void lostAlertSent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // Each shows one part of the session, when that part changed.
    void showCameras();
    void showStatus();
    void showLost();
    void showSoundOutput();
    void showCry();
    void showControls();
    void showTalk();
    void showRecording();
    void showTrust();
    static bool showsRecordingError(const WebRtcController& camera);
    void openDiary();
    void openScreenModes();
    /// Muted and volume, remembered for the camera's PIN.
    void setPlayback(WebRtcController& camera, bool muted, double volume);
    /// The pane's meter and playback as they are now.
    void showSound(std::size_t index);
    void watchTheNight();
    void pausePictures(bool paused);
    void showMini();
    void keepLevels();
    /// Neither the window nor the mini monitor is in view.
    bool outOfSight() const;
    /// Every camera's name as the panes show it.
    QString nameOf(const SessionProvider::ControllerPtr& camera) const;
    /// Remembered for the camera's PIN.
    void setFit(const WebRtcController& camera, VideoView::Fit fit);
    CameraPane* makePane(const SessionProvider::ControllerPtr& camera, bool single, bool fullscreen);

    Screens m_screens;
    std::unique_ptr<CameraChoices> m_choices;
    QWidget* m_statusRow;
    ConnectionStatusChip* m_chip;
    QLabel* m_firstLabel;
    QLabel* m_strangerLine;
    QLabel* m_noSound;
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
    std::vector<CameraPane*> m_panes;
    NightView* m_night;
    bool m_nightOn = false;
    int m_nightQuietMs = 30'000;
    QElapsedTimer m_sinceWake;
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
    FullscreenView* m_full = nullptr;
    int m_finalizeRuns = 0;
    QPointer<MiniMonitor> m_mini;
};

}  // namespace crivana::ui
