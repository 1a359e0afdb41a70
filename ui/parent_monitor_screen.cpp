#include "ui/parent_monitor_screen.h"

#include "platform/logging.h"
#include "services/settings/settings_service.h"
#include "services/timeline/level_history.h"
#include "services/vad/vad_service.h"
#include "ui/alarm.h"
#include "ui/app_theme.h"
#include "ui/camera_choices.h"
#include "ui/camera_pane.h"
#include "ui/camera_signals.h"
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
#include "ui/record_control.h"
#include "ui/screen_mode_sheet.h"
#include "ui/snack.h"
#include "ui/sound_output.h"
#include "ui/trust_texts.h"
#include "ui/widget_helpers.h"

#include <QCoroTask>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace crivana::ui {

// ---- Parent station ----

ParentMonitorScreen::ParentMonitorScreen(Screens screens, QWidget* parent)
    : QWidget(parent),
      m_screens(std::move(screens)),
      m_choices(std::make_unique<CameraChoices>(m_screens.settings)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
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
    auto* end = iconButton(QStringLiteral("call_end"), {}, palette::error, this);
    end->setToolTip({});
    end->setAccessibleName(tr("Hang up"));
    end->setObjectName(QStringLiteral("hangUp"));
    connect(end, &QToolButton::clicked, this, &ParentMonitorScreen::hangUp);
    header->addWidget(end);
    column->addLayout(header);

    m_statusRow = new QWidget(this);
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(12, 0, 12, 0);
    m_chip = new ConnectionStatusChip(m_statusRow);
    m_chip->setObjectName(QStringLiteral("status"));
    status->addWidget(m_chip);
    m_firstLabel = label({}, AppTheme::text(10, QFont::Bold), m_statusRow, "muted");
    m_firstLabel->setWordWrap(false);
    status->addWidget(m_firstLabel, 1);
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
    m_areaLayout = new QVBoxLayout(m_area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    m_areaLayout->setSpacing(2);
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
    connect(m_ptt, &PttButton::activeWanted, this, [this](bool on) {
        if (auto cams = m_screens.session->parentCams(); !cams.empty())
            cams.front()->setPushToTalk(on);
    });
    m_ptt->setToolTip(tr("Talk to the baby (hold Space)"));
    strip->addWidget(m_ptt);
    auto chip = [&](const QString& iconName, const QString& tip) {
        auto* button = new QPushButton(m_controls);
        button->setIcon(icon(iconName, palette::ink, 22));
        button->setIconSize({22, 22});
        button->setFixedSize(44, 44);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("babyControl", true);
        setStyleState(button, "active", false);
        strip->addWidget(button);
        return button;
    };
    m_switchCamera = chip(QStringLiteral("cameraswitch"), tr("Switch baby camera"));
    connect(m_switchCamera, &QPushButton::clicked, this, [this] {
        if (auto cams = m_screens.session->parentCams(); !cams.empty())
            cams.front()->switchCamera();
    });
    m_torch = chip(QStringLiteral("flashlight_off"), tr("Flashlight"));
    connect(m_torch, &QPushButton::clicked, this, [this] {
        if (auto cams = m_screens.session->parentCams(); !cams.empty())
            cams.front()->setTorch(!cams.front()->torchOn());
    });
    m_screenMode = chip(QStringLiteral("smartphone"), tr("Baby phone screen"));
    m_screenMode->setObjectName(QStringLiteral("screenMode"));
    connect(m_screenMode, &QPushButton::clicked, this, &ParentMonitorScreen::openScreenModes);
    m_record = new RecordControl(m_screens.session, m_screens.pickFolder, false, m_controls);
    strip->addWidget(m_record);
    strip->addStretch(1);
    m_badge = new RecordingBadge(m_controls);
    controls->addWidget(m_badge, 0, Qt::AlignHCenter);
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
    auto* caption = label(tr("Tap to talk"), AppTheme::display(11), m_controls);
    caption->setAlignment(Qt::AlignCenter);
    controls->addWidget(caption);
    column->addWidget(m_controls);

    // Hidden or suspended: a recording written here must be finished while it still can be.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
            finalizeLocalRecordingIfNeeded();
    });
    m_alarm = new AlarmTone(this);
    if (m_screens.settings)
        m_keepAwake = std::make_unique<KeepAliveService>(*m_screens.settings);
    m_night = new NightView(VadService::kThreshold, this);
    m_night->installEventFilter(this);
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
    // The night's sound, kept for the diary's chart; written once a minute and when the screen goes.
    auto* keep = new QTimer(this);
    connect(keep, &QTimer::timeout, this, &ParentMonitorScreen::keepLevels);
    keep->start(60'000);
    using Aspect = CameraSignals::Aspect;
    auto* watch = new CameraSignals(m_screens.session, this);
    connect(watch, &CameraSignals::camerasChanged, this, &ParentMonitorScreen::showCameras);
    watch->on(
        {Aspect::status}, [this] { showStatus(); }, CameraSignals::Scope::first);
    watch->on({Aspect::lost}, [this] { showLost(); });
    // An alert counts while its link is up.
    watch->on({Aspect::cry, Aspect::status}, [this] { showCry(); });
    // Whether a camera can be recorded follows its link.
    watch->on({Aspect::recording, Aspect::status}, [this] { showRecording(); });
    watch->on(
        {Aspect::controls}, [this] { showControls(); }, CameraSignals::Scope::first);
    watch->on(
        {Aspect::talk}, [this] { showTalk(); }, CameraSignals::Scope::first);
    watch->on({Aspect::trust}, [this] { showTrust(); });
    if (m_screens.settings)
        connect(m_screens.settings->notifier(), &Notifier::changed, this, &ParentMonitorScreen::showCry);
    if (m_screens.soundOutput)
        connect(m_screens.soundOutput, &SoundOutput::availableChanged, this,
                &ParentMonitorScreen::showSoundOutput);
    showSoundOutput();
    showCameras();
}

