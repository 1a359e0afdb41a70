/*
 * Draws the parts a monitoring screen is built from: the picture, the level bar, the status chip,
 * the cry banner and the talk button. None of them knows the others; an owner feeds them through
 * setters and hears the parent's clicks and presses as signals. Pictures are pulled, not pushed: a
 * renderer's onFrame only asks for a repaint, and paintEvent() then fetches the current frame. The
 * banner and the button each animate one number, m_progress and m_blend, starting from its present
 * value, so a change of mind halfway does not make them jump.
 */
#include "ui/monitor_views.h"
#include "ui/widget_helpers.h"

#include "ui/app_theme.h"
#include "ui/icons.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace crivana::ui {

// ---- VideoView ----

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before painting, so paintEvent() must cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumSize(64, 48);
}

// The listener captures this, so it must be gone before the view is.
VideoView::~VideoView() {
    detach();
}

// Zero in m_listener means that none is registered, which makes a second call harmless.
void VideoView::detach() {
    if (m_renderer && m_listener)
        m_renderer->onFrame.remove(m_listener);
    m_listener = 0;
}

// The old listener is removed while m_renderer still points to the renderer that holds it; after
// the assignment it could no longer be reached. A null renderer is allowed and leaves the
// placeholder.
void VideoView::setRenderer(engine::RendererPtr renderer) {
    if (renderer == m_renderer)
        return;
    detach();
    m_renderer = std::move(renderer);
    // Only a repaint is requested: frames that arrive faster than the window paints are merged by
    // update(), and the newest is drawn.
    if (m_renderer)
        m_listener = m_renderer->onFrame.add([this] { update(); });
    update();
}

void VideoView::setMirror(bool mirror) {
    m_mirror = mirror;
    update();
}

void VideoView::setFit(Fit fit) {
    if (fit == m_fit)
        return;
    m_fit = fit;
    update();
}

void VideoView::setPlaceholder(const QString& text) {
    m_placeholder = text;
    update();
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage frame = m_renderer && m_renderer->stream() ? m_renderer->currentFrame() : QImage();
    // No renderer, no stream and no frame yet all end here. The return comes before the mirroring,
    // so the text is never reversed, and before m_painted, which counts only real pictures.
    if (frame.isNull()) {
        painter.fillRect(rect(), palette::videoBackground);
        painter.setPen(QColor(255, 255, 255, 178));
        painter.setFont(AppTheme::text(11));
        painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                         m_placeholder);
        return;
    }
    QRectF target(rect());
    QRectF source(frame.rect());
    const double scaleX = double(width()) / frame.width(), scaleY = double(height()) / frame.height();
    if (m_fit == Fit::fill) {
        // The frame's part with the view's shape, centred.
        const double scale = std::max(scaleX, scaleY);
        const QSizeF shown(width() / scale, height() / scale);
        // The larger scale fills the view and crops the rest. A 640x480 frame in a 320x180 view
        // has scales 0.5 and 0.375; 0.5 shows 640x360 of it, starting 60 rows down.
        source = QRectF((frame.width() - shown.width()) / 2, (frame.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    } else {
        const double scale = std::min(scaleX, scaleY);
        const QSizeF shown(frame.width() * scale, frame.height() * scale);
        // The smaller scale keeps the whole frame. The same 640x480 frame at 0.375 becomes
        // 240x180, with a bar of 40 at the left and right, painted below because nothing else
        // clears them.
        target = QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                        shown.height());
        if (target.size() != QSizeF(size()))
            painter.fillRect(rect(), palette::videoBackground);
    }
    // Maps x to width - x. The target is centred, so it stays in place and only the picture turns.
    if (m_mirror) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(target, frame, source);
    ++m_painted;
}

// ---- SoundMeter ----

SoundMeter::SoundMeter(double threshold, QWidget* parent) : QWidget(parent), m_threshold(threshold) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("Sound level"));
}

// Places a linear level on a scale of 60 decibels: 0.001 is -60 dB and gives 0, 0.1 is -20 dB and
// gives about 0.67, 1 gives 1. The early return also keeps zero and negative levels away from the
// logarithm; louder levels are clamped to 1.
double SoundMeter::position(double level) {
    if (level <= 0.001)
        return 0;
    return std::clamp(1.0 + 20.0 * std::log10(level) / 60.0, 0.0, 1.0);
}

void SoundMeter::setLevel(double level) {
    m_level = level;
    // Compared in whole pixels with what was last painted, not with the last level, so small
    // changes that leave the bar's end in place cost no repaint.
    const int at = int(std::lround(position(level) * width()));
    if (at != m_drawnAt)
        update();
}

void SoundMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = bar.height() / 2;
    // A light outline keeps the empty bar visible over a dark room.
    painter.setPen(QPen(QColor(255, 255, 255, 110), 1));
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawRoundedRect(bar, radius, radius);
    painter.setPen(Qt::NoPen);
    m_drawnAt = int(std::lround(position(m_level) * width()));
    if (m_drawnAt > 0) {
        const bool loud = m_level >= m_threshold;
        painter.setBrush(loud ? palette::error : QColor(0x66, 0xBB, 0x6A));
        // Never narrower than it is high, so the rounded ends keep their shape: in a meter 10 high
        // the bar is 9 high, and a level at pixel 3 is still drawn 9 wide. One is taken off
        // because the bar is a pixel narrower than the widget.
        painter.drawRoundedRect(
            QRectF(bar.left(), bar.top(), std::max(m_drawnAt - 1.0, bar.height()), bar.height()), radius,
            radius);
    }
    // The cry threshold: a white tick across the bar.
    const double x = bar.left() + position(m_threshold) * bar.width();
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
}

// ---- ConnectionStatusChip ----

QString sanitizedType(const QString& connectionType) {
    // Strips blanks, dashes and arrows from both ends only, so "- Wi-Fi -" becomes "Wi-Fi" with
    // its inner hyphen kept. A text of nothing but separators comes out empty, and statusLabel()
    // then says plain "Connected".
    static const QString strip = QStringLiteral(" \t\r\n-\u2013\u2014\u2192");
    QString text = connectionType.trimmed();
    qsizetype start = 0, end = text.size();
    while (start < end && (strip.contains(text[start]) || text[start].isSpace()))
        ++start;
    while (end > start && (strip.contains(text[end - 1]) || text[end - 1].isSpace()))
        --end;
    return text.mid(start, end - start).trimmed();
}

// While waiting, the text names the other side, so it depends on who is looking. These are free
// functions without tr(), so the translation context is given by hand and must stay the same for
// existing translations to be found.
QString statusLabel(MonitorStatus status, const std::string& connectionType, DeviceRole viewer) {
    switch (status) {
        case MonitorStatus::idle:
            return QCoreApplication::translate("ConnectionStatusChip", "Ready");
        case MonitorStatus::waitingPeer:
            return viewer == DeviceRole::parent
                       ? QCoreApplication::translate("ConnectionStatusChip", "Waiting for baby station")
                       : QCoreApplication::translate("ConnectionStatusChip", "Waiting for parent");
        case MonitorStatus::negotiating:
            return QCoreApplication::translate("ConnectionStatusChip", "Connecting\u2026");
        case MonitorStatus::connected: {
            const QString type = sanitizedType(QString::fromStdString(connectionType));
            return type.isEmpty()
                       ? QCoreApplication::translate("ConnectionStatusChip", "Connected")
                       : QCoreApplication::translate("ConnectionStatusChip", "Connected - %1").arg(type);
        }
        case MonitorStatus::reconnecting:
            return QCoreApplication::translate("ConnectionStatusChip", "Reconnecting\u2026");
        case MonitorStatus::error:
            return QCoreApplication::translate("ConnectionStatusChip", "Error");
    }
    return {};
}

// A value outside the enumeration gets the idle colour.
QColor statusColor(MonitorStatus status) {
    switch (status) {
        case MonitorStatus::idle:
            return palette::faint;
        case MonitorStatus::waitingPeer:
            return palette::waiting;
        case MonitorStatus::negotiating:
            return palette::secondary;
        case MonitorStatus::connected:
            return palette::linkUp;
        case MonitorStatus::reconnecting:
            return palette::reconnecting;
        case MonitorStatus::error:
            return palette::error;
    }
    return palette::faint;
}

ConnectionStatusChip::ConnectionStatusChip(QWidget* parent) : QLabel(parent) {
    setFont(AppTheme::text(12, QFont::Bold));
    setState(MonitorStatus::idle, {});
}

// show() reads the style name as a C string, so the text from name() must end in a zero.
void ConnectionStatusChip::setState(MonitorStatus status, const std::string& connectionType,
                                    DeviceRole viewer) {
    m_status = status;
    show(statusLabel(status, connectionType, viewer), name(status).data());
}

// The chip now speaks for several cameras, so m_status is emptied rather than left at the last
// single link's state.
void ConnectionStatusChip::setSummary(const QString& text, CameraState worst) {
    m_status.reset();
    show(text, styleName(worst));
}

