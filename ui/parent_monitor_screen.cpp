/*
 * Builds the parent's page for the baby cameras and keeps it in step with the session.
 * CameraSignals turns changes in the session into calls of the show methods, which read the
 * session's state again and repaint from it, so they can be run repeatedly. m_shown, m_panes and
 * m_pictures run in parallel, one entry per camera in the session's order; rebuild() refills them
 * together, and showCameras() calls it when the session's list no longer equals m_shown. The strip
 * acts on controlledCamera(), while a talk stays bound to the camera it began with. setUpCries()
 * must run before the first showCameras().
 */
#include "ui/parent_monitor_screen.h"

#include "platform/logging.h"
#include "providers/parent_session_flow.h"
#include "services/settings/settings_service.h"
#include "services/timeline/level_history.h"
#include "services/vad/vad_service.h"
#include "ui/alarm.h"
#include "ui/app_theme.h"
#include "ui/baby_light_controls.h"
#include "ui/camera_choices.h"
#include "ui/camera_grid.h"
#include "ui/camera_pane.h"
#include "ui/camera_signals.h"
#include "ui/confirm.h"
#include "ui/cry_notes.h"
#include "ui/desktop_alert.h"
#include "ui/diary_sheet.h"
#include "ui/fullscreen_view.h"
#include "ui/icons.h"
#include "ui/localization.h"
#include "ui/mini_monitor.h"
#include "ui/monitor_views.h"
#include "ui/navigator.h"
#include "ui/night_view.h"
#include "ui/pairing_screen.h"
#include "ui/picture_watch.h"
#include "ui/record_control.h"
#include "ui/screen_mode_sheet.h"
#include "ui/settings_screen.h"
#include "ui/snack.h"
#include "ui/sound_output.h"
#include "ui/trust_texts.h"
#include "ui/widget_helpers.h"

#include <QAccessible>
#include <QCoroTask>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace crivana::ui {

// ---- Parent station ----

