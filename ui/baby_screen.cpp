/*
 * Shows the baby station: its own camera picture, the PIN, the link state, who is watching and who
 * asks to. Three pages are stacked, a normal one, an immersive one and a dark or glowing overlay,
 * and showLayout() picks one from the display mode and the immersive flag. Taps go to the
 * session's current controller; its signals come back through CameraSignals to the show methods,
 * which read the state afresh and write it to the widgets. A timer polls for a parent's voice, and
 * pairing requests float above whichever page is up.
 */
#include "ui/baby_screen.h"

#include "services/trust/pairing_window.h"
#include "ui/camera_signals.h"
#include "ui/snack.h"
#include "ui/widget_helpers.h"

#include "ui/app_theme.h"
#include "ui/icons.h"
#include "ui/monitor_views.h"
#include "ui/navigator.h"
#include "ui/record_control.h"
#include "ui/screen_mode_sheet.h"
#include "ui/settings_screen.h"
#include "ui/trust_texts.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace crivana::ui {

namespace {

/// The night light's glow, or plain black; the caption and the eye button are children.
class Overlay : public QWidget {
public:
    explicit Overlay(QWidget* parent) : QWidget(parent) {}
    // Chosen by showLayout(), which must also call update(), since setting this does not repaint.
    bool glow = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!glow) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        // The glow sits a little above the middle. At 400 by 800 the centre is at y = 400 - 60 =
        // 340 and the radius is 1.05 * 400 / 2 * 1.4 = 294. Beyond the radius the last colour
        // carries on to the edges.
        const QPointF centre(width() / 2.0, height() / 2.0 - 0.15 * height() / 2.0);
        QRadialGradient gradient(centre, 1.05 * std::min(width(), height()) / 2.0 * 1.4);
        gradient.setColorAt(0.0, QColor(0xFF, 0xCC, 0x80));
        gradient.setColorAt(0.35, QColor(0xE8, 0xA0, 0x4A));
        gradient.setColorAt(0.7, QColor(0x5D, 0x40, 0x37));
        gradient.setColorAt(1.0, QColor(0x1A, 0x12, 0x0E));
        painter.fillRect(rect(), gradient);
    }
};

}  // namespace