// Widths below 120 count as 120. The result holds for the present text only: show() does not
// measure again, so call this after the text changes.
void ConnectionStatusChip::fitWithin(int width) {
    width = std::max(width, 120);
    const QMargins margins = contentsMargins();
    const int oneLine = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 4;
    const bool wraps = oneLine > width;
    setWordWrap(wraps);
    // Lifts the fixed width and minimum height that an earlier wrapped call may have left.
    if (!wraps) {
        setMinimumSize(0, 0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    setFixedWidth(width);
    // Word wrap has to be on before this, as the label's height for a width depends on it.
    setMinimumHeight(heightForWidth(width));
}

void ConnectionStatusChip::show(const QString& text, const char* styleName) {
    if (m_text != text) {
        m_text = text;
        setText(text);
        setAccessibleName(text);
    }
    // Set even when the text is unchanged, since two states may share a text but not a style.
    setStyleState(this, "status", QString::fromLatin1(styleName));
}

// ---- CryAlertBanner ----

CryAlertBanner::CryAlertBanner(bool compact, QWidget* parent) : QWidget(parent), m_compact(compact) {
    setObjectName(QStringLiteral("cryBanner"));
    setAttribute(Qt::WA_StyledBackground);
    setProperty("compact", compact);
    auto* row = new QHBoxLayout(this);
    if (compact)
        row->setContentsMargins(10, 2, 4, 2);
    else
        row->setContentsMargins(16, 4, 4, 4);
    auto* child = new QLabel(this);
    child->setPixmap(iconPixmap(QStringLiteral("child_care"), Qt::white, 22, devicePixelRatioF()));
    row->addWidget(child);
    m_text = new QLabel(CryAlertBanner::text(), this);
    m_text->setObjectName(QStringLiteral("cryText"));
    // Read from across the room on the monitor; the mini monitor is small.
    m_text->setFont(AppTheme::text(compact ? 14 : 11, QFont::ExtraBold));
    m_text->setProperty("tone", "onDark");
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAccessibleName(m_text->text());
    row->addWidget(m_text, 1);
    auto* close = new QToolButton(this);
    close->setIcon(icon(QStringLiteral("close"), Qt::white, 22));
    close->setAutoRaise(true);
    const QString closeLabel = QCoreApplication::translate("QDialogButtonBox", "Close");
    close->setToolTip(closeLabel);
    close->setAccessibleName(closeLabel);
    close->setObjectName(QStringLiteral("dismiss"));
    connect(close, &QToolButton::clicked, this, &CryAlertBanner::dismiss);
    row->addWidget(close);

    // The banner starts fully transparent and passes clicks through. place() uses the text, the
    // layout and this effect, so its first call comes last.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(280);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { place(value.toDouble()); });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The parent's resizes are watched because no layout of the parent places the banner; it
    // follows the width itself.
    if (parent)
        parent->installEventFilter(this);
    place(0);
}

QString CryAlertBanner::text() {
    return QCoreApplication::translate("CryAlertBanner", "Possible cry - check on your baby");
}

QString CryAlertBanner::text(const QStringList& names) {
    if (names.isEmpty())
        return text();
    //: %1: the crying cameras' names, "Nursery" or "Nursery, Kitchen".
    return QCoreApplication::translate("CryAlertBanner", "%1: possible cry - check on your baby")
        .arg(names.join(QStringLiteral(", ")));
}

void CryAlertBanner::setNames(const QStringList& names) {
    const QString shown = text(names);
    if (shown == m_text->text())
        return;
    m_text->setText(shown);
    m_text->setAccessibleName(shown);
    // A longer text may wrap onto more lines, so height and position are worked out again at the
    // present stage of the animation.
    place(m_progress);
}

QString CryAlertBanner::shownText() const {
    return m_text->text();
}

// A dismissal lasts until the alert has gone away once. After dismiss(), further calls with true
// keep the banner hidden; false followed by true shows it again.
void CryAlertBanner::setAlert(bool visible) {
    if (visible && !m_lastVisible)
        m_dismissed = false;
    m_lastVisible = visible;
    animateTo(visible && !m_dismissed);
}

void CryAlertBanner::dismiss() {
    m_dismissed = true;
    animateTo(false);
    Q_EMIT closedByParent();
}

void CryAlertBanner::animateTo(bool shown) {
    // m_shown is the state aimed for, not what is on screen, so repeated calls during the
    // animation do not restart it.
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Switched at the start of the animation, so a banner that is fading out no longer catches
    // clicks meant for what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    for (auto* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown) {
        raise();
        // Said by a screen reader too, not only drawn.
        setAccessibleName(m_text->text());
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    m_animation->stop();
    // Starts from where the banner stands: hidden again at 0.4, it goes back from 0.4 rather than
    // from 1.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_animation->start();
}

// Sets opacity, size, position and visibility from one number, 0 for hidden and 1 for fully shown.
// The font comes before the size, because the height needed depends on it.
void CryAlertBanner::place(double progress) {
    m_progress = progress;
    m_opacity->setOpacity(progress);
    if (!parentWidget())
        return;
    const int width = m_compact ? parentWidget()->width() - 32 : parentWidget()->width();
    if (m_compact) {
        // Larger with the window, so that it reads from across the room on a big screen.
        const int points = std::clamp(width / 90, 14, 22);
        if (m_text->font().pointSize() != points)
            m_text->setFont(AppTheme::text(points, QFont::ExtraBold));
    }
    // Several names may wrap: the height the text needs at this width.
    resize(width, layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height());
    const int top = m_compact ? 52 : 0;
    // Slides down into place. With a height of 40 and top at 0, progress 0 puts it at -48, wholly
    // above the edge, 0.5 at -24 and 1 at 0.
    move((parentWidget()->width() - width) / 2, top - int((1 - progress) * 1.2 * height()));
    setVisible(progress > 0);
}

// Only looks on: the event goes to the base class and the parent still handles its resize.
bool CryAlertBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place(m_progress);
    return QWidget::eventFilter(watched, event);
}

// ---- PttButton ----

PttButton::PttButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("talk"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(56, 56);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0x11, 0x11, 0x11, 41));
    shadow->setBlurRadius(3);
    shadow->setOffset(0, 1);
    setGraphicsEffect(shadow);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(120);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_blend = value.toDouble();
        update();
    });
    // Held, not toggled: a press left behind can never leave the microphone open.
    connect(this, &QAbstractButton::pressed, this, [this] { Q_EMIT activeWanted(true); });
    // The button only asks. Its look changes when the owner calls setActive(), so red stands for
    // what the owner reports, not for the press.
    connect(this, &QAbstractButton::released, this, [this] { Q_EMIT activeWanted(false); });
    showNames();
}

