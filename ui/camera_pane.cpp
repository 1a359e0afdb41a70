/*
 * Shows one camera: the video fills the pane, and the name, state, controls and notices are child
 * widgets placed by hand on top of it. The setters change what shows, while clicks and slider
 * moves go out as signals, so a new fit or mute takes effect here when the owner calls setFit() or
 * setPlayback(). place() puts the overlays in position after a resize, a show or a changed notice,
 * and placeHeader() does so for the parts whose size follows the text. The order of the raise()
 * calls decides what lies on top.
 */
#include "ui/camera_pane.h"

#include "ui/app_theme.h"
#include "ui/icons.h"
#include "ui/trust_texts.h"
#include "ui/widget_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace crivana::ui {

// The video alone is in the pane's layout. The other children float over it and have no useful
// position until place() has run.
CameraPane::CameraPane(engine::RendererPtr renderer, const Options& options, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pane"));
    m_video = new VideoView(this);
    m_video->setObjectName(QStringLiteral("video"));
    m_video->setRenderer(std::move(renderer));
    m_video->setFit(options.fit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_video);

    // Name and state at the bottom left, in type that reads across the room; its size follows the pane's.
    m_name = options.name;
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("paneHeader"));
    m_header->setAttribute(Qt::WA_StyledBackground);
    // Clicks on the name and state fall through to what lies below, so they can still select the
    // pane or change its fit.
    m_header->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(10, 6, 10, 6);
    headerColumn->setSpacing(2);
    auto* headerRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_headerRow = headerRow;
    headerRow->setSpacing(12);
    m_caption = new QLabel(options.name, m_header);
    m_caption->setObjectName(QStringLiteral("label"));
    m_caption->setProperty("tone", "onDark");
    headerRow->addWidget(m_caption, 0, Qt::AlignLeft);
    m_stateText = new QLabel(m_header);
    m_stateText->setObjectName(QStringLiteral("paneState"));
    headerRow->addWidget(m_stateText, 0, Qt::AlignLeft);
    headerColumn->addLayout(headerRow);
    m_age = new QLabel(m_header);
    m_age->setObjectName(QStringLiteral("pictureAge"));
    m_age->setProperty("tone", "onDark");
    m_age->hide();
    headerColumn->addWidget(m_age);
    m_selection = new QWidget(this);
    m_selection->setObjectName(QStringLiteral("paneSelection"));
    m_selection->setAttribute(Qt::WA_StyledBackground);
    m_selection->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_selection->hide();
    // Optional, like the remove button below; place() tests both pointers before it uses them.
    if (options.fullscreenButton) {
        m_fullscreen = iconButton(QStringLiteral("fullscreen"), tr("Fullscreen (F11)"), Qt::white, this);
        m_fullscreen->setObjectName(QStringLiteral("fullscreen"));
        m_fullscreen->setProperty("backdrop", "dim");
        connect(m_fullscreen, &QToolButton::clicked, this, &CameraPane::fullscreenWanted);
    }
    m_meter = new SoundMeter(options.cryThreshold, this);
    m_meter->setObjectName(QStringLiteral("meter"));
    m_fit = iconButton(QStringLiteral("aspect_ratio"), {}, Qt::white, this);
    m_fit->setObjectName(QStringLiteral("fit"));
    m_fit->setProperty("backdrop", "dim");
    // Asks for the other fit without applying it; the button's text changes once setFit() is
    // called.
    connect(m_fit, &QToolButton::clicked, this, [this] { Q_EMIT fitWanted(otherFit()); });
    showFit();
    m_mute = iconButton(QStringLiteral("volume_up"), {}, Qt::white, this);
    m_mute->setObjectName(QStringLiteral("mute"));
    m_mute->setProperty("backdrop", "dim");
    connect(m_mute, &QToolButton::clicked, this, [this] { Q_EMIT mutedWanted(!m_muted.value_or(false)); });
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("volume"));
    m_volume->setRange(0, 100);
    m_volume->setFixedWidth(90);
    m_volume->setAccessibleName(tr("Volume"));
    m_volume->setToolTip(tr("Volume"));
    // The slider's 0 to 100 goes out as 0 to 1: 55 becomes 0.55.
    connect(m_volume, &QSlider::valueChanged, this,
            [this](int value) { Q_EMIT volumeWanted(value / 100.0); });
    m_held = new QLabel(tr("Quiet: sound held back"), this);
    m_held->setObjectName(QStringLiteral("heldBack"));
    m_held->setFont(AppTheme::text(9));
    m_held->setProperty("pill", true);
    m_held->adjustSize();
    m_held->hide();
    // Gives the mute button its first texts and the slider its start value. The held-back note
    // must be hidden by now: otherwise this call would run placeHeader(), which needs the cry note
    // that is made further down.
    setPlayback(false, 1.0, false);
    if (options.removable) {
        m_remove = iconButton(QStringLiteral("close"), {}, QColor(255, 255, 255, 178), this);
        m_remove->setObjectName(QStringLiteral("remove"));
        m_remove->setToolTip({});
        m_remove->setAccessibleName(tr("Remove camera"));
        connect(m_remove, &QToolButton::clicked, this, &CameraPane::removeWanted);
    }

    // A link lost shows over the picture, whatever the picture still shows.
    m_lost = new QWidget(this);
    m_lost->setObjectName(QStringLiteral("lost"));
    m_lost->setAttribute(Qt::WA_StyledBackground);
    auto* lostColumn = new QVBoxLayout(m_lost);
    lostColumn->setContentsMargins(18, 14, 18, 14);
    auto* lostText = new QLabel(tr("Connection lost"), m_lost);
    lostText->setFont(AppTheme::display(16));
    lostText->setProperty("tone", "onDark");
    lostText->setAlignment(Qt::AlignCenter);
    lostColumn->addWidget(lostText);
    auto* silence = new QPushButton(tr("Silence alarm"), m_lost);
    silence->setObjectName(QStringLiteral("silence"));
    silence->setCursor(Qt::PointingHandCursor);
    silence->setAccessibleName(silence->text());
    connect(silence, &QPushButton::clicked, this, &CameraPane::silenceWanted);
    lostColumn->addWidget(silence, 0, Qt::AlignCenter);
    // Its texts are fixed, so it is sized once here and place() merely centres it.
    m_lost->adjustSize();
    m_lost->hide();

    m_trust = new QWidget(this);
    m_trust->setObjectName(QStringLiteral("trustNotice"));
    m_trust->setAttribute(Qt::WA_StyledBackground);
    auto* trustColumn = new QVBoxLayout(m_trust);
    trustColumn->setContentsMargins(20, 16, 20, 16);
    m_trustText = new QLabel(m_trust);
    m_trustText->setObjectName(QStringLiteral("trustText"));
    m_trustText->setFont(AppTheme::display(17));
    m_trustText->setWordWrap(true);
    m_trustText->setAlignment(Qt::AlignCenter);
    trustColumn->addWidget(m_trustText);
    m_trustWait = new QLabel(TrustTexts::waitingForAllow(), m_trust);
    m_trustWait->setObjectName(QStringLiteral("trustWait"));
    m_trustWait->setFont(AppTheme::text(10));
    m_trustWait->setWordWrap(true);
    m_trustWait->setAlignment(Qt::AlignCenter);
    trustColumn->addWidget(m_trustWait);
    m_trust->hide();
    m_notVerified = new QLabel(TrustTexts::notVerified(), this);
    m_notVerified->setObjectName(QStringLiteral("notVerified"));
    m_notVerified->setFont(AppTheme::text(9, QFont::Bold));
    m_notVerified->setAccessibleName(m_notVerified->text());
    m_notVerified->adjustSize();
    m_notVerified->hide();

    // The whole note is one button, so a click anywhere on it asks to dismiss it. It stays up
    // until setCryNote() gets an empty text.
    m_cryNote = new QPushButton(this);
    m_cryNote->setObjectName(QStringLiteral("cryNote"));
    m_cryNote->setFont(AppTheme::text(14, QFont::ExtraBold));
    m_cryNote->setIcon(icon(QStringLiteral("close"), palette::error, 20));
    m_cryNote->setLayoutDirection(Qt::RightToLeft);  // the close mark after the words
    m_cryNote->setCursor(Qt::PointingHandCursor);
    m_cryNote->setToolTip(tr("Dismiss"));
    connect(m_cryNote, &QPushButton::clicked, this, &CameraPane::cryNoteDismissed);
    m_cryNote->hide();
    // Comes last because setState() runs placeHeader(), which uses the header, the held-back note
    // and the cry note.
    setState(CameraState::idle, stateLabel(CameraState::idle, {}));
}