// Builds all pages up front and then connects them, so that the show methods can write to both
// video pages without asking which one is visible. The signals are connected last, and the closing
// showStation() fills in a session that is already running.
BabyStationScreen::BabyStationScreen(Screens screens, QWidget* parent)
    : QWidget(parent), m_screens(std::move(screens)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    m_pages = new QStackedLayout(this);
    const auto session = m_screens.session;

    // ---- Portrait and wide ----
    m_normal = new QWidget(this);
    auto* column = new QVBoxLayout(m_normal);
    column->setContentsMargins(12, 12, 12, 14);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Baby station"), m_normal);
    title->setFont(AppTheme::display(13));
    title->setObjectName(QStringLiteral("screenTitle"));
    header->addWidget(title, 1);
    auto* mode =
        iconButton(QStringLiteral("visibility_off"), tr("Baby phone screen"), palette::ink, m_normal);
    mode->setObjectName(QStringLiteral("screenMode"));
    connect(mode, &QToolButton::clicked, this, &BabyStationScreen::openScreenModes);
    header->addWidget(mode);
    auto* flip = iconButton(QStringLiteral("cameraswitch"), {}, palette::ink, m_normal);
    flip->setAccessibleName(tr("Switch camera"));
    // The controller is looked up at each tap. newPin() ends one session and starts another, so a
    // controller captured here could belong to the old one.
    connect(flip, &QToolButton::clicked, this, [session] {
        if (auto controller = session->controller())
            controller->switchCamera();
    });
    header->addWidget(flip);
    // Its parents are listed there, each with its Remove.
    auto* settings = iconButton(QStringLiteral("settings"), tr("Settings"), palette::ink, m_normal);
    settings->setObjectName(QStringLiteral("settings"));
    connect(settings, &QToolButton::clicked, this, [this] {
        if (m_screens.navigator)
            m_screens.navigator->push(new SettingsScreen(m_screens));
    });
    header->addWidget(settings);
    auto* end = iconButton(QStringLiteral("call_end"), {}, palette::error, m_normal);
    end->setObjectName(QStringLiteral("hangUp"));
    end->setAccessibleName(tr("Hang up"));
    connect(end, &QToolButton::clicked, this, &BabyStationScreen::hangUp);
    header->addWidget(end);
    column->addLayout(header);
    auto* status = new QHBoxLayout;
    m_chip = new ConnectionStatusChip(m_normal);
    status->addWidget(m_chip);
    m_parents = new QLabel(m_normal);
    m_parents->setObjectName(QStringLiteral("parents"));
    m_parents->setFont(AppTheme::text(10, QFont::Bold));
    status->addWidget(m_parents, 1);
    m_badge = new RecordingBadge(m_normal);
    m_badge->setObjectName(QStringLiteral("recording"));
    m_badge->hide();
    status->addWidget(m_badge);
    column->addLayout(status);
    m_watching = label({}, AppTheme::text(10), m_normal, "watching");
    m_watching->hide();
    column->addWidget(m_watching);
    m_refusedTry = label({}, AppTheme::text(10, QFont::Bold), m_normal, "refusedTry");
    m_refusedTry->hide();
    column->addWidget(m_refusedTry);
    auto* area = new QWidget(m_normal);
    auto* areaLayout = new QGridLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_video = new VideoView(area);
    m_video->setPlaceholder(tr("Starting camera\u2026"));
    m_video->installEventFilter(this);  // the requests stay over its top
    areaLayout->addWidget(m_video, 0, 0);
    auto* full = iconButton(QStringLiteral("fullscreen"), tr("Fullscreen"), Qt::white, area, Backdrop::dim);
    full->setObjectName(QStringLiteral("fullscreen"));
    connect(full, &QToolButton::clicked, this, [this] { setImmersive(true); });
    // Same grid cell as the picture: the alignment keeps the button at its own size in the corner,
    // over the video. The talk label below shares the cell in the same way.
    areaLayout->addWidget(full, 0, 0, Qt::AlignTop | Qt::AlignRight);
    // Makes one label for each video page, under its own object name. Both start hidden, and
    // showTalk() switches them together.
    auto talkIndicator = [this](QWidget* parent, const QString& name) {
        auto* talk = new QLabel(tr("A parent is talking"), parent);
        talk->setObjectName(name);
        talk->setProperty("talkIndicator", true);
        talk->setFont(AppTheme::display(16));
        talk->setAlignment(Qt::AlignCenter);
        talk->setAccessibleName(talk->text());
        talk->hide();
        return talk;
    };
    m_talk = talkIndicator(area, QStringLiteral("talkIndicator"));
    areaLayout->addWidget(m_talk, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    column->addWidget(area, 1);
    m_card = new QWidget(m_normal);
    m_card->setObjectName(QStringLiteral("pinCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // A plain QBoxLayout rather than a QVBoxLayout, because showLayout() turns its direction when
    // the window becomes wider than it is high.
    m_cardLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_card);
    m_cardLayout->setContentsMargins(18, 14, 18, 14);
    auto* pinColumn = new QVBoxLayout;
    m_cardLayout->addLayout(pinColumn);
    auto* pinTitle = new QLabel(tr("PIN for parents"), m_card);
    pinTitle->setFont(AppTheme::text(11, QFont::Bold));
    pinTitle->setAlignment(Qt::AlignCenter);
    pinColumn->addWidget(pinTitle);
    m_pin = new QLabel(m_card);
    m_pin->setObjectName(QStringLiteral("pin"));
    QFont pinFont = AppTheme::display(32);
    pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    m_pin->setFont(pinFont);
    m_pin->setAlignment(Qt::AlignCenter);
    m_pin->setCursor(Qt::PointingHandCursor);
    m_pin->setToolTip(tr("Copy the PIN"));
    // A QLabel has no clicked signal, so eventFilter() catches the mouse release and copies the
    // PIN.
    m_pin->installEventFilter(this);
    pinColumn->addWidget(m_pin);
    auto* pairingRow = new QHBoxLayout;
    pairingRow->addStretch(1);
    m_addParent = new QPushButton(tr("Add a parent"), m_card);
    m_addParent->setObjectName(QStringLiteral("addParent"));
    m_addParent->setAccessibleName(m_addParent->text());
    m_addParent->setCursor(Qt::PointingHandCursor);
    m_addParent->setFont(AppTheme::text(10, QFont::Bold));
    connect(m_addParent, &QPushButton::clicked, this, &BabyStationScreen::addParent);
    pairingRow->addWidget(m_addParent);
    m_newPin = new QPushButton(tr("New PIN"), m_card);
    m_newPin->setObjectName(QStringLiteral("newPin"));
    m_newPin->setAccessibleName(m_newPin->text());
    m_newPin->setCursor(Qt::PointingHandCursor);
    m_newPin->setFont(AppTheme::text(10, QFont::Bold));
    connect(m_newPin, &QPushButton::clicked, this, &BabyStationScreen::newPin);
    pairingRow->addWidget(m_newPin);
    pairingRow->addStretch(1);
    pinColumn->addLayout(pairingRow);
    m_pairingOpen = label({}, AppTheme::text(10, QFont::Bold), m_card, "pairingOpen");
    m_pairingOpen->setAlignment(Qt::AlignCenter);
    m_pairingOpen->hide();
    pinColumn->addWidget(m_pairingOpen);
    m_sound = new QLabel(m_card);
    m_sound->setObjectName(QStringLiteral("sound"));
    m_sound->setFont(AppTheme::text(11, QFont::Bold));
    m_sound->setAlignment(Qt::AlignCenter);
    m_cardLayout->addWidget(m_sound);
    column->addWidget(m_card);
    m_pages->addWidget(m_normal);

    // ---- Immersive ----
    m_full = new QWidget(this);
    m_full->setObjectName(QStringLiteral("immersive"));
    m_full->setAttribute(Qt::WA_StyledBackground);
    auto* fullGrid = new QGridLayout(m_full);
    fullGrid->setContentsMargins(0, 0, 0, 0);
    m_fullVideo = new VideoView(m_full);
    m_fullVideo->setPlaceholder(tr("Starting camera\u2026"));
    // The picture spans all nine cells, and the controls are then placed in single cells on top of
    // it.
    fullGrid->addWidget(m_fullVideo, 0, 0, 3, 3);
    auto* topLeft = new QHBoxLayout;
    topLeft->setContentsMargins(8, 8, 8, 8);
    m_fullChip = new ConnectionStatusChip(m_full);
    topLeft->addWidget(m_fullChip);
    m_fullParents = new QLabel(m_full);
    m_fullParents->setFont(AppTheme::text(10, QFont::Bold));
    m_fullParents->setProperty("tone", "onDark");
    topLeft->addWidget(m_fullParents);
    m_fullBadge = new RecordingBadge(m_full);
    m_fullBadge->setObjectName(QStringLiteral("fullRecording"));
    m_fullBadge->hide();
    topLeft->addWidget(m_fullBadge);
    fullGrid->addLayout(topLeft, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    auto* topRight = new QHBoxLayout;
    topRight->setContentsMargins(8, 8, 8, 8);
    auto* fullMode = iconButton(QStringLiteral("visibility_off"), tr("Baby phone screen"), Qt::white, m_full,
                                Backdrop::dim);
    connect(fullMode, &QToolButton::clicked, this, &BabyStationScreen::openScreenModes);
    topRight->addWidget(fullMode);
    auto* fullFlip = iconButton(QStringLiteral("cameraswitch"), {}, Qt::white, m_full, Backdrop::dim);
    fullFlip->setAccessibleName(tr("Switch camera"));
    // Passes the tap on to the button of the normal page, so both share one handler.
    connect(fullFlip, &QToolButton::clicked, flip, &QToolButton::click);
    topRight->addWidget(fullFlip);
    auto* exit = iconButton(QStringLiteral("fullscreen_exit"), tr("Exit fullscreen"), Qt::white, m_full,
                            Backdrop::dim);
    exit->setObjectName(QStringLiteral("exitFullscreen"));
    connect(exit, &QToolButton::clicked, this, [this] { setImmersive(false); });
    topRight->addWidget(exit);
    auto* fullEnd = iconButton(QStringLiteral("call_end"), {}, Qt::white, m_full, Backdrop::danger);
    fullEnd->setAccessibleName(tr("Hang up"));
    connect(fullEnd, &QToolButton::clicked, this, &BabyStationScreen::hangUp);
    topRight->addWidget(fullEnd);
    fullGrid->addLayout(topRight, 0, 2, Qt::AlignTop | Qt::AlignRight);
    auto* pinBox = new QWidget(m_full);
    pinBox->setObjectName(QStringLiteral("pinBox"));
    pinBox->setAttribute(Qt::WA_StyledBackground);
    auto* fullPinColumn = new QVBoxLayout(pinBox);
    auto* fullPinTitle = new QLabel(tr("PIN for parents"), pinBox);
    fullPinTitle->setProperty("tone", "onDark");
    fullPinTitle->setFont(AppTheme::text(9));
    fullPinTitle->setAlignment(Qt::AlignCenter);
    fullPinColumn->addWidget(fullPinTitle);
    m_fullPin = new QLabel(pinBox);
    QFont fullPinFont = AppTheme::display(22);
    fullPinFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    m_fullPin->setFont(fullPinFont);
    m_fullPin->setProperty("tone", "onDark");
    m_fullPin->setAlignment(Qt::AlignCenter);
    m_fullPin->setCursor(Qt::PointingHandCursor);
    m_fullPin->installEventFilter(this);
    fullPinColumn->addWidget(m_fullPin);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 8, 8, 12);  // clear of the window's edge
    bottom->addWidget(pinBox);
    fullGrid->addLayout(bottom, 2, 1, Qt::AlignBottom | Qt::AlignHCenter);
    m_fullTalk = talkIndicator(m_full, QStringLiteral("fullTalkIndicator"));
    fullGrid->addWidget(m_fullTalk, 1, 1, Qt::AlignTop | Qt::AlignHCenter);
    // The middle row and column take the spare room, which keeps the bars at the top and the PIN
    // box at the bottom edge.
    fullGrid->setRowStretch(1, 1);
    fullGrid->setColumnStretch(1, 1);
    m_pages->addWidget(m_full);

    // ---- Dark screen and night light ----
    auto* overlay = new Overlay(this);
    // Overlay is local to this source file, so the member holds it as a base type; layoutName()
    // and showLayout() cast it back.
    m_overlay = overlay;
    auto* overlayGrid = new QGridLayout(overlay);
    m_showCamera =
        iconButton(QStringLiteral("visibility"), tr("Show camera"), QColor(255, 255, 255, 178), overlay);
    m_showCamera->setObjectName(QStringLiteral("showCamera"));
    connect(m_showCamera, &QToolButton::clicked, this, [session] {
        if (auto controller = session->controller())
            controller->setDisplayMode(BabyDisplayMode::normal);
    });
    overlayGrid->addWidget(m_showCamera, 0, 0, Qt::AlignTop | Qt::AlignRight);
    m_overlayCaption = new QLabel(tr("Night light"), overlay);
    m_overlayCaption->setFont(AppTheme::text(10, QFont::Bold));
    m_overlayCaption->setObjectName(QStringLiteral("nightLightCaption"));
    m_overlayCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlayGrid->addWidget(m_overlayCaption, 1, 0, Qt::AlignBottom | Qt::AlignHCenter);
    overlayGrid->setContentsMargins(8, 8, 8, 28);
    overlayGrid->setRowStretch(1, 1);
    m_pages->addWidget(overlay);

    // A direct child of the screen and in none of the pages, so that requests can be answered in
    // every layout. No layout manages it, so placeRequests() must set its size and position.
    m_requests = new QWidget(this);
    m_requests->setObjectName(QStringLiteral("requests"));
    m_requestsLayout = new QVBoxLayout(m_requests);
    m_requestsLayout->setContentsMargins(0, 0, 0, 0);
    m_requestsLayout->setSpacing(8);
    m_requests->hide();

    // The parents' voices have no message of their own: their sound's level tells, a few times a second.
    auto* voices = new QTimer(this);
    connect(voices, &QTimer::timeout, this, &BabyStationScreen::showTalk);
    voices->start(100);

    // Runs only while pairing is open: showPairingWindow() starts it and stops it.
    m_countdown = new QTimer(this);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &BabyStationScreen::showPairingWindow);
    // Without a pairing window there is nothing to open, so the button is not offered.
    m_addParent->setVisible(m_screens.pairingWindow != nullptr);
    if (m_screens.pairingWindow)
        connect(m_screens.pairingWindow, &PairingWindow::openChanged, this,
                &BabyStationScreen::showPairingWindow);
    // The window may already be open when this screen is built, and openChanged would not tell of
    // that.
    showPairingWindow();

    using Aspect = CameraSignals::Aspect;
    auto* watch = new CameraSignals(session, this);
    // A change of cameras can mean another controller, so everything is shown again, renderers
    // included. The aspects below each refresh just their own part.
    connect(watch, &CameraSignals::camerasChanged, this, &BabyStationScreen::showStation);
    watch->on({Aspect::status}, [this] { showStatus(); });
    watch->on({Aspect::recording}, [this] { showRecording(); });
    watch->on({Aspect::cry}, [this] { showCry(); });
    watch->on({Aspect::controls}, [this] { showLayout(); });
    watch->on({Aspect::trust}, [this] { showTrust(); });
    showStation();
}

// Names what is on screen now. The overlay and immersive pages are told by the current page, the
// other two by size: 1280 by 720 is "wide", while a square window counts as "portrait".
QString BabyStationScreen::layoutName() const {
    if (m_pages->currentWidget() == m_overlay)
        return static_cast<Overlay*>(m_overlay)->glow ? QStringLiteral("nightLight")
                                                      : QStringLiteral("black");
    if (m_pages->currentWidget() == m_full)
        return QStringLiteral("immersive");
    return width() > height() ? QStringLiteral("wide") : QStringLiteral("portrait");
}

// Returns the text of the label, which is six dashes while there is no PIN.
QString BabyStationScreen::pinText() const {
    return m_pin->text();
}

void BabyStationScreen::setImmersive(bool on) {
    // Set before the window state changes, because the resize that follows runs showLayout(),
    // which reads this flag.
    m_immersive = on;
    // Only the full-screen bit is changed, so a maximised window is still maximised on the way
    // back. If this screen is itself the window, just the page changes.
    if (QWidget* top = window(); top && top != this)
        top->setWindowState(on ? top->windowState() | Qt::WindowFullScreen
                               : top->windowState() & ~Qt::WindowFullScreen);
    showLayout();
}

void BabyStationScreen::openScreenModes() {
    const auto controller = m_screens.session->controller();
    if (!controller)
        return;
    // The sheet can outlive the session, so it holds the controller weakly and ignores a choice
    // made after the end.
    std::weak_ptr<WebRtcController> weak = controller;
    new ScreenModeSheet(this, controller->displayMode(), [weak](BabyDisplayMode mode) {
        if (auto station = weak.lock())
            station->setDisplayMode(mode);
    });
}

void BabyStationScreen::copyPin() {
    const auto controller = m_screens.session->controller();
    // Asks the controller and not the label, so the placeholder dashes never reach the clipboard.
    if (!controller || !controller->pin())
        return;
    QApplication::clipboard()->setText(QString::fromStdString(*controller->pin()));
    showSnack(this, tr("PIN copied"));
}

void BabyStationScreen::hangUp() {
    // The window outlasts this screen, so full screen is left before the session ends and the
    // navigator goes back to its first page.
    if (m_immersive)
        setImmersive(false);
    // The coroutine gets its values as parameters, which are copied into its frame. Captures would
    // live in the temporary lambda, which is gone once the coroutine first suspends.
    [](QPointer<BabyStationScreen> self, Screens screens) -> QCoro::Task<> {
        auto session = screens.session;
        co_await session->endSession();
        // The screen may have been deleted during the wait; the QPointer is then null and no
        // navigation happens.
        if (self && screens.navigator)
            screens.navigator->popToFirst();
    }(QPointer<BabyStationScreen>(this), m_screens);
}

void BabyStationScreen::addParent() {
    // The display is not touched here: openChanged leads to showPairingWindow(), which shows the
    // countdown.
    if (m_screens.pairingWindow)
        m_screens.pairingWindow->open();
}

// Replaces the running session with one under a fresh PIN. The button is disabled until both steps
// are over, so a second tap cannot start an overlapping change. The old session has to end before
// the new one starts.
void BabyStationScreen::newPin() {
    m_newPin->setEnabled(false);
    [](QPointer<BabyStationScreen> self, Screens screens) -> QCoro::Task<> {
        auto session = screens.session;
        co_await session->endSession();
        auto started = co_await session->startAsBaby(WebRtcController::generatePin());
        if (!self)
            co_return;
        // Enabled again before the result is looked at, so a failed start can be retried.
        self->m_newPin->setEnabled(true);
        if (!started)
            showSnack(self, tr("Couldn\u2019t start the connection. Check the internet and try again.") +
                                "\n" + QString::fromStdString(started.error().message));
    }(QPointer<BabyStationScreen>(this), m_screens);
}

void BabyStationScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showLayout();
    // showLayout() places the requests too, but it returns early without a controller, and the
    // cards still have to follow the new size.
    placeRequests();
}