ParentMonitorScreen::ParentMonitorScreen(Screens screens, QWidget* parent)
    : QWidget(parent),
      m_screens(std::move(screens)),
      m_choices(std::make_unique<CameraChoices>(m_screens.settings)),
      m_clock(m_screens.clock ? *m_screens.clock : Clock::system()) {
    setObjectName(QStringLiteral("page"));
    // A QWidget subclass does not paint a style sheet's background by itself; this attribute makes
    // Qt draw it.
    setAttribute(Qt::WA_StyledBackground);
    // The first widget added to a stacked layout becomes its current one, so the normal page shows
    // without being chosen.
    m_layouts = new QStackedLayout(this);
    m_normal = new QWidget(this);
    m_layouts->addWidget(m_normal);
    auto* column = new QVBoxLayout(m_normal);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    auto* title = label(tr("Parent station"), AppTheme::display(13), this);
    title->setWordWrap(false);
    title->setObjectName(QStringLiteral("screenTitle"));
    header->addWidget(title, 1);
    auto* diary = iconButton(QStringLiteral("timeline"), tr("Night diary (Ctrl+D)"), palette::ink, this);
    diary->setObjectName(QStringLiteral("diary"));
    diary->setEnabled(m_screens.timeline != nullptr);
    connect(diary, &QToolButton::clicked, this, &ParentMonitorScreen::openDiary);
    header->addWidget(diary);
    auto* night = iconButton(QStringLiteral("brightness_3"), tr("Night view (N)"), palette::ink, this);
    night->setObjectName(QStringLiteral("nightViewButton"));
    connect(night, &QToolButton::clicked, this, [this] { setNightView(!m_nightOn); });
    header->addWidget(night);
    auto* mini =
        iconButton(QStringLiteral("picture_in_picture_alt"), tr("Mini monitor (Ctrl+M)"), palette::ink, this);
    mini->setObjectName(QStringLiteral("miniMonitorButton"));
    connect(mini, &QToolButton::clicked, this, [this] { setMiniMonitor(true); });
    header->addWidget(mini);
    auto* add = iconButton(QStringLiteral("add_a_photo"), tr("Add camera"), palette::ink, this);
    connect(add, &QToolButton::clicked, this,
            [this] { m_screens.navigator->push(new PairingScreen(m_screens, true)); });
    header->addWidget(add);
    // Settings without hanging up: the session goes on under the settings screen.
    auto* settings = iconButton(QStringLiteral("settings"), tr("Settings"), palette::ink, this);
    settings->setObjectName(QStringLiteral("settings"));
    settings->setEnabled(m_screens.settings != nullptr);
    connect(settings, &QToolButton::clicked, this,
            [this] { m_screens.navigator->push(new SettingsScreen(m_screens)); });
    header->addWidget(settings);
    // Set apart from the others: a slip of the mouse must not end the watch.
    header->addSpacing(16);
    auto* end = iconButton(QStringLiteral("call_end"), tr("Hang up"), palette::error, this);
    end->setAccessibleName(tr("Hang up"));
    end->setObjectName(QStringLiteral("hangUp"));
    connect(end, &QToolButton::clicked, this, &ParentMonitorScreen::askHangUp);
    header->addWidget(end);
    column->addLayout(header);

    m_statusRow = new QWidget(this);
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(12, 0, 12, 0);
    m_chip = new ConnectionStatusChip(m_statusRow);
    m_chip->setObjectName(QStringLiteral("status"));
    m_chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    status->addWidget(m_chip);
    m_firstLabel = label({}, AppTheme::text(10, QFont::Bold), m_statusRow, "muted");
    m_firstLabel->setWordWrap(false);
    status->addWidget(m_firstLabel, 1);
    status->addStretch(0);                  // a chip alone stands at the left
    m_statusRow->installEventFilter(this);  // a long summary wraps in a narrow window
    column->addWidget(m_statusRow);
    m_strangerLine = label({}, AppTheme::text(10, QFont::Bold), this, "strangerTry");
    m_strangerLine->setContentsMargins(12, 0, 12, 0);
    m_strangerLine->hide();
    column->addWidget(m_strangerLine);
    m_noSound = label(SoundOutput::warning(), AppTheme::display(15), this, "noSoundOutput");
    m_noSound->setAccessibleName(m_noSound->text());
    m_noSound->hide();
    auto* noSoundRow = new QHBoxLayout;
    noSoundRow->setContentsMargins(12, 0, 12, 0);
    noSoundRow->addWidget(m_noSound);
    column->addLayout(noSoundRow);

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("cameraArea"));
    m_area->setAttribute(Qt::WA_StyledBackground);
    m_areaLayout = new CameraGridLayout(m_area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    m_areaLayout->setSpacing(4);
    // Starts out visible: with no camera in the session, the first showCameras() finds two equal
    // empty lists and skips rebuild(), which is what sets this label's visibility afterwards.
    m_noCamera = label(tr("No camera"), AppTheme::text(12), m_area);
    m_noCamera->setAlignment(Qt::AlignCenter);
    m_noCamera->setObjectName(QStringLiteral("noCamera"));
    m_areaLayout->addWidget(m_noCamera);
    // Below the panes' top controls, which stay within reach while it shows.
    m_banner = new CryAlertBanner(true, m_area);
    auto* areaRow = new QHBoxLayout;
    areaRow->setContentsMargins(12, 0, 12, 0);
    areaRow->addWidget(m_area);
    column->addLayout(areaRow, 1);

    m_controls = new QWidget(this);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(16, 2, 16, 0);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(8);
    strip->addStretch(1);
    m_ptt = new PttButton(m_controls);
    connect(m_ptt, &PttButton::activeWanted, this, &ParentMonitorScreen::setTalking);
    // With several cameras the strip names the one it acts on; a click goes on to the next one.
    m_controlledName = new QPushButton(m_controls);
    m_controlledName->setObjectName(QStringLiteral("controlledCamera"));
    m_controlledName->setFont(AppTheme::display(13));
    m_controlledName->setCursor(Qt::PointingHandCursor);
    m_controlledName->setToolTip(
        tr("The controls act on this camera (a click on a picture chooses another)"));
    m_controlledName->hide();
    // Goes on to the next camera and wraps round: with A, B and C, and C controlled, std::next()
    // reaches the end and A is selected. Without cameras controlledCamera() is null and the list
    // empty, so nothing is selected.
    connect(m_controlledName, &QPushButton::clicked, this, [this] {
        const auto& cams = m_screens.session->parentCams();
        const auto at = std::find(cams.begin(), cams.end(), controlledCamera());
        if (at != cams.end())
            select(std::next(at) == cams.end() ? cams.front() : *std::next(at));
    });
    strip->addWidget(m_controlledName);
    strip->addWidget(m_ptt);
    m_babyControls =
        new BabyLightControls(m_screens.session, BabyLightControls::Form::light, this, m_controls);
    // Passed as a function, so the controls can ask which camera is in charge at the time they
    // act; a camera handed over here would go stale with the next selection. select() calls
    // refresh() after changing it.
    m_babyControls->setCamera([this] { return controlledCamera(); });
    strip->addWidget(m_babyControls);
    m_record = new RecordControl(m_screens.session, m_screens.pickFolder, false, m_controls);
    strip->addWidget(m_record);
    strip->addStretch(1);
    m_badge = new RecordingBadge(m_controls);
    controls->addWidget(m_badge, 0, Qt::AlignHCenter);
    // A button and not a label, so that a click can dismiss it. The click handler walks the
    // cameras in the same order and with the same test as showRecording(), so the error it clears
    // is that of the camera whose text is showing.
    m_errorLine = new QPushButton(m_controls);
    m_errorLine->setObjectName(QStringLiteral("recordingError"));
    m_errorLine->setFlat(true);
    m_errorLine->setCursor(Qt::PointingHandCursor);
    m_errorLine->setFont(AppTheme::text(9));
    connect(m_errorLine, &QPushButton::clicked, this, [this] {
        // Tapped away: the camera's error is cleared, and the next one (if any) shows.
        for (const auto& camera : m_screens.session->parentCams())
            if (showsRecordingError(*camera)) {
                camera->clearRecordingError();
                break;
            }
    });
    controls->addWidget(m_errorLine);
    controls->addLayout(strip);
    m_caption = label({}, AppTheme::display(14), m_controls);
    m_caption->setWordWrap(false);  // one line, as wide as it needs: it must read at a glance
    m_caption->setObjectName(QStringLiteral("talkCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    setStyleState(m_caption, "talking", false);
    controls->addWidget(m_caption, 0, Qt::AlignHCenter);
    column->addWidget(m_controls);

    // Hidden or suspended: a recording written here must be finished while it still can be.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // An inactive application, such as one whose window merely lost the focus, ends the talk
        // but leaves recordings running; hidden and suspended do both.
        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
            finalizeLocalRecordingIfNeeded();
        // Away from the window nobody holds the talk key any more, whatever the key says later.
        if (state != Qt::ApplicationActive)
            setTalking(false);
    });
    m_alarm = new AlarmTone(this);
    m_night = new NightView(VadService::kThreshold, this);
    m_night->installEventFilter(this);
    // Waking hides the view and restarts the time since waking, but leaves m_nightOn as it is:
    // night view stays switched on.
    connect(m_night, &NightView::wakeWanted, this, [this] {
        m_sinceWake.start();
        m_night->hide();
    });
    // The meters (and night view) follow the sound about 15 times a second.
    auto* meters = new QTimer(this);
    connect(meters, &QTimer::timeout, this, [this] {
        for (std::size_t i = 0; i < m_panes.size() && i < m_shown.size(); ++i)
            showSound(i);
        watchTheNight();
        showMini();
    });
    meters->start(66);
    using Aspect = CameraSignals::Aspect;
    auto* watch = new CameraSignals(m_screens.session, this);
    connect(watch, &CameraSignals::camerasChanged, this, &ParentMonitorScreen::showCameras);
    // Every camera's state shows on its pane and in the chip.
    watch->on({Aspect::status, Aspect::lost}, [this] { showStatus(); });
    watch->on({Aspect::lost}, [this] { showLost(); });
    // An alert counts while its link is up.
    watch->on({Aspect::cry, Aspect::status}, [this] { showCry(); });
    // Whether a camera can be recorded follows its link.
    watch->on({Aspect::recording, Aspect::status}, [this] { showRecording(); });
    // Every camera's: one that comes on while nobody holds the key to it is switched off again.
    watch->on({Aspect::talk}, [this] { showTalk(); });
    watch->on({Aspect::trust}, [this] { showTrust(); });
    // showCry() reads the alert switch and the joining time at each run, so a changed setting
    // reaches a cry already under way without waiting for the camera's next signal.
    if (m_screens.settings)
        connect(m_screens.settings->notifier(), &Notifier::changed, this, &ParentMonitorScreen::showCry);
    // Creates m_cryNotes and m_notifier, which showCry() uses without a check, so it has to come
    // before showCameras() below.
    setUpCries();
    if (m_screens.soundOutput)
        connect(m_screens.soundOutput, &SoundOutput::availableChanged, this,
                &ParentMonitorScreen::showSoundOutput);
    showSoundOutput();
    // The first painting, for cameras that were in the session before this screen was made: the
    // signals connected above report later changes.
    showCameras();
}