void PttButton::setTarget(const QString& name) {
    if (name == m_target)
        return;
    m_target = name;
    showNames();
}

// Tooltip and accessible name depend on both m_target and m_active, so a change to either must
// come through here. An empty target speaks of the baby.
void PttButton::showNames() {
    const QString talkTo = m_target.isEmpty()
                               ? QCoreApplication::translate("PttButton", "Talk to the baby")
                               : QCoreApplication::translate("PttButton", "Talk to %1").arg(m_target);
    setToolTip(QCoreApplication::translate("PttButton", "%1 (hold the button or Space)").arg(talkTo));
    setAccessibleName(m_active ? QCoreApplication::translate("PttButton", "%1: talking").arg(talkTo)
                               : QCoreApplication::translate("PttButton", "%1: not talking").arg(talkTo));
    setAccessibleDescription(QCoreApplication::translate("PttButton", "Hold to talk"));
}

void PttButton::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    showNames();
    // The flag tells which state changed, not its new value, so it is true when talking stops as
    // well.
    QAccessibleStateChangeEvent changed(this, [] {
        QAccessible::State state;
        state.pressed = true;
        return state;
    }());
    QAccessible::updateAccessibility(&changed);
    // showNames() has already put "talking" or "not talking" in the name, so a screen reader that
    // asks now gets the new one.
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    m_animation->stop();
    m_animation->setStartValue(m_blend);
    m_animation->setEndValue(active ? 1.0 : 0.0);
    m_animation->start();
}

// QAbstractButton would press itself on Space. Ignored here, the key travels on to the parent
// widgets, and the release below must be treated alike so that no half of a press stays behind.
void PttButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PttButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        event->ignore();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void PttButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // On air is red, not a shade of the resting yellow: it must read from across the room.
    const QColor rest = palette::primary, on = palette::error;
    // Mixes each colour channel by m_blend: 0 is the resting colour, 1 the talking one, 0.5
    // halfway between.
    const QColor fill = QColor::fromRgbF(rest.redF() + (on.redF() - rest.redF()) * m_blend,
                                         rest.greenF() + (on.greenF() - rest.greenF()) * m_blend,
                                         rest.blueF() + (on.blueF() - rest.blueF()) * m_blend);
    const QRectF circle(4, 4, 48, 48);
    painter.setBrush(fill);
    if (m_blend > 0)
        painter.setPen(QPen(palette::ink, 3 * m_blend));
    else
        painter.setPen(Qt::NoPen);
    // Drawn inward by 1.5, half the widest outline of 3, so that the ring stays within the 48
    // pixel circle.
    painter.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
    // The icon switches at once with m_active, while the fill and outline follow over the 120 ms
    // of the animation.
    const QPixmap mic = iconPixmap(m_active ? QStringLiteral("mic") : QStringLiteral("mic_none"),
                                   m_active ? QColor(Qt::white) : palette::ink, 24, devicePixelRatioF());
    painter.drawPixmap(QPointF(circle.center().x() - 12, circle.center().y() - 12), mic);
    if (hasFocus()) {
        painter.setPen(QPen(palette::ink, 2));
        painter.setBrush(Qt::NoBrush);
        // The focus ring runs near the widget's edge, outside the circle, so it stays apart from
        // the outline that means talking.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

}  // namespace crivana::ui