void ParentMonitorScreen::showSoundOutput() {
    m_noSound->setVisible(m_screens.soundOutput && !m_screens.soundOutput->available());
}

ParentMonitorScreen::~ParentMonitorScreen() {
    pausePictures(false);
    if (m_mini)
        m_mini->hide();  // where it was is kept on hiding
    delete m_mini;
    keepLevels();
    if (m_keepAwake && m_keepingAwake)
        m_keepAwake->stop();
}

bool ParentMonitorScreen::outOfSight() const {
    return ui::outOfSight(window()) && !(m_mini && m_mini->isVisible());
}

QString ParentMonitorScreen::nameOf(const SessionProvider::ControllerPtr& camera) const {
    return cameraName(*m_screens.session, camera);
}

void ParentMonitorScreen::openScreenModes() {
    const auto cams = m_screens.session->parentCams();
    if (cams.empty())
        return;
    std::weak_ptr<WebRtcController> first = cams.front();
    new ScreenModeSheet(this, cams.front()->displayMode(), [first](BabyDisplayMode mode) {
        if (auto camera = first.lock())
            camera->setDisplayMode(mode);
    });
}

int ParentMonitorScreen::finalizeLocalRecordingIfNeeded() {
    ++m_finalizeRuns;
    int asked = 0;
    for (const auto& camera : m_screens.session->parentCams()) {
        if (camera->recording() && camera->recordingSink() == RecordingSink::parentLocal &&
            m_screens.stopLocalRecording) {
            m_screens.stopLocalRecording(camera);  // started one after another, not awaited
            ++asked;
        }
    }
    return asked;
}

void ParentMonitorScreen::talk(bool on) {
    Q_EMIT m_ptt->activeWanted(on);
}

void ParentMonitorScreen::toggleMuteAll() {
    const bool anyPlaying = std::any_of(m_shown.begin(), m_shown.end(),
                                        [](const auto& camera) { return !camera->sound().muted(); });
    for (const auto& camera : m_shown)
        setPlayback(*camera, anyPlaying, camera->sound().volume());
}

void ParentMonitorScreen::openDiary() {
    if (m_screens.timeline && !m_diary)
        m_diary = new SleepTimelineSheet(*m_screens.timeline, this, m_screens.levels, VadService::kThreshold);
}

void ParentMonitorScreen::silenceAlarm() {
    const bool sounding = !m_alarmSilenced && m_anyLost;
    m_alarmSilenced = true;
    m_alarm->stop();
    if (sounding)
        showSnack(this, tr("Alarm silenced. It sounds again when a link is lost anew."));
}

void ParentMonitorScreen::setPlayback(WebRtcController& camera, bool muted, double volume) {
    m_choices->setSound(camera, muted, volume);
    for (std::size_t i = 0; i < m_shown.size(); ++i)
        if (m_shown[i].get() == &camera)
            showSound(i);
}

void ParentMonitorScreen::keepLevels() {
    if (!m_screens.levels)
        return;
    if (auto saved = m_screens.levels->save(); !saved)
        qCWarning(lcCrivana).noquote() << QString::fromStdString(saved.error().message);
}

void ParentMonitorScreen::showSound(std::size_t index) {
    if (index >= m_panes.size() || index >= m_shown.size())
        return;
    ReceivedSound& sound = m_shown[index]->sound();
    const auto& camera = *m_shown[index];
    if (m_screens.levels && camera.pin() && camera.status() == MonitorStatus::connected &&
        !camera.connectionLost())
        m_screens.levels->note(*camera.pin(), QDateTime::currentSecsSinceEpoch(), sound.level());
    if (m_screens.settings)
        sound.setOnlyWhenLoud(m_screens.settings->soundOnlyWhenLoud());
    m_panes[index]->setSoundLevel(sound.level());
    m_panes[index]->setPlayback(sound.muted(), sound.volume(), sound.heldBack());
}