// Without a SoundOutput nothing is known about the speakers, and the warning stays hidden.
void ParentMonitorScreen::showSoundOutput() {
    m_noSound->setVisible(m_screens.soundOutput && !m_screens.soundOutput->available());
}

ParentMonitorScreen::~ParentMonitorScreen() {
    // The controllers are shared with the session and can outlive this screen, so a pause made
    // here is lifted on the way out.
    pausePictures(false);
    if (m_mini)
        m_mini->hide();  // where it was is kept on hiding
    delete m_mini;
}

// Tells whether the parent can miss what the page shows. A visible mini monitor counts as being in
// sight, even with the main window minimized or another screen on top. showLost() and inView()
// rest on this.
bool ParentMonitorScreen::outOfSight() const {
    if (m_mini && m_mini->isVisible())
        return false;
    // Under the settings or the pairing screen its alerts do not show either.
    return ui::outOfSight(window()) || covered();
}

// False as well when this screen is not on the navigator's stack. bringForward() pops screens for
// as long as this is true, so without the indexOf() test it would go on popping in search of a
// screen that is not there.
bool ParentMonitorScreen::covered() const {
    return m_screens.navigator && m_screens.navigator->indexOf(this) >= 0 &&
           m_screens.navigator->top() != this;
}

QString ParentMonitorScreen::nameOf(const SessionProvider::ControllerPtr& camera) const {
    return cameraName(*m_screens.session, camera);
}