void BabyStationScreen::showStation() {
    const auto controller = m_screens.session->controller();
    // Between sessions the screen keeps what it last showed.
    if (!controller)
        return;
    m_video->setRenderer(controller->localRenderer());
    m_fullVideo->setRenderer(controller->localRenderer());
    showStatus();
    showRecording();
    showCry();
    showLayout();
    showTrust();
}

// Called when the window opens or closes and once a second in between. Closing hides the line and
// stops the countdown.
void BabyStationScreen::showPairingWindow() {
    const PairingWindow* window = m_screens.pairingWindow;
    const bool open = window && window->isOpen();
    m_pairingOpen->setVisible(open);
    if (!open) {
        m_countdown->stop();
        return;
    }
    // Rounded up: an open window never reads 0:00.
    const auto seconds = (window->remaining().count() + 999) / 1000;
    const QString left = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    m_pairingOpen->setText(tr("Pairing open for new parents \u00B7 %1").arg(left));
    // Starting an active QTimer restarts its interval, so a running countdown is left alone.
    if (!m_countdown->isActive())
        m_countdown->start();
}

// Shows who is watching, the last refused try and the open requests. A missing controller or
// missing trust state counts as empty lists, so old names and cards are cleared rather than left
// standing.
void BabyStationScreen::showTrust() {
    const auto controller = m_screens.session->controller();
    const BabyTrust* trust = controller ? controller->babyTrust() : nullptr;
    QStringList watching;
    if (trust)
        for (const Watcher& watcher : trust->watchers()) {
            const QString name =
                watcher.name.empty() ? tr("Unnamed station") : QString::fromStdString(watcher.name);
            // An unverified name is marked as such, since it is only what the other station says
            // of itself.
            watching << (watcher.verified ? name : tr("%1 (not verified)").arg(name));
        }
    m_watching->setText(tr("Watching now: %1").arg(watching.join(QStringLiteral(", "))));
    m_watching->setVisible(!watching.isEmpty());
    const bool refused = trust && trust->refusedTries() > 0 && trust->lastRefusedTry();
    m_refusedTry->setVisible(refused);
    if (refused)
        m_refusedTry->setText(tr("A station that is not paired tried to connect, %1")
                                  .arg(TrustTexts::time(*trust->lastRefusedTry())));

    std::vector<std::string> asking;
    if (trust)
        for (const PairingRequest& request : trust->requests())
            asking.push_back(request.peerId);
    // The cards are rebuilt only when the peer ids or their order differ from those shown. Other
    // trust changes leave the buttons in place, so one is not replaced while it is being pressed.
    if (asking == m_shownRequests)
        return;
    m_shownRequests = asking;
    // Deleted later: the click that answered may still be running in one of these cards.
    for (auto* card :
         m_requests->findChildren<QWidget*>(QStringLiteral("request"), Qt::FindDirectChildrenOnly)) {
        // Taken out of the layout and hidden at once, because deletion comes later and the old
        // cards must not add to the height measured in placeRequests().
        m_requestsLayout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    const std::weak_ptr<WebRtcController> weak = controller;
    // The conditional yields a temporary vector, which the range-for keeps alive until the loop
    // ends.
    for (const PairingRequest& request : trust ? trust->requests() : std::vector<PairingRequest>{}) {
        auto* card = new QWidget(m_requests);
        card->setObjectName(QStringLiteral("request"));
        card->setAttribute(Qt::WA_StyledBackground);
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(18, 14, 18, 14);
        const QString name =
            request.name.empty() ? tr("Unnamed station") : QString::fromStdString(request.name);
        // A request with a code shows the name and the code for comparison. Without one the text
        // is fixed and leaves the name out.
        const QString text =
            request.code ? tr("'%1' wants to watch. Code %2.").arg(name, TrustTexts::code(*request.code))
                         : tr("A station that cannot prove who it is (not verified) wants to watch.");
        auto* line = label(text, AppTheme::display(14), card, "requestText");
        line->setAccessibleName(text);
        cardColumn->addWidget(line);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        // Deny is added first and so comes before Allow in the row.
        for (const bool allow : {false, true}) {
            auto* button = new QPushButton(allow ? tr("Allow") : tr("Deny"), card);
            button->setObjectName(allow ? QStringLiteral("allow") : QStringLiteral("deny"));
            button->setAccessibleName(button->text());
            button->setCursor(Qt::PointingHandCursor);
            button->setFont(AppTheme::text(11, QFont::Bold));
            // The peer id is copied, as the request it came from is gone after the loop. The
            // controller is held weakly, so an answer given after the session ended does nothing.
            // The card goes when showTrust() next finds a different list.
            connect(button, &QPushButton::clicked, this, [weak, peerId = request.peerId, allow] {
                if (auto station = weak.lock(); station && station->babyTrust())
                    station->babyTrust()->decide(peerId, allow);
            });
            buttons->addWidget(button);
        }
        cardColumn->addLayout(buttons);
        m_requestsLayout->addWidget(card);
        card->show();  // now: its height is measured below
    }
    m_requests->setVisible(!asking.empty());
    placeRequests();
}

void BabyStationScreen::placeRequests() {
    // Asks whether the box would be visible if this screen were, so that placing also works before
    // the screen is first shown.
    if (!m_requests->isVisibleTo(this))
        return;
    // A screen 800 wide gives min(776, 460) = 460 and a left edge of 170; one 360 wide gives 336
    // and a left edge of 12. Below 184 the minimum of 160 applies.
    const int width = std::min(this->width() - 24, 460);
    m_requests->setFixedWidth(std::max(160, width));
    // The width is fixed first, because the height is computed from it.
    m_requests->setFixedHeight(m_requestsLayout->heightForWidth(m_requests->width()));
    // Over the top of the picture, below the status; over the whole screen in the other layouts.
    const int top = m_pages->currentWidget() == m_normal ? m_video->mapTo(this, QPoint(0, 0)).y() + 8 : 64;
    m_requests->move((this->width() - m_requests->width()) / 2, top);
    m_requests->raise();
}

// Writes the link state, the number of parents and the PIN to both video pages, so a change of
// page needs no refresh of its own.
void BabyStationScreen::showStatus() {
    const auto controller = m_screens.session->controller();
    if (!controller)
        return;
    m_chip->setState(controller->status(), controller->iceConnectionType());
    m_fullChip->setState(controller->status(), controller->iceConnectionType());
    const QString parents = tr("Parents: ") + QString::number(controller->connectedParents());
    m_parents->setText(parents);
    m_fullParents->setText(parents);
    // The room's PIN is taken as the session starts, and given up as it ends.
    const QString pin =
        controller->pin() ? QString::fromStdString(*controller->pin()) : QStringLiteral("------");
    m_pin->setText(pin);
    m_fullPin->setText(pin);
    // Read out with its title, since the digits alone would not say what they are for.
    m_pin->setAccessibleName(tr("PIN for parents") + " " + pin);
}

void BabyStationScreen::showRecording() {
    const auto controller = m_screens.session->controller();
    if (!controller)
        return;
    // Both badges are kept in step, whichever page is showing.
    for (auto* badge : {m_badge, m_fullBadge}) {
        badge->setVisible(controller->recording());
        badge->setElapsed(controller->recordingElapsed());
    }
}

void BabyStationScreen::showCry() {
    const auto controller = m_screens.session->controller();
    if (!controller)
        return;
    const bool loud = controller->cryAlertActive();
    m_sound->setText(loud ? tr("Loud sound / cry detected") : tr("Listening for sounds\u2026"));
    // The style sheet draws the loud state through this property, beside the change of text.
    setStyleState(m_sound, "loud", loud);
}

// Runs on the 100 ms timer. Each sample at or above the threshold renews the time a voice was last
// heard, and the label follows from the age of that time.
void BabyStationScreen::showTalk() {
    const auto controller = m_screens.session->controller();
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    if (controller && controller->sound().level() >= kVoiceAt)
        m_voiceHeardAt = now;
    // Held a moment past the last word, so that it does not flicker between words.
    const bool talking = controller && m_voiceHeardAt > 0 && now - m_voiceHeardAt < 1500;
    // Only a change goes further, so the screen reader is alerted once for each spell of talking
    // and not ten times a second.
    if (talking == m_parentTalking)
        return;
    m_parentTalking = talking;
    m_talk->setVisible(talking);
    m_fullTalk->setVisible(talking);
    if (talking) {
        m_talk->raise();
        m_fullTalk->raise();
        // One alert is enough for both labels, as they say the same.
        QAccessibleEvent said(m_talk, QAccessible::Alert);
        QAccessible::updateAccessibility(&said);
    }
}

// Chooses the page. A dark or night-light mode goes before the immersive flag, which is kept, so a
// return to normal brings back the full-screen page if that was in use.
void BabyStationScreen::showLayout() {
    const auto controller = m_screens.session->controller();
    if (!controller)
        return;
    // The front camera's picture is mirrored, so that it moves as a person facing it expects.
    m_video->setMirror(controller->frontCamera());
    m_fullVideo->setMirror(controller->frontCamera());
    const BabyDisplayMode mode = controller->displayMode();
    if (mode != BabyDisplayMode::normal) {
        auto* overlay = static_cast<Overlay*>(m_overlay);
        overlay->glow = mode == BabyDisplayMode::nightLight;
        m_overlayCaption->setVisible(overlay->glow);
        // Dark brown stands out on the glow, and faint white is enough on black.
        m_showCamera->setIcon(icon(QStringLiteral("visibility"),
                                   overlay->glow ? QColor(0x3E, 0x27, 0x23) : QColor(255, 255, 255, 178),
                                   22));
        m_pages->setCurrentWidget(m_overlay);
        // Going from black to night light stays on the same page, so changing the page alone would
        // not repaint it.
        overlay->update();
    } else {
        // A wide window puts the sound line beside the PIN.
        m_cardLayout->setDirection(width() > height() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_pages->setCurrentWidget(m_immersive ? m_full : m_normal);
    }
    placeRequests();  // over the page shown, which came to the top
}

bool BabyStationScreen::eventFilter(QObject* watched, QEvent* event) {
    // The layout can move the picture without this screen being resized, for example when a status
    // line appears above it. The requests hang from the picture's top, so they follow it; the
    // event itself still goes on to the video.
    if (watched == m_video && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeRequests();
    if ((watched == m_pin || watched == m_fullPin) && event->type() == QEvent::MouseButtonRelease) {
        copyPin();
        // The release is used up here and does not reach the label.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace crivana::ui