void ParentMonitorScreen::setFit(const WebRtcController& camera, VideoView::Fit fit) {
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
    connect(pane, &CameraPane::removeWanted, this, [this, weak] {
        if (auto cam = weak.lock())
            m_screens.session->removeParentCam(cam);
    });
    connect(pane, &CameraPane::silenceWanted, this, &ParentMonitorScreen::silenceAlarm);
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
    showLost(camera->connectionLost());
    connect(&camera->connectionWatch(), &ConnectionWatch::lostChanged, pane, showLost);
    return pane;
}

void ParentMonitorScreen::rebuild() {
    for (CameraPane* pane : m_panes) {
        m_areaLayout->removeWidget(pane);
        pane->hide();
        pane->deleteLater();
    }
    m_panes.clear();
    pausePictures(false);
    m_shown = m_screens.session->parentCams();
    pausePictures(asleep());
    m_noCamera->setVisible(m_shown.empty());
    const bool single = m_shown.size() == 1;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        CameraPane* pane = makePane(m_shown[i], single, i == 0);
        m_areaLayout->addWidget(pane, 1);
        m_panes.push_back(pane);
        showSound(i);
    }
    m_banner->raise();
}

void ParentMonitorScreen::showCameras() {
    const auto& cams = m_screens.session->parentCams();
    if (cams != m_shown)
        rebuild();
    const bool any = !cams.empty();
    m_statusRow->setVisible(any);
    m_controls->setVisible(any);
    // The display stays awake while a session shows here (when the parent's setting asks for it).
    if (m_keepAwake && any != m_keepingAwake) {
        m_keepingAwake = any;
        if (any)
            m_keepAwake->start();
        else
            m_keepAwake->stop();
    }
    if (!any) {
        setFullscreen(false);
        setMiniMonitor(false);
    } else {
        m_firstLabel->setText(nameOf(cams.front()));
        if (m_full && m_full->cameraCount() != cams.size()) {
            // A camera came or went: the side-by-side layout is made anew.
            setFullscreen(false);
            setFullscreen(true);
        }
    }
    showStatus();
    showLost();
    showCry();
    showControls();
    showTalk();
    showRecording();
    showTrust();
}

void ParentMonitorScreen::showTalk() {
    if (const auto& cams = m_screens.session->parentCams(); !cams.empty())
        m_ptt->setActive(cams.front()->pushToTalkActive());
}

void ParentMonitorScreen::showStatus() {
    const auto& cams = m_screens.session->parentCams();
    if (!cams.empty())
        m_chip->setState(cams.front()->status(), cams.front()->iceConnectionType(), DeviceRole::parent);
}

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

void ParentMonitorScreen::showCry() {
    const auto& cams = m_screens.session->parentCams();
    const bool alertsWanted = !m_screens.settings || m_screens.settings->cryAlertsEnabled();
    const bool crying = !cams.empty() && alertsWanted && m_screens.session->anyCryAlert();
    m_banner->setAlert(crying);
    if (m_full)
        m_full->setCrying(crying);
    if (crying && !m_crying && outOfSight())
        alertParent(window(), CryAlertBanner::text(), m_firstLabel->text());
    m_crying = crying;
}

void ParentMonitorScreen::showControls() {
    const auto& cams = m_screens.session->parentCams();
    if (cams.empty())
        return;
    const auto& first = cams.front();
    m_torch->setIcon(
        icon(first->torchOn() ? QStringLiteral("flashlight_on") : QStringLiteral("flashlight_off"),
             palette::ink, 22));
    setStyleState(m_switchCamera, "active", first->frontCamera());
    setStyleState(m_torch, "active", first->torchOn());
    setStyleState(m_screenMode, "active", first->displayMode() != BabyDisplayMode::normal);
}

bool ParentMonitorScreen::showsRecordingError(const WebRtcController& camera) {
    const auto& error = camera.recordingError();
    return error && !(recordingErrorCode(error) == RecordingErrorCode::babyNotConnected &&
                      camera.canControlBabyStation());
}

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

void ParentMonitorScreen::showTrust() {
    const SessionProvider::ControllerPtr* latest = nullptr;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        const ParentTrust* trust = m_shown[i]->parentTrust();
        if (!trust)
            continue;
        if (i < m_panes.size()) {
            CameraPane* pane = m_panes[i];
            using State = ParentTrust::State;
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

void ParentMonitorScreen::hangUp() {
    [](QPointer<ParentMonitorScreen> self, Screens screens) -> QCoro::Task<> {
        auto session = screens.session;
        // Recordings first: one on a baby station would otherwise run on after every parent left.
        for (const auto& camera : session->parentCams())
            if (camera->recording())
                co_await camera->setRecording(false);
        co_await session->endSession();
        if (self)
            screens.navigator->popToFirst();
    }(QPointer<ParentMonitorScreen>(this), m_screens);
}

}  // namespace crivana::ui