// Null when the session has no camera. m_selected is weak, so a selected camera may be destroyed,
// or still be alive elsewhere but no longer in the session; looking it up in the list covers both,
// and the first camera takes over without m_selected being reset.
SessionProvider::ControllerPtr ParentMonitorScreen::controlledCamera() const {
    const auto& cams = m_screens.session->parentCams();
    if (cams.empty())
        return nullptr;
    // A selected camera that went leaves the first in charge.
    if (const auto selected = m_selected.lock(); std::find(cams.begin(), cams.end(), selected) != cams.end())
        return selected;
    return cams.front();
}

// Compares with the camera in charge, not with m_selected: choosing the first camera while nothing
// is selected changes nothing. A talk under way is not moved; showTalk() goes on showing the
// camera in m_talkingTo until the key is let go.
void ParentMonitorScreen::select(const SessionProvider::ControllerPtr& camera) {
    if (!camera || camera == controlledCamera())
        return;
    m_selected = camera;
    showSelection();
    m_babyControls->refresh();
    showTalk();
    if (m_full)
        m_full->showControlled();
}

// With a single camera there is nothing to choose between, so neither its pane is marked nor its
// name shown in the strip. The name's text is still set, ready for when a second camera comes.
void ParentMonitorScreen::showSelection() {
    const auto controlled = controlledCamera();
    const bool several = m_shown.size() > 1;
    for (std::size_t i = 0; i < m_panes.size() && i < m_shown.size(); ++i)
        m_panes[i]->setSelected(several && m_shown[i] == controlled);
    m_controlledName->setVisible(several && controlled);
    if (controlled) {
        const QString name = nameOf(controlled);
        m_controlledName->setText(name);
        m_controlledName->setAccessibleName(tr("Controls for %1").arg(name));
    }
}

// m_finalizeRuns counts the calls, whether or not there was a recording to finish; the return
// value is the one the session flow gives.
int ParentMonitorScreen::finalizeLocalRecordingIfNeeded() {
    ++m_finalizeRuns;
    return parentFlow(m_screens).finishLocalRecordings();
}

// Takes the same way as the button, through its signal to setTalking(), so that a talk begun by
// other means obeys the same rules.
void ParentMonitorScreen::talk(bool on) {
    Q_EMIT m_ptt->activeWanted(on);
}

// Starts or ends push-to-talk. m_talking is what the parent wants, not what the microphone does:
// showTalk() reads the latter from the camera. With no camera the method returns before setting
// m_talking, so a key still held can start the talk once a camera is there.
void ParentMonitorScreen::setTalking(bool on) {
    if (on == m_talking)
        return;  // a key held down repeats itself; the talk stays as it is
    if (on) {
        const auto camera = controlledCamera();
        if (!camera)
            return;
        m_talking = true;
        // Noted before the camera is told to talk: showTalk(), which follows talk signals,
        // switches off a talking camera that is not the one held here.
        m_talkingTo = camera;
        camera->setPushToTalk(true);
    } else {
        m_talking = false;
        // Goes to the camera the talk began with, which need not be the selected one by now. If it
        // has been destroyed, lock() gives null and what is left is to clear the state.
        if (const auto camera = m_talkingTo.lock())
            camera->setPushToTalk(false);
        m_talkingTo.reset();
    }
    showTalk();
}

void ParentMonitorScreen::hideEvent(QHideEvent* event) {
    // Another screen on top, or the window hidden: nobody can see that the microphone is open.
    setTalking(false);
    QWidget::hideEvent(event);
}

void ParentMonitorScreen::askHangUp() {
    // With the dialog open the release of the talk key may go to it and not to this page, so the
    // talk ends before the question is asked.
    setTalking(false);
    confirm(this, tr("Hang up every camera?"),
            tr("Pictures, sound and cry alerts stop until you connect again."), tr("Hang up"),
            tr("Keep watching"), [self = QPointer<ParentMonitorScreen>(this)] {
                if (self)
                    self->hangUp();
            });
}

// Closes at most one sheet per call, the diary first, and returns whether there was one, so the
// caller can tell if the request has been used up. The sheet is deleted at once, not later, so
// that a second call right after does not find it again.
bool ParentMonitorScreen::closeSheet() {
    if (m_diary) {
        delete m_diary.data();
        return true;
    }
    if (auto* modes = findChild<ScreenModeSheet*>(); modes && modes->isVisible()) {
        delete modes;
        return true;
    }
    return false;
}

// One camera playing is enough to mute them all; with none playing, all are unmuted. Of three
// cameras with one playing, the first call silences that one and the second makes all three play,
// including the two that were muted before. Volumes are passed on unchanged.
void ParentMonitorScreen::toggleMuteAll() {
    const bool anyPlaying = std::any_of(m_shown.begin(), m_shown.end(),
                                        [](const auto& camera) { return !camera->sound().muted(); });
    for (const auto& camera : m_shown)
        setPlayback(*camera, anyPlaying, camera->sound().volume());
}