// The tighter side decides: a 640 x 360 pane allows 40 by height and 35 by width, so 35. At 960 x
// 540 both exceed the upper limit and the result is 48.
int CameraPane::stateTextPixels() const {
    // Near 48 px on a 1080p screen with up to four cameras: capitals over 30 px high, which read at
    // 3 m on a 24-inch screen; smaller panes get smaller type, never below a desk's reading size.
    return std::clamp(std::min(height() / 9, width() / 18), 18, 48);
}

// An empty picture age hides its line and leaves it out of the spoken description. The header is
// placed again on every call, since a new label or age can change how much room it needs.
void CameraPane::setState(CameraState state, const QString& label, const QString& pictureAge) {
    m_state = state;
    if (m_stateText->text() != label) {
        m_stateText->setText(label);
        m_stateText->setAccessibleName(label);
    }
    setStyleState(m_stateText, "state", QString::fromLatin1(styleName(state)));
    setStyleState(m_header, "state", QString::fromLatin1(styleName(state)));
    if (m_age->text() != pictureAge) {
        m_age->setText(pictureAge);
        m_age->setAccessibleName(pictureAge);
    }
    m_age->setVisible(!pictureAge.isEmpty());
    setAccessibleDescription(pictureAge.isEmpty() ? label : label + QStringLiteral(". ") + pictureAge);
    placeHeader();
}

