#include "ui/fullscreen_view.h"
#include "ui/widget_helpers.h"

#include "ui/app_theme.h"
#include "ui/camera_signals.h"
#include "ui/icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace crivana::ui {

FullscreenView::FullscreenView(std::shared_ptr<SessionProvider> session, FolderPicker pickFolder,
                               const std::vector<VideoView::Fit>& fits, QWidget* parent)
    : QWidget(parent), m_session(std::move(session)) {
    setObjectName(QStringLiteral("fullscreen"));
    setAttribute(Qt::WA_StyledBackground);
    auto* videos = new QHBoxLayout(this);
    videos->setContentsMargins(0, 0, 0, 0);
    videos->setSpacing(0);
    const auto& cams = m_session->parentCams();
    for (std::size_t i = 0; i < cams.size(); ++i) {
        auto* video = new VideoView(this);
        video->setRenderer(cams[i]->remoteRenderer());
        video->setFit(i < fits.size() ? fits[i] : VideoView::Fit::whole);
        if (cams.size() == 1)
            video->setPlaceholder(tr("PIN %1 - waiting for the baby station\u2026")
                                      .arg(QString::fromStdString(cams[i]->pin().value_or(""))));
        videos->addWidget(video, 1);
        m_videos.push_back(video);
    }
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("overlay"));
    m_overlay->setAttribute(Qt::WA_TranslucentBackground);
    auto* topRow = new QHBoxLayout;
    m_chip = new ConnectionStatusChip(m_overlay);
    topRow->addWidget(m_chip);
    auto* exit = iconButton(QStringLiteral("fullscreen_exit"), tr("Exit fullscreen"), Qt::white, m_overlay);
    exit->setObjectName(QStringLiteral("exitFullscreen"));
    exit->setProperty("backdrop", "shade");
    connect(exit, &QToolButton::clicked, this, &FullscreenView::exitWanted);
    topRow->addWidget(exit);
    auto* end = iconButton(QStringLiteral("call_end"), tr("Parent station"), Qt::white, m_overlay);
    end->setProperty("backdrop", "danger");
    connect(end, &QToolButton::clicked, this, &FullscreenView::hangUpWanted);
    topRow->addWidget(end);
    topRow->addStretch(1);
    auto* side = new QVBoxLayout;
    side->addStretch(1);
    auto darkChip = [&](const QString& iconName, const QString& tip, const char* name) {
        auto* button = iconButton(iconName, tip, Qt::white, m_overlay);
        button->setObjectName(QLatin1String(name));
        button->setProperty("overlayControl", true);
        setStyleState(button, "active", false);
        side->addWidget(button);
        return button;
    };
    m_switchCamera = darkChip(QStringLiteral("cameraswitch"), tr("Switch baby camera"), "fullSwitchCamera");
    connect(m_switchCamera, &QToolButton::clicked, this, &FullscreenView::switchCameraWanted);
    m_torch = darkChip(QStringLiteral("flashlight_off"), tr("Flashlight"), "fullTorch");
    connect(m_torch, &QToolButton::clicked, this, &FullscreenView::torchWanted);
    m_screenMode = darkChip(QStringLiteral("smartphone"), tr("Baby phone screen"), "fullScreenMode");
    connect(m_screenMode, &QToolButton::clicked, this, &FullscreenView::screenModesWanted);
    m_record = new RecordControl(m_session, pickFolder, true, m_overlay);
    side->addWidget(m_record, 0, Qt::AlignHCenter);
    m_ptt = new PttButton(m_overlay);
    connect(m_ptt, &PttButton::activeWanted, this, &FullscreenView::talkWanted);
    side->addWidget(m_ptt);
    side->addStretch(1);
    auto* grid = new QGridLayout(m_overlay);
    grid->setContentsMargins(16, 12, 8, 8);
    m_badge = new RecordingBadge(m_overlay);
    auto* topColumn = new QVBoxLayout;
    topColumn->addLayout(topRow);
    topColumn->addWidget(m_badge, 0, Qt::AlignLeft);
    grid->addLayout(topColumn, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addLayout(side, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->setColumnStretch(0, 1);
    m_banner = new CryAlertBanner(true, m_overlay);
    auto* watch = new CameraSignals(m_session, this);
    watch->on(
        {CameraSignals::Aspect::status}, [this] { showStatus(); }, CameraSignals::Scope::first);
    watch->on(
        {CameraSignals::Aspect::controls}, [this] { showControls(); }, CameraSignals::Scope::first);
    watch->on(
        {CameraSignals::Aspect::talk}, [this] { showTalk(); }, CameraSignals::Scope::first);
    showStatus();
    showControls();
    showTalk();
}

void FullscreenView::setFit(std::size_t index, VideoView::Fit fit) {
    if (index < m_videos.size())
        m_videos[index]->setFit(fit);
}

void FullscreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void FullscreenView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void FullscreenView::showRecording(bool recording, Millis elapsed, RecordingBadge::Note note) {
    m_badge->setVisible(recording);
    m_badge->setElapsed(elapsed, note);
    m_record->refresh();
}

void FullscreenView::setCrying(bool crying) {
    m_banner->setAlert(crying);
}

void FullscreenView::showStatus() {
    if (const auto& cams = m_session->parentCams(); !cams.empty())
        m_chip->setState(cams.front()->status(), cams.front()->iceConnectionType(), DeviceRole::parent);
}

void FullscreenView::showTalk() {
    if (const auto& cams = m_session->parentCams(); !cams.empty())
        m_ptt->setActive(cams.front()->pushToTalkActive());
}

void FullscreenView::showControls() {
    const auto& cams = m_session->parentCams();
    if (cams.empty())
        return;
    const auto& first = cams.front();
    // Lit while on, as the window's own controls are.
    auto show = [](QToolButton* button, bool active) { setStyleState(button, "active", active); };
    m_torch->setIcon(
        icon(first->torchOn() ? QStringLiteral("flashlight_on") : QStringLiteral("flashlight_off"), Qt::white,
             22));
    show(m_torch, first->torchOn());
    show(m_switchCamera, first->frontCamera());
    m_screenMode->setIcon(
        icon(first->displayMode() == BabyDisplayMode::black        ? QStringLiteral("visibility_off")
             : first->displayMode() == BabyDisplayMode::nightLight ? QStringLiteral("nightlight")
                                                                   : QStringLiteral("smartphone"),
             Qt::white, 22));
    show(m_screenMode, first->displayMode() != BabyDisplayMode::normal);
}

}  // namespace crivana::ui