// Does nothing while a diary is already open. The timeline is checked here too, since the disabled
// button guards just one way in. Names are looked up through diaryName(), which also knows cameras
// that have left the session.
void ParentMonitorScreen::openDiary() {
    if (m_screens.timeline && !m_diary)
        m_diary = new SleepTimelineSheet(
            *m_screens.timeline, this, m_screens.levels, VadService::kThreshold,
            [this](const std::string& pin) { return diaryName(pin); }, m_screens.clips);
}

void ParentMonitorScreen::silenceAlarm() {
    // Read before the flag is set, so that the message appears when there was an alarm to silence.
    // The flag holds until showLost() goes from no lost camera to a lost one, so silencing while
    // nothing is lost does not mute the next loss.
    const bool sounding = !m_alarmSilenced && m_anyLost;
    m_alarmSilenced = true;
    m_alarm->stop();
    if (sounding)
        showSnack(this, tr("Alarm silenced. It sounds again when a link is lost anew."));
}

// Stores the choice and repaints that camera's pane at once, without waiting for the meters'
// timer. Callers who change one of the two values pass the camera's present value for the other.
void ParentMonitorScreen::setPlayback(WebRtcController& camera, bool muted, double volume) {
    m_choices->setSound(camera, muted, volume);
    for (std::size_t i = 0; i < m_shown.size(); ++i)
        if (m_shown[i].get() == &camera)
            showSound(i);
}

void ParentMonitorScreen::showSound(std::size_t index) {
    // Both sizes count: rebuild() fills m_shown in one go but adds the panes one by one, so an
    // index that is valid for the cameras may not have its pane yet.
    if (index >= m_panes.size() || index >= m_shown.size())
        return;
    const ReceivedSound& sound = m_shown[index]->sound();
    m_panes[index]->setSoundLevel(sound.level());
    m_panes[index]->setPlayback(sound.muted(), sound.volume(), sound.heldBack());
}

void ParentMonitorScreen::setFit(const WebRtcController& camera, VideoView::Fit fit) {
    // Stored first, so that a pane built later starts with it: makePane() asks m_choices for the
    // fit.
    m_choices->setFit(camera, fit);
    const auto& cams = m_screens.session->parentCams();
    for (std::size_t i = 0; i < cams.size(); ++i) {
        if (cams[i].get() != &camera)
            continue;
        if (i < m_panes.size())
            m_panes[i]->setFit(fit);
        if (m_full)
            m_full->setFit(i, fit);
    }
}

// Makes the pane of one camera and connects its wishes to this screen. The handlers hold the
// camera weakly: a pane must not keep a removed camera alive, and a wish that arrives after the
// camera went is dropped. The caller puts the pane into the layout and into m_panes, where its
// index must match the camera's in m_shown.
CameraPane* ParentMonitorScreen::makePane(const SessionProvider::ControllerPtr& camera, bool single,
                                          bool fullscreen) {
    CameraPane::Options options;
    options.name = nameOf(camera);
    options.fit = m_choices->fit(*camera);
    options.cryThreshold = VadService::kThreshold;
    options.removable = !single;
    options.fullscreenButton = fullscreen;
    auto* pane = new CameraPane(camera->remoteRenderer(), options, m_area);
    const std::weak_ptr<WebRtcController> weak = camera;
    connect(pane, &CameraPane::fitWanted, this, [this, weak](VideoView::Fit fit) {
        if (auto cam = weak.lock())
            setFit(*cam, fit);
    });
    connect(pane, &CameraPane::fullscreenWanted, this, [this] { setFullscreen(true); });
    // The camera is looked up again after the dialog, since it may have gone while the question
    // stood open, and self guards the use of this in the same way. The pane is not removed here:
    // that is left to rebuild(), once the session's list has changed.
    connect(pane, &CameraPane::removeWanted, this, [this, weak] {
        if (auto cam = weak.lock())
            confirm(this, tr("Remove %1?").arg(nameOf(cam)),
                    tr("Its picture, sound and cry alerts stop on this computer. To watch it again, connect "
                       "with its PIN."),
                    tr("Remove"), tr("Keep watching"),
                    [this, self = QPointer<ParentMonitorScreen>(this), weak] {
                        if (auto cam = weak.lock(); cam && self)
                            m_screens.session->removeParentCam(cam);
                    });
    });
    connect(pane, &CameraPane::silenceWanted, this, &ParentMonitorScreen::silenceAlarm);
    connect(pane, &CameraPane::selectWanted, this, [this, weak] {
        if (auto cam = weak.lock())
            select(cam);
    });
    connect(pane, &CameraPane::cryNoteDismissed, this, [this, weak] {
        if (auto cam = weak.lock())
            dismissCryLine(cam.get());
    });
    connect(pane, &CameraPane::mutedWanted, this, [this, weak](bool muted) {
        if (auto cam = weak.lock())
            setPlayback(*cam, muted, cam->sound().volume());
    });
    connect(pane, &CameraPane::volumeWanted, this, [this, weak](double volume) {
        if (auto cam = weak.lock())
            setPlayback(*cam, cam->sound().muted(), volume);
    });
    m_choices->restoreSound(*camera);  // as it was chosen for this camera last time
    // Its lost-link notice follows the camera's watch by itself; nothing else re-reads it.
    auto showLost = [pane, weak](bool lost) {
        if (auto cam = weak.lock())
            pane->setLost(lost, tr("PIN %1 - waiting for the baby station\u2026")
                                    .arg(QString::fromStdString(cam->pin().value_or(""))));
    };
    // lostChanged tells of changes, so a camera whose link is already lost when its pane is made
    // needs this first call. With the pane as the connection's context, Qt drops the connection
    // when the pane is destroyed.
    showLost(camera->connectionLost());
    connect(&camera->connectionWatch(), &ConnectionWatch::lostChanged, pane, showLost);
    return pane;
}