// The flag is kept so that place() can fit the frame to the pane after a resize.
void CameraPane::setSelected(bool selected) {
    m_selected = selected;
    m_selection->setVisible(selected);
    if (selected) {
        m_selection->setGeometry(rect());
        m_selection->raise();
    }
}

void CameraPane::placeHeader() {
    // Name and state on one line where they fit, else the state under the name; the name is cut
    // only when it alone is wider than the pane, the state never (its type gets smaller first).
    // Beside "sound held back" at the bottom right when that shows.
    const int beside = m_held->isVisibleTo(this) ? m_held->width() + 24 : 12;
    // A 640-pixel pane without the note leaves 616, and 596 inside the header's margins.
    const int room = std::max(120, width() - 12 - beside);
    const QMargins margins = m_header->layout()->contentsMargins();
    const int inside = room - margins.left() - margins.right();
    int px = stateTextPixels();
    QFont big = AppTheme::display(10);
    big.setPixelSize(px);
    m_stateText->setFont(big);
    // The fill's padding does not shrink with the type: measured again until it fits.
    for (int wide = m_stateText->sizeHint().width(); wide > inside && px > 12;
         wide = m_stateText->sizeHint().width()) {
        // Scales by the measured excess but drops by at least one pixel, so the loop ends: at 35
        // px, a text 700 wide in 596 is tried next at 29 px. At 12 px it stops, fitting or not.
        px = std::max(12, std::min(px - 1, px * inside / wide));
        big.setPixelSize(px);
        m_stateText->setFont(big);
    }
    QFont small = AppTheme::text(10, QFont::Bold);
    // Seven tenths of the state's size, at least 14 px: 35 gives 24. If the age is still too wide
    // it shrinks once in proportion, down to 10 px.
    small.setPixelSize(std::max(14, px * 7 / 10));
    if (const int wide = QFontMetrics(small).horizontalAdvance(m_age->text()) + 2; wide > inside)
        small.setPixelSize(std::max(10, small.pixelSize() * inside / wide));
    m_caption->setFont(big);
    m_stateText->setFont(big);
    m_age->setFont(small);
    const QFontMetrics metrics(big);
    const int stateWidth = m_stateText->sizeHint().width();
    // Measures the full name, not the caption's text, which may have been cut by an earlier call.
    // A pane that grows can thus go back to one line and the whole name.
    const bool oneLine = metrics.horizontalAdvance(m_name) + 12 + stateWidth <= inside;
    m_headerRow->setDirection(oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_caption->setText(metrics.elidedText(m_name, Qt::ElideRight, std::max(px * 2, inside - 2)));
    m_header->setMaximumWidth(room);
    m_header->layout()->activate();  // its size now, not at the next turn of the event loop
    m_header->adjustSize();
    m_header->resize(std::min(m_header->sizeHint().width(), room), m_header->sizeHint().height());
    // Above the sound controls at the bottom left, clear of the alerts that come in at the top.
    m_header->move(12, std::max(4, height() - 48 - m_header->height()));
    m_header->raise();
    // Above the name and state, where the eye goes for the camera, however many lines they take.
    m_cryNote->move(12, m_header->geometry().top() - 6 - m_cryNote->height());
    m_cryNote->raise();
}

// The caption gets its text in placeHeader(), cut to the room there is, so the whole name has to
// be kept here.
void CameraPane::setName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    placeHeader();
}

