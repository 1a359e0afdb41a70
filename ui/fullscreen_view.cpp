/*
 * Lays out one video per camera of the session under an overlay that carries the controls. The
 * constructor builds everything from the cameras it finds, so later updates go by the index a
 * camera had then. Wishes to exit, hang up, talk or select leave as signals; results come back
 * through the show and set methods. The baby controls and the talk button follow whichever camera
 * `controlled` names. Headers and selection frames lie outside the layouts and are placed by hand
 * after a resize, a show or a change of text.
 */
#include "ui/fullscreen_view.h"
#include "ui/widget_helpers.h"

#include "ui/app_theme.h"
#include "ui/baby_light_controls.h"
#include "ui/camera_grid.h"
#include "ui/camera_signals.h"
#include "ui/icons.h"
#include "ui/localization.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace crivana::ui {

FullscreenView::FullscreenView(std::shared_ptr<SessionProvider> session, FolderPicker pickFolder,
                               const std::vector<VideoView::Fit>& fits, QWidget* sheetHost, QWidget* parent)
    : QWidget(parent), m_session(std::move(session)) {
    setObjectName(QStringLiteral("fullscreen"));
    setAttribute(Qt::WA_StyledBackground);
    // Side by side, and in rows when there are more than the width holds well.
    auto* videos = new CameraGridLayout(this);
    videos->setContentsMargins(0, 0, 0, 0);
    videos->setSpacing(2);
    videos->setMinimumColumns(2);
    const auto& cams = m_session->parentCams();
    // Video, header and selection frame are appended once per round, so index i stands for the
    // same camera in all three lists, in the order of `parentCams`.
    for (std::size_t i = 0; i < cams.size(); ++i) {
        auto* video = new VideoView(this);
        video->setRenderer(cams[i]->remoteRenderer());
        // A shorter `fits` is allowed: with two cameras and one entry, the second picture is shown
        // whole.
        video->setFit(i < fits.size() ? fits[i] : VideoView::Fit::whole);
        if (cams.size() == 1)
            video->setPlaceholder(tr("PIN %1 - waiting for the baby station\u2026")
                                      .arg(QString::fromStdString(cams[i]->pin().value_or(""))));
        videos->addWidget(video);
        m_videos.push_back(video);
        // Its name and state at its top left, in the pane's look; the selection framed.
        Header header{new QWidget(video), nullptr, nullptr};
        // No layout of the video holds the plate, so `placeHeaders` has to size it and move it.
        header.plate->setObjectName(QStringLiteral("paneHeader"));
        header.plate->setAttribute(Qt::WA_StyledBackground);
        // A QBoxLayout rather than a fixed row, because `placeHeaders` turns it into a column when
        // the picture is narrow.
        auto* row = new QBoxLayout(QBoxLayout::LeftToRight, header.plate);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(12);
        header.name = new QLabel(cameraName(*m_session, cams[i]), header.plate);
        header.name->setObjectName(QStringLiteral("fullName"));
        header.name->setProperty("tone", "onDark");
        row->addWidget(header.name);
        header.state = new QLabel(header.plate);
        header.state->setObjectName(QStringLiteral("paneState"));
        row->addWidget(header.state);
        m_headers.push_back(header);
        auto* selection = new QWidget(video);
        selection->setObjectName(QStringLiteral("paneSelection"));
        selection->setAttribute(Qt::WA_StyledBackground);
        selection->hide();
        m_selections.push_back(selection);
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
    m_babyControls = new BabyLightControls(m_session, BabyLightControls::Form::dark, sheetHost, m_overlay);
    // Asked through a function rather than given one camera, so a later `setControlled` takes
    // effect here too.
    m_babyControls->setCamera([this] { return controlled(); });
    side->addWidget(m_babyControls);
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
    // The states come from the screen (`showStates`).
    watch->on({CameraSignals::Aspect::talk}, [this] { showTalk(); });
    // These two calls use the headers, the chip, the baby controls and the talk button, so they
    // have to come last.
    showStatus();
    showControlled();
}

void FullscreenView::setControlled(std::function<SessionProvider::ControllerPtr()> controlled) {
    m_controlled = std::move(controlled);
    showControlled();
}

// Until a chooser is set, as during construction, the first camera is taken; with no cameras the
// result is then null.
SessionProvider::ControllerPtr FullscreenView::controlled() const {
    if (m_controlled)
        return m_controlled();
    const auto& cams = m_session->parentCams();
    return cams.empty() ? nullptr : cams.front();
}

void FullscreenView::showControlled() {
    m_babyControls->refresh();
    showTalk();
    const auto camera = controlled();
    const auto& cams = m_session->parentCams();
    for (std::size_t i = 0; i < m_selections.size(); ++i) {
        // A lone picture gets no frame, since there is nothing to tell apart. The session's list
        // can be shorter than when the view was built, hence the check of i.
        const bool selected = m_selections.size() > 1 && i < cams.size() && cams[i] == camera;
        m_selections[i]->setVisible(selected);
        if (selected) {
            m_selections[i]->setGeometry(m_videos[i]->rect());
            m_selections[i]->raise();
        }
    }
}

void FullscreenView::showStates(const std::vector<CameraSummary>& cameras) {
    // An empty list leaves the chip and the header texts as they were. A list longer than the
    // headers is cut off at their number.
    if (!cameras.empty()) {
        m_chip->setSummary(summaryText(cameras), worstState(cameras));
        m_chip->fitWithin(width() - 220);
    }
    for (std::size_t i = 0; i < cameras.size() && i < m_headers.size(); ++i) {
        const Header& header = m_headers[i];
        header.name->setText(cameras[i].name);
        if (header.state->text() != cameras[i].label) {
            header.state->setText(cameras[i].label);
            header.state->setAccessibleName(cameras[i].label);
        }
        setStyleState(header.state, "state", QString::fromLatin1(styleName(cameras[i].state)));
        setStyleState(header.plate, "state", QString::fromLatin1(styleName(cameras[i].state)));
    }
    // New texts change the width a header needs, so its type size and direction are worked out
    // again.
    placeHeaders();
}

std::vector<QWidget*> FullscreenView::headers() const {
    std::vector<QWidget*> plates;
    for (const Header& header : m_headers)
        plates.push_back(header.plate);
    return plates;
}

void FullscreenView::placeHeaders() {
    for (std::size_t i = 0; i < m_headers.size() && i < m_videos.size(); ++i) {
        // The type starts at the smaller of a twelfth of the height and an eighteenth of the
        // width, kept within 18 to 48 pixels: 640 x 360 gives min(30, 35) = 30, while 1920 x 1080
        // gives 90, cut to 48.
        const VideoView* video = m_videos[i];
        // As big as on the panes; at the bottom left, clear of the controls at the top and right.
        int px = std::clamp(std::min(video->height() / 12, video->width() / 18), 18, 48);
        QWidget* plate = m_headers[i].plate;
        auto* row = static_cast<QBoxLayout*>(plate->layout());
        // One line where it fits; else the state under the name; else smaller type.
        const int room = video->width() - 32;
        // Each round starts again from one line, because a smaller size may fit where the larger
        // one needed two. At 12 pixels the header is taken as it is, even if still too wide, which
        // ends the loop.
        for (;; --px) {
            QFont big = AppTheme::display(10);
            big.setPixelSize(px);
            m_headers[i].name->setFont(big);
            m_headers[i].state->setFont(big);
            row->setDirection(QBoxLayout::LeftToRight);
            if (plate->sizeHint().width() > room)
                row->setDirection(QBoxLayout::TopToBottom);
            if (plate->sizeHint().width() <= room || px <= 12)
                break;
        }
        // The layout has to settle on the last font and direction before the plate takes its size
        // from it, and the position in turn needs the final height.
        plate->layout()->activate();
        plate->adjustSize();
        plate->move(16, video->height() - plate->height() - 16);
        plate->raise();
        if (m_selections[i]->isVisible())
            m_selections[i]->setGeometry(video->rect());
    }
}

// The overlay covers the pictures, but Qt passes a press that it and its controls do not accept on
// to this view, in the view's coordinates. The videos are direct children, so their geometry uses
// the same ones. A press in the gap between them selects nothing.
void FullscreenView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    for (std::size_t i = 0; i < m_videos.size(); ++i)
        if (m_videos[i]->geometry().contains(event->position().toPoint()))
            Q_EMIT selectWanted(i);
}

void FullscreenView::setFit(std::size_t index, VideoView::Fit fit) {
    if (index < m_videos.size())
        m_videos[index]->setFit(fit);
}

void FullscreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Clear of the exit and hang-up buttons; a long summary goes on a second line.
    m_chip->fitWithin(width() - 220);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    placeHeaders();
}

void FullscreenView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    placeHeaders();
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
    // Until the screen says more (each picture's state): the links as they are.
    std::vector<CameraSummary> cameras;
    // Called from the constructor alone, where each camera already has its header, so the index
    // needs no check.
    for (std::size_t i = 0; i < m_session->parentCams().size(); ++i) {
        const auto& camera = m_session->parentCams()[i];
        const CameraState state = cameraState(camera->status(), camera->connectionLost(), false);
        cameras.push_back({m_headers[i].name->text(), state, stateLabel(state, camera->iceConnectionType())});
    }
    showStates(cameras);
}

void FullscreenView::showTalk() {
    // The button is set from the controller's state, not from the last press. With no camera it
    // keeps what it showed.
    if (const auto camera = controlled())
        m_ptt->setActive(camera->pushToTalkActive());
}

}  // namespace crivana::ui