// Makes all panes anew for the session's present cameras, but carries over the picture watches of
// those that stay. Going from A and B to B and C, B's watch is kept, C gets a new one and A's is
// deleted.
void ParentMonitorScreen::rebuild() {
    for (CameraPane* pane : m_panes) {
        m_areaLayout->removeWidget(pane);
        pane->hide();
        // Deleted later, since this can run as a consequence of a signal from one of these panes;
        // hidden now, so that the old pane does not show until then.
        pane->deleteLater();
    }
    m_panes.clear();
    // A camera that stays keeps its watch: how long its picture has stood still is not forgotten.
    std::map<const WebRtcController*, PictureWatch*> watches;
    // Has to happen while m_shown still holds the old list, as the index is what ties a watch to
    // its camera. The old controllers are also alive until m_shown is replaced, when the new ones
    // exist already, so an address cannot stand for two different cameras.
    for (std::size_t i = 0; i < m_pictures.size() && i < m_shown.size(); ++i)
        watches[m_shown[i].get()] = m_pictures[i];
    m_pictures.clear();
    // The pause is lifted while the old list is in place and decided afresh by asleep() after the
    // new one is in.
    pausePictures(false);
    m_shown = m_screens.session->parentCams();
    pausePictures(asleep());
    m_noCamera->setVisible(m_shown.empty());
    const bool single = m_shown.size() == 1;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        CameraPane* pane = makePane(m_shown[i], single, i == 0);
        m_areaLayout->addWidget(pane);
        m_panes.push_back(pane);
        if (const auto kept = watches.find(m_shown[i].get()); kept != watches.end()) {
            m_pictures.push_back(kept->second);
            watches.erase(kept);
        } else {
            const std::weak_ptr<WebRtcController> weak = m_shown[i];
            // The watch asks this to learn whether the link is up. A camera that has been
            // destroyed counts as not connected.
            auto* watch = new PictureWatch(m_shown[i]->remoteRenderer(), m_clock, [weak] {
                const auto camera = weak.lock();
                return camera && camera->status() == MonitorStatus::connected;
            });
            connect(watch, &PictureWatch::changed, this, &ParentMonitorScreen::showStatus);
            m_pictures.push_back(watch);
        }
        showSound(i);
    }
    // What is left in the map belongs to cameras no longer in the session. Their controllers may
    // be gone by now, so the key must not be dereferenced.
    for (const auto& [camera, watch] : watches)
        delete watch;  // its camera went
    showSelection();
    // The banner is a child of the area but not in its layout. Panes created after it lie above
    // it, so it is brought back to the top.
    m_banner->raise();
}

// Brings the whole page in line with the session's list. rebuild() comes first, because
// showStatus() returns without painting while m_shown differs from the list, and showTrust() goes
// by m_shown.
void ParentMonitorScreen::showCameras() {
    const auto& cams = m_screens.session->parentCams();
    if (cams != m_shown)
        rebuild();
    const bool any = !cams.empty();
    m_statusRow->setVisible(any);
    m_controls->setVisible(any);
    if (!any) {
        setFullscreen(false);
        setMiniMonitor(false);
    } else {
        m_firstLabel->setText(nameOf(cams.front()));
        m_firstLabel->setVisible(cams.size() == 1);  // with several, the chip names each
        if (m_full && m_full->cameraCount() != cams.size()) {
            // A camera came or went: the side-by-side layout is made anew.
            setFullscreen(false);
            setFullscreen(true);
        }
    }
    // Run with no cameras too: that is how the alarm stops and the cry notes are dropped once the
    // last camera is gone.
    showStatus();
    showLost();
    showCry();
    m_babyControls->refresh();
    showTalk();
    showRecording();
    showTrust();
}