// An empty text hides the note. Its size is settled before place(), because the note stands on top
// of the header and its own height decides where it starts.
void CameraPane::setCryNote(const QString& text) {
    m_cryNote->setText(text);
    m_cryNote->setAccessibleName(text);
    m_cryNote->setAccessibleDescription(tr("Dismiss"));
    m_cryNote->adjustSize();
    m_cryNote->setVisible(!text.isEmpty());
    place();
}

// Gives the text even while the pane is off screen, and an empty string once the note is hidden.
QString CameraPane::cryNote() const {
    return m_cryNote->isVisibleTo(this) ? m_cryNote->text() : QString();
}

VideoView::Fit CameraPane::otherFit() const {
    return m_video->fit() == VideoView::Fit::whole ? VideoView::Fit::fill : VideoView::Fit::whole;
}

// The video holds the current fit and showFit() reads it from there, so it must be set first.
void CameraPane::setFit(VideoView::Fit fit) {
    m_video->setFit(fit);
    showFit();
}

// The text names what a click will do, not how the picture shows now.
void CameraPane::showFit() {
    const QString text = m_video->fit() == VideoView::Fit::whole
                             ? tr("Fill the pane (double-click)")
                             : tr("Show the whole picture (double-click)");
    m_fit->setToolTip(text);
    m_fit->setAccessibleName(text);
}

void CameraPane::setSoundLevel(double level) {
    m_meter->setLevel(level);
}

