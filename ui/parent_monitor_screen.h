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
class BabyLightControls;
class CameraGridLayout;
class NightView;
class PictureWatch;
class CameraChoices;
class CameraPane;
class FullscreenView;
class Navigator;
class ConnectionStatusChip;
class CryAlertBanner;
class CryNotes;
class DesktopNotifier;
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
    /// The parent holds the talk key or button: talking goes on until it is let go, the window loses
    /// focus, is minimised or the screen locks, whichever comes first. A second press while held
    /// changes nothing.
    void setTalking(bool on);
    bool talking() const { return m_talking; }
    /// The line under the controls: how to talk, or whom the parent talks to now.
    QLabel* talkCaption() const { return m_caption; }
    /// Asks first, then hangs up (the header's and the full-screen hang-up buttons).
    void askHangUp();
    /// Closes the sheet over the screen (the diary or the screen modes); false when none was open.
    bool closeSheet();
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
    /// The camera the controls strip acts on: the selected pane's, else the first; none without
    /// cameras. Every control of the strip (and full screen) goes through it.
    SessionProvider::ControllerPtr controlledCamera() const;
    /// The strip's controls act on `camera` from now on; its pane is drawn selected.
    void select(const SessionProvider::ControllerPtr& camera);
    /// The plate of the strip that names the controlled camera (shown with several cameras).
    QPushButton* controlledName() const { return m_controlledName; }
    CameraGridLayout* grid() const { return m_areaLayout; }
    /// Each shown camera's picture watch, in pairing order.
    const std::vector<PictureWatch*>& pictureWatches() const { return m_pictures; }

    /// Each camera's latest cry, on the banner or as its pane's line.
    const CryNotes& cryNotes() const { return *m_cryNotes; }
    DesktopNotifier* notifier() const { return m_notifier; }
    /// After a sign that someone is at the monitor, how long it must stay in view before the cries
    /// on the banner that ended count as seen (time to read it).
    static constexpr Millis kCryReadFor{5000};
    /// A cry's notification is updated at most this often while its loud parts come and go.
    static constexpr Millis kCryNotificationSettles{10'000};

Q_SIGNALS:
    /// The window was flashed and the notification sent for a lost link.
    void lostAlertSent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    // Each shows one part of the session, when that part changed.
    void showCameras();
    void showStatus();
    void showLost();
    void showSoundOutput();
    void showCry();
    void showTalk();
    void showRecording();
    void showTrust();
    /// Each pane's state and the chip's summary of them all.
    void showStates();
    void showSelection();
    void fitChip();
    std::vector<CameraSummary> cameraSummaries() const;
    static bool showsRecordingError(const WebRtcController& camera);
    void openDiary();
    /// Muted and volume, remembered for the camera's PIN.
    void setPlayback(WebRtcController& camera, bool muted, double volume);
    /// The pane's meter and playback as they are now.
    void showSound(std::size_t index);
    void watchTheNight();
    void pausePictures(bool paused);
    void showMini();
    /// Neither the window nor the mini monitor is in view (or another screen covers this one).
    bool outOfSight() const;
    /// Another screen (settings, pairing) is on top of this one.
    bool covered() const;
    /// Every camera's name as the panes show it.
    QString nameOf(const SessionProvider::ControllerPtr& camera) const;
    /// Remembered for the camera's PIN.
    void setFit(const WebRtcController& camera, VideoView::Fit fit);
    CameraPane* makePane(const SessionProvider::ControllerPtr& camera, bool single, bool fullscreen);
    // The cries kept until seen (parent_monitor_cries.cpp).
    void setUpCries();
    void showCryNotes();
    void noticePresence();
    /// The monitor is in front of the parent: shown, not dark, its window (or the mini monitor) active.
    bool inView() const;
    void dismissCryBanner();
    void dismissCryLine(const WebRtcController* camera);
    void bringForward();
    void updateNotifications();
    QString cryKey(const SessionProvider::ControllerPtr& camera) const;
    /// A room's camera in the diary: as the panes name it, else as it was paired; empty if unknown.
    QString diaryName(const std::string& pin) const;

    Screens m_screens;
    std::unique_ptr<CameraChoices> m_choices;
    QWidget* m_statusRow;
    ConnectionStatusChip* m_chip;
    QLabel* m_firstLabel;
    QLabel* m_strangerLine;
    QLabel* m_noSound;
    QWidget* m_area;
    CameraGridLayout* m_areaLayout;
    QLabel* m_noCamera;
    CryAlertBanner* m_banner;
    QWidget* m_controls;
    PttButton* m_ptt;
    QLabel* m_caption;
    bool m_talking = false;
    std::weak_ptr<WebRtcController> m_talkingTo;
    BabyLightControls* m_babyControls;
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
    QPointer<SleepTimelineSheet> m_diary;
    QStackedLayout* m_layouts;
    QWidget* m_normal;
    FullscreenView* m_full = nullptr;
    int m_finalizeRuns = 0;
    QPointer<MiniMonitor> m_mini;
    Clock& m_clock;
    std::vector<PictureWatch*> m_pictures;  // one per shown camera
    std::weak_ptr<WebRtcController> m_selected;
    QPushButton* m_controlledName;
    std::unique_ptr<CryNotes> m_cryNotes;
    DesktopNotifier* m_notifier = nullptr;
    std::unique_ptr<Timer> m_cryRead;
    std::unique_ptr<Timer> m_cryUpdate;
};

}  // namespace crivana::ui