// Shows the state of the talk and enforces the rule that no camera but the one held may have its
// microphone link open. With the key released, held is null and every camera still talking is
// switched off.
void ParentMonitorScreen::showTalk() {
    const auto held = m_talkingTo.lock();
    // Talk-back finishes in its own time: one that came on after the key was let go goes off again.
    for (const auto& camera : m_screens.session->parentCams())
        if (camera->pushToTalkActive() && camera != held)
            camera->setPushToTalk(false);
    // The camera being talked to goes before the selected one, so the button and the caption name
    // who can hear the parent even if another was selected during the talk.
    const auto shown = held ? held : controlledCamera();
    if (!shown)
        return;
    const QString name = nameOf(shown);
    const bool on = held && held->pushToTalkActive();
    m_ptt->setTarget(name);
    m_ptt->setActive(on);
    // The first case that fits is shown. A missing link comes before a missing microphone, and
    // "Opening" is what remains when the key is held, the link is up and no fault is known, but
    // the camera does not report talk as active yet.
    QString text;
    if (on)
        text = tr("Talking to %1 - release to stop").arg(name);
    else if (held && held->status() != MonitorStatus::connected)
        text = tr("%1 is not connected - nobody hears you").arg(name);
    else if (held && held->talkBack().microphoneMissing())
        text = tr("No microphone could be opened - %1 cannot hear you").arg(name);
    else if (held)
        text = tr("Opening the microphone to %1\u2026").arg(name);
    else
        text = tr("Hold Space or the button to talk");
    // Compared before the text is replaced. This method also runs for changes that leave the
    // caption as it was, and a screen reader must not be told the same line each time.
    const bool changed = text != m_caption->text();
    m_caption->setText(text);
    m_caption->setAccessibleName(text);
    setStyleState(m_caption, "talking", on);
    if (changed && m_caption->isVisible()) {
        QAccessibleEvent said(m_caption, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&said);
    }
}

// One summary per shown camera, in the order of m_shown, so that showStatus() can use the same
// index for the panes. A camera without a picture watch counts as not frozen.
std::vector<CameraSummary> ParentMonitorScreen::cameraSummaries() const {
    std::vector<CameraSummary> summaries;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        const auto& camera = *m_shown[i];
        const bool frozen = i < m_pictures.size() && m_pictures[i]->frozen();
        const CameraState state = cameraState(camera.status(), camera.connectionLost(), frozen);
        summaries.push_back({nameOf(m_shown[i]), state, stateLabel(state, camera.iceConnectionType())});
    }
    return summaries;
}

// The 24 are the row's left and right margins of 12 each, and 120 is set aside for the name: a row
// 600 wide leaves 456 with the name and 576 without. isVisibleTo() gives the right answer even
// while the window itself is not on screen, when isVisible() would be false.
void ParentMonitorScreen::fitChip() {
    // One line while it fits beside the name, else as many as it takes within the row.
    const int room = m_statusRow->width() - 24 - (m_firstLabel->isVisibleTo(m_statusRow) ? 120 : 0);
    m_chip->fitWithin(room);
}

void ParentMonitorScreen::showStatus() {
    if (m_shown != m_screens.session->parentCams())
        return;  // the cameras are being shown anew, which shows this too
    const auto summaries = cameraSummaries();
    for (std::size_t i = 0; i < summaries.size() && i < m_panes.size(); ++i) {
        const PictureWatch* picture = i < m_pictures.size() ? m_pictures[i] : nullptr;
        // An old picture says how old it is, whatever the link says.
        QString age;
        // An age needs a picture that once arrived, a state other than connected, and at least
        // kFrozenAfter gone by; a shorter break leaves the age empty, which clears an earlier one.
        if (picture && picture->lastPictureAt() && summaries[i].state != CameraState::connected &&
            *picture->age() >= PictureWatch::kFrozenAfter)
            age = pictureAgeText(*picture->lastPictureAt(), *picture->age());
        m_panes[i]->setState(summaries[i].state, summaries[i].label, age);
    }
    // Without cameras there is no worst state to name, and showCameras() hides the whole row.
    if (!summaries.empty()) {
        m_chip->setSummary(summaryText(summaries), worstState(summaries));
        fitChip();
    }
    if (m_full)
        m_full->showStates(summaries);
}

// Keeps alarm and notification in step with the links. m_anyLost remembers the previous run, so
// the notification goes out on the change from none lost to some and not at every repaint; it
// names the first lost camera in the session's order.
void ParentMonitorScreen::showLost() {
    const auto& cams = m_screens.session->parentCams();
    const auto lost =
        std::find_if(cams.begin(), cams.end(), [](const auto& c) { return c->connectionLost(); });
    const bool anyLost = lost != cams.end();
    if (anyLost && !m_anyLost) {
        m_alarmSilenced = false;  // a new loss sounds again
        // An alarm nobody can hear must be seen: the window flashes and the notification goes out
        // even with the window in view.
        if (m_screens.soundOutput)
            m_screens.soundOutput->check();
        // check() comes first so that this answer is up to date. Without a SoundOutput the alarm
        // is taken as audible, and being out of sight alone decides.
        const bool unheard = m_screens.soundOutput && !m_screens.soundOutput->available();
        if (outOfSight() || unheard) {
            alertParent(window(), tr("Connection lost"), nameOf(*lost));
            Q_EMIT lostAlertSent();
        }
    }
    m_anyLost = anyLost;
    if (anyLost && !m_alarmSilenced)
        m_alarm->start();
    else
        m_alarm->stop();
}