// m_muted has no value before the first call, so that call sets the icon and texts whichever state
// it brings. Later calls touch them only on a change.
void CameraPane::setPlayback(bool muted, double volume, bool heldBack) {
    if (muted != m_muted) {
        m_muted = muted;
        m_mute->setIcon(
            icon(muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"), Qt::white, 22));
        const QString text = muted ? tr("Unmute (M)") : tr("Mute (M)");
        m_mute->setToolTip(text);
        m_mute->setAccessibleName(text);
    }
    // Rounded, not cut: 0.29 * 100 comes out just under 29 and would otherwise move the slider to
    // 28.
    const int value = int(std::lround(volume * 100));
    if (m_volume->value() != value) {
        // Without this, setting the slider from here would send volumeWanted as if the user had
        // moved it.
        const QSignalBlocker quiet(m_volume);
        m_volume->setValue(value);
    }
    // Muted sound is not reported as held back. The header shares the bottom of the pane with this
    // note, so its room changes when the note comes or goes.
    if (const bool held = heldBack && !muted; held != m_held->isVisibleTo(this)) {
        m_held->setVisible(held);
        placeHeader();
    }
}

// The waiting text is stored even while a notice covers it, so that showPlaceholder() can bring it
// back afterwards.
void CameraPane::setLost(bool lost, const QString& waitingText) {
    m_lost->setVisible(lost);
    m_waiting = waitingText;
    showPlaceholder();
}

// Visibility is set before the two calls at the end: showPlaceholder() uses it to choose the text,
// and place() measures the notice only if it shows.
void CameraPane::setTrustNotice(const QString& text, bool asking) {
    m_trustText->setText(text);
    m_trustText->setAccessibleName(text);
    m_trustWait->setVisible(asking);
    setStyleState(m_trust, "asking", asking);
    m_trust->setVisible(!text.isEmpty());
    showPlaceholder();
    place();
}

void CameraPane::setNotVerified(bool notVerified) {
    m_notVerified->setVisible(notVerified);
}

void CameraPane::showPlaceholder() {
    // Only one text over the picture at a time.
    m_video->setPlaceholder(m_lost->isVisibleTo(this) || m_trust->isVisibleTo(this) ? QString() : m_waiting);
}

void CameraPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void CameraPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

// The base class is not called: its version passes the event to mousePressEvent(), which would ask
// for the selection again.
void CameraPane::mouseDoubleClickEvent(QMouseEvent*) {
    Q_EMIT fitWanted(otherFit());
}

void CameraPane::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    Q_EMIT selectWanted();
}

// The selection frame is raised first, so the header, controls and notices end up above it. The
// bottom row is placed from left to right, since mute takes its position from the fit button and
// the slider from mute.
void CameraPane::place() {
    if (m_selected) {
        m_selection->setGeometry(rect());
        m_selection->raise();
    }
    placeHeader();
    // Along the bottom: how the picture fits, mute and volume; the meter at the right.
    const int meterWidth = std::clamp(width() / 4, 60, 200);
    // A quarter of the pane, from 60 to 200 pixels: at 640 wide the meter is 160 and starts at
    // 468.
    m_meter->setGeometry(width() - meterWidth - 12, height() - 26, meterWidth, 12);
    m_meter->raise();
    m_fit->move(10, height() - m_fit->height() - 4);
    m_fit->raise();
    m_mute->move(m_fit->geometry().right() + 8, height() - m_mute->height() - 4);
    m_mute->raise();
    const int sliderHeight = m_volume->sizeHint().height();
    m_volume->setGeometry(m_mute->geometry().right() + 4, m_mute->geometry().center().y() - sliderHeight / 2,
                          90, sliderHeight);
    m_volume->raise();
    // Ends 32 pixels above the bottom, which clears the meter that starts at 26.
    m_held->move(width() - m_held->width() - 12, height() - 32 - m_held->height());
    m_held->raise();
    m_lost->move((width() - m_lost->width()) / 2, (height() - m_lost->height()) / 2);
    m_lost->raise();
    if (m_trust->isVisibleTo(this)) {
        // A wrapped text needs the height for its width, which adjustSize() does not ask for.
        const int trustWidth = std::min(width() - 32, 460);
        // The width has to be fixed before the height is asked for: a 400-pixel pane gives 368, a
        // wide one 460.
        m_trust->setFixedWidth(std::max(120, trustWidth));
        m_trust->setFixedHeight(m_trust->layout()->heightForWidth(m_trust->width()));
        m_trust->move((width() - m_trust->width()) / 2, (height() - m_trust->height()) / 2);
        m_trust->raise();
    }
    m_notVerified->move(12, 12);
    // placeHeader() raised this note before the centred notices were raised, so it is brought up
    // again to stay visible and clickable over them.
    m_cryNote->raise();
    m_notVerified->raise();
    if (m_fullscreen) {
        m_fullscreen->move(width() - 12 - m_fullscreen->width(), 12);
        m_fullscreen->raise();
    }
    if (m_remove) {
        // Beside a fullscreen button the right edge moves in to 64 pixels from the pane's; alone,
        // the button sits in the corner.
        m_remove->move(m_fullscreen ? width() - 64 - m_remove->width() : width() - 4 - m_remove->width(),
                       m_fullscreen ? 12 : 4);
        m_remove->raise();
    }
}
}  // namespace crivana::ui