// The error for a baby station that is not connected counts as settled once the station can be
// controlled again. It is not cleared, just no longer shown; showRecording() also runs on status
// changes, so the line goes when the link returns.
bool ParentMonitorScreen::showsRecordingError(const WebRtcController& camera) {
    const auto& error = camera.recordingError();
    return error && !(recordingErrorCode(error) == RecordingErrorCode::babyNotConnected &&
                      camera.canControlBabyStation());
}

// Sums up all cameras in one badge and one error line. The badge shows the longest running time:
// with recordings of 90 and 40 seconds it reads 90. Of several errors the first camera's shows,
// and the next takes its place once that is dismissed.
void ParentMonitorScreen::showRecording() {
    const auto& cams = m_screens.session->parentCams();
    Millis longest{0};
    bool recording = false, here = false, waiting = false;
    const WebRtcController* failed = nullptr;
    for (const auto& camera : cams) {
        if (camera->recording()) {
            recording = true;
            here = here || RecordControl::stoppableHere(*camera);
            waiting = waiting || camera->recordingWaitsForPicture();
            longest = std::max(longest, camera->recordingElapsed());
        }
        if (!failed && showsRecordingError(*camera))
            failed = camera.get();
    }
    // A recording that waits for a picture outweighs the rest. Otherwise one recording that can be
    // stopped here is enough for no note, and "elsewhere" is left for when none can. With nothing
    // recording the value does not matter, as the badge is hidden.
    const auto note = waiting ? RecordingBadge::Note::waitingForPicture
                      : here  ? RecordingBadge::Note::none
                              : RecordingBadge::Note::elsewhere;
    m_badge->setVisible(recording);
    m_badge->setElapsed(longest, note);
    m_record->refresh();
    if (m_full)
        m_full->showRecording(recording, longest, note);
    m_errorLine->setVisible(failed != nullptr);
    if (failed) {
        const auto& error = failed->recordingError();
        QString text = recordingErrorMessage(error);
        if (const auto code = recordingErrorCode(error);
            code != RecordingErrorCode::babyNotConnected && code != RecordingErrorCode::busy)
            text += QStringLiteral("  (tap to dismiss)");  // English in both languages
        m_errorLine->setText(text);
        m_errorLine->setAccessibleName(text);
    }
}

// Shows each camera's trust state on its pane, and the most recent attempt by a stranger across
// all cameras in one line above them. Cameras without trust data are passed over. latest points
// into m_shown, which must not change while this runs.
void ParentMonitorScreen::showTrust() {
    const SessionProvider::ControllerPtr* latest = nullptr;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        const ParentTrust* trust = m_shown[i]->parentTrust();
        if (!trust)
            continue;
        if (i < m_panes.size()) {
            CameraPane* pane = m_panes[i];
            // Set again here because makePane() reads the name once, when the pane is built.
            pane->setName(nameOf(m_shown[i]));
            if (i == 0)
                m_firstLabel->setText(nameOf(m_shown[i]));
            using State = ParentTrust::State;
            // States other than these three clear the notice, so one from an earlier state does
            // not linger. notVerified is among them: it shows through its own mark, set after the
            // switch.
            switch (trust->state()) {
                case State::confirming:
                    pane->setTrustNotice(TrustTexts::checkCode(trust->code().value_or("")), true);
                    break;
                case State::refused:
                    pane->setTrustNotice(TrustTexts::refused(trust->refusal()));
                    break;
                case State::failed:
                    pane->setTrustNotice(TrustTexts::failed());
                    break;
                default:
                    pane->setTrustNotice({});
                    break;
            }
            pane->setNotVerified(trust->state() == State::notVerified);
        }
        const auto& at = trust->lastStrangerTry();
        // latest is set just for a camera that has such a time, so reading the time through it is
        // sound. On equal times the camera earlier in the list stays.
        if (at && (!latest || *at > *(*latest)->parentTrust()->lastStrangerTry()))
            latest = &m_shown[i];
    }
    m_strangerLine->setVisible(latest != nullptr);
    if (latest) {
        const QString text =
            TrustTexts::strangerTried(nameOf(*latest), *(*latest)->parentTrust()->lastStrangerTry());
        m_strangerLine->setText(text);
        m_strangerLine->setAccessibleName(text);
    }
}

// Ends the session with every camera and then returns to the first screen. What the coroutine
// needs is passed as parameters, which are copied into its frame; captures would be lost with the
// temporary lambda at the first suspension. If this screen is destroyed during the wait, the
// navigator is left alone.
void ParentMonitorScreen::hangUp() {
    [](QPointer<ParentMonitorScreen> self, Screens screens) -> QCoro::Task<> {
        co_await parentFlow(screens).hangUpAll();
        if (self)
            screens.navigator->popToFirst();
    }(QPointer<ParentMonitorScreen>(this), m_screens);
}

}  // namespace crivana::ui
