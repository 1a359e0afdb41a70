// The settings screen, the night diary sheet and the transient messages.

#include "platform/version.h"
#include "services/settings/settings_service.h"
#include "services/timeline/sleep_timeline_service.h"
#include "ui/app_theme.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/screens.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoroTask>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace crivana::ui {

namespace {

// The colour goes into the style sheet through QColor::name(), which writes #rrggbb without alpha,
// so a translucent colour would come out opaque; AppTheme::rgba() is used where alpha matters. The
// transparent background lets the panel behind the text show through.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent,
                  const QColor& colour = palette::ink) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return label;
}

}  // namespace

// Builds the message as a child of `screen` but outside its layout, so it floats over the content
// and is deleted with the screen. The size is worked out last, when the row has all its parts. The
// returned pointer goes stale once the message is dismissed or times out, so a caller that keeps
// it needs a QPointer.
QWidget* showSnack(QWidget* screen, const QString& text, SnackOptions options) {
    auto* snack = new QFrame(screen);
    snack->setObjectName(QStringLiteral("snack"));
    snack->setAttribute(Qt::WA_StyledBackground);
    snack->setStyleSheet(
        QStringLiteral("QFrame#snack { background: %1; border-radius: 8px; }").arg(palette::ink.name()));
    auto* row = new QHBoxLayout(snack);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(8);
    // A long file name has no spaces: let it break after its separators too.
    QString shown = text;
    // The zero-width space is invisible but gives the wrapping label a place to break: night_cam_2
    // may break before "cam" or before "2". `text` itself stays unchanged.
    shown.replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
    auto* label = textLabel(shown, AppTheme::text(10), snack, Qt::white);
    label->setObjectName(QStringLiteral("snackText"));
    label->setMinimumHeight(36);
    row->addWidget(label, 1);
    if (!options.actionText.isEmpty()) {
        auto* action = new QPushButton(options.actionText, snack);
        action->setObjectName(QStringLiteral("snackAction"));
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setFont(AppTheme::text(10, QFont::Bold));
        action->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px; }")
                .arg(palette::primary.name()));
        // The message is hidden at once because deleteLater() waits for the event loop, so the
        // action runs with it already out of view. The lambda holds its own copy of the action,
        // which outlives `options`; an empty std::function is skipped, since calling one throws.
        QObject::connect(action, &QPushButton::clicked, snack, [snack, act = options.action] {
            snack->hide();
            snack->deleteLater();
            if (act)
                act();
        });
        row->addWidget(action);
    }
    if (options.persistent) {
        auto* close = iconButton(QStringLiteral("close"),
                                 QCoreApplication::translate("QDialogButtonBox", "Close"), Qt::white, snack);
        close->setObjectName(QStringLiteral("snackClose"));
        QObject::connect(close, &QToolButton::clicked, snack, [snack] {
            snack->hide();
            snack->deleteLater();
        });
        row->addWidget(close);
    } else {
        // The snack is the timer's receiver, so if it is dismissed and deleted first, the timer
        // does nothing.
        QTimer::singleShot(options.displayMs, snack, &QObject::deleteLater);
    }
    // Leaves 16 px free at each side: a 400 px screen gives 368. Under 152 px the floor of 120
    // holds.
    const int width = std::max(120, screen->width() - 32);
    snack->setFixedWidth(width);
    // A wrapped path needs the height for this width, which adjustSize() does not ask for.
    snack->setFixedHeight(std::max(snack->sizeHint().height(), row->heightForWidth(width)));
    // With a screen 600 px high, a message of 48 and a margin of 24, y is 528.
    snack->move(16, screen->height() - snack->height() - options.bottomMargin);
    snack->show();
    snack->raise();
    return snack;
}

// Finds messages by the object name that showSnack() sets, so the two strings must match. A
// message on a nested widget is not a direct child and stays. Hiding works at once while deletion
// waits, so a message shown right afterwards does not overlap an old one.
void clearSnacks(QWidget* screen) {
    for (auto* snack : screen->findChildren<QFrame*>(QStringLiteral("snack"), Qt::FindDirectChildrenOnly)) {
        snack->hide();
        snack->deleteLater();
    }
}

// ---- Settings ----

SettingsScreen::SettingsScreen(Screens screens, QWidget* parent)
    : QWidget(parent), m_screens(std::move(screens)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 28);
    auto* bar = new QHBoxLayout;
    auto* back = iconButton(QStringLiteral("arrow_back"), QCoreApplication::translate("QShortcut", "Back"),
                            palette::ink, this);
    // Screens::navigator must be set before Back is used; the settings pointer is the one this
    // page allows to be null.
    connect(back, &QToolButton::clicked, this, [this] { m_screens.navigator->pop(); });
    bar->addWidget(back);
    bar->addWidget(textLabel(tr("Settings"), AppTheme::display(16), this), 1);
    column->addLayout(bar);

    SettingsService* settings = m_screens.settings;
    auto heading = [&](const QString& text) {
        column->addSpacing(14);
        column->addWidget(textLabel(text, AppTheme::text(10, QFont::Bold), this, palette::muted));
    };
    // Captures by reference, so it is for use inside this constructor only. The value is set
    // before the caller connects to toggled, so filling the page writes nothing back to the
    // settings.
    auto toggle = [&](const QString& title, const QString& line, bool value, const char* name) {
        auto* box = new QCheckBox(title, this);
        box->setObjectName(QLatin1String(name));
        box->setFont(AppTheme::text(12, QFont::DemiBold));
        box->setChecked(value);
        box->setAccessibleName(title);
        box->setAccessibleDescription(line);
        column->addWidget(box);
        column->addWidget(textLabel(line, AppTheme::text(10), this, palette::muted));
        return box;
    };
    // A change that could not be saved holds for this run only: say so.
    auto* saveError = textLabel(tr("Could not save the settings; the change holds until the program ends."),
                                AppTheme::text(10, QFont::Bold), this, palette::error);
    saveError->setObjectName(QStringLiteral("saveError"));
    saveError->setWordWrap(true);
    saveError->hide();
    column->addWidget(saveError);
    // Shows or hides the error line when the write ends, so a later success clears an earlier
    // failure. With `this` as context the callback is dropped if the page is destroyed first, and
    // saveError is not touched. The click handlers hold copies of this lambda, because the local
    // one ends with the constructor.
    auto saved = [this, saveError](QCoro::Task<Result<void>> writing) {
        QCoro::connect(std::move(writing), this,
                       [saveError](const Result<void>& result) { saveError->setVisible(!result.ok()); });
    };
    heading(tr("Monitoring"));
    // Without a settings service this box starts off and the cry alerts box starts on; both still
    // toggle, but nothing is stored.
    auto* keepOn = toggle(tr("Keep screen on while monitoring"),
                          tr("Prevents the display from sleeping during a session"),
                          settings && settings->keepScreenOn(), "keepScreenOn");
    connect(keepOn, &QCheckBox::toggled, this, [settings, saved](bool on) {
        if (settings)
            saved(settings->setKeepScreenOn(on));
    });
    auto* alerts = toggle(tr("Cry alerts"), tr("Show an alert banner when loud sound is detected"),
                          !settings || settings->cryAlertsEnabled(), "cryAlerts");
    connect(alerts, &QCheckBox::toggled, this, [settings, saved](bool on) {
        if (settings)
            saved(settings->setCryAlertsEnabled(on));
    });
    column->addSpacing(10);
    column->addWidget(textLabel(tr("Video quality"), AppTheme::text(12, QFont::DemiBold), this));
    column->addWidget(
        textLabel(tr("Baby station: camera quality. Parent: how much data to use (Low saves mobile data)."),
                  AppTheme::text(10), this, palette::muted));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const std::pair<VideoQuality, QString> qualities[] = {{VideoQuality::low, tr("Low")},
                                                          {VideoQuality::medium, tr("Medium")},
                                                          {VideoQuality::high, tr("High")}};
    const VideoQuality current = settings ? settings->videoQuality() : VideoQuality::high;
    for (const auto& [quality, text] : qualities) {
        auto* segment = new QPushButton(text, this);
        segment->setObjectName(QStringLiteral("quality-") + QString::fromUtf8(name(quality).data()));
        segment->setCheckable(true);
        segment->setChecked(quality == current);
        segment->setAccessibleName(text);
        segment->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; padding: 8px; }"
                           "QPushButton:checked { background: %3; font-weight: 800; }")
                .arg(palette::surface.name(), AppTheme::rgba(palette::ink, 0.2), palette::primary.name()));
        group->addButton(segment);
        segments->addWidget(segment, 1);
        // A click on the segment already chosen also arrives here, so the stored value is compared
        // first: Medium clicked while medium is stored starts no write. `quality = quality` copies
        // the loop's value into the handler, which runs after the loop is over.
        connect(segment, &QPushButton::clicked, this, [settings, saved, quality = quality] {
            if (settings && settings->videoQuality() != quality)
                saved(settings->setVideoQuality(quality));
        });
    }
    group->setExclusive(true);
    column->addLayout(segments);

    heading(tr("About"));
    const std::pair<QString, QString> pages[] = {{tr("Privacy Policy"), QStringLiteral("/privacy/")},
                                                 {tr("Terms of Use"), QStringLiteral("/terms/")},
                                                 {tr("Support"), QStringLiteral("/support/")}};
    for (const auto& [text, path] : pages) {
        auto* row = new QPushButton(text, this);
        row->setIcon(icon(QStringLiteral("open_in_new"), palette::ink, 18));
        // Mirrors the button so that the icon comes to the right of the text.
        row->setLayoutDirection(Qt::RightToLeft);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(text);
        row->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 10px 0; border: none; }"));
        connect(row, &QPushButton::clicked, this, [this, path = path] { open(path); });
        column->addWidget(row);
    }
    column->addSpacing(10);
    // Version 1.4 with build 27 reads "Version 1.4+27". Without an application version the line is
    // hidden, as only the plus and the build number would follow the word.
    auto* version = textLabel(tr("Version ") + QCoreApplication::applicationVersion() + QStringLiteral("+") +
                                  QString::fromLatin1(kBuildNumber),
                              AppTheme::text(9), this, palette::faint);
    version->setObjectName(QStringLiteral("version"));
    version->setVisible(!QCoreApplication::applicationVersion().isEmpty());
    column->addWidget(version);
    column->addStretch(1);
}

// `path` must begin with a slash because it follows a host, and setPath() replaces a path that
// siteUrl already has instead of extending it. An empty siteUrl is tested before openUrl(), so the
// desktop is not asked to open an address without a host; both failures end in the same message.
void SettingsScreen::open(const QString& path) {
    QUrl site(m_screens.siteUrl);
    // A bare host name parses as a relative path with no scheme. The prefix turns it into a host,
    // which setPath() then leaves alone.
    if (site.scheme().isEmpty())
        site = QUrl(QStringLiteral("https://") + m_screens.siteUrl);
    site.setPath(path);
    if (m_screens.siteUrl.isEmpty() || !QDesktopServices::openUrl(site))
        showSnack(this, tr("Could not open link"));
}

// ---- Night diary ----

QString timelineTitle(int kind) {
    // There is no default case, so a compiler with switch warnings can report a new kind that has
    // no title. A number outside the enum gets the empty string at the end. The titles use the
    // sheet's translation context, as a free function has no tr() of its own.
    switch (TimelineKind(kind)) {
        case TimelineKind::connected:
            return SleepTimelineSheet::tr("Connected");
        case TimelineKind::disconnected:
            return SleepTimelineSheet::tr("Disconnected");
        case TimelineKind::cryStart:
            return SleepTimelineSheet::tr("Cry / loud sound");
        case TimelineKind::cryEnd:
            return SleepTimelineSheet::tr("Quiet after cry");
        case TimelineKind::quietStart:
            return SleepTimelineSheet::tr("Quiet (sleeping?)");
        case TimelineKind::awake:
            return SleepTimelineSheet::tr("Activity");
        case TimelineKind::connectionLost:
            return SleepTimelineSheet::tr("Connection lost");
        case TimelineKind::connectionRestored:
            return SleepTimelineSheet::tr("Connection restored");
    }
    return {};
}

// `timeline` is held by reference and must outlive the sheet. The list follows the service through
// its changed signal, and the geometry follows `over` through the event filter. refill() and
// place() come before show(), so the sheet appears filled and in position.
SleepTimelineSheet::SleepTimelineSheet(SleepTimelineService& timeline, QWidget* over)
    : QWidget(over), m_timeline(timeline) {
    setObjectName(QStringLiteral("diaryScrim"));
    setAttribute(Qt::WA_StyledBackground);
    // The rule is bound to the object name because a bare one would also darken the child widgets.
    setStyleSheet(QStringLiteral("QWidget#diaryScrim { background: rgba(0,0,0,0.32); }"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("diary"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("QWidget#diary { background: %1; border-top-left-radius: 18px;"
                                          " border-top-right-radius: 18px; }")
                               .arg(palette::surface.name()));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 8, 20, 12);
    auto* handle = new QWidget(m_panel);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(AppTheme::rgba(palette::ink, 0.25)));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto* header = new QHBoxLayout;
    header->addWidget(textLabel(tr("Night diary"), AppTheme::display(15), m_panel), 1);
    auto* clear = new QPushButton(tr("Clear"), m_panel);
    clear->setObjectName(QStringLiteral("clear"));
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setAccessibleName(clear->text());
    // Touches only the service; the rows are rebuilt in refill(), which listens to the notifier.
    connect(clear, &QPushButton::clicked, this, [this] { m_timeline.clear(); });
    header->addWidget(clear);
    column->addLayout(header);
    auto* scroll = new QScrollArea(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 4, 0, 24);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(m_timeline.notifier(), &Notifier::changed, this, &SleepTimelineSheet::refill);
    over->installEventFilter(this);
    refill();
    place();
    show();
    raise();
}

// Rebuilds the whole list instead of patching it. Rows and m_lines are filled in the same loop, so
// entry i of lines() is the text of row i.
void SleepTimelineSheet::refill() {
    // takeAt() hands over the layout item but not its widget, so the two are released separately.
    // Old rows are hidden first, or they would stay painted among the new ones until the event
    // loop deletes them. The stretch at the end is an item without a widget.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    m_lines.clear();
    auto events = m_timeline.events();
    // Newest first; events with equal times keep the order in which the service gave them.
    // `events` is a copy, so the sort does not disturb the service.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
    // The placeholder is not put in m_lines, so lines() is empty when there are no events.
    if (events.empty()) {
        auto* empty = textLabel(tr("No events yet"), AppTheme::text(11), m_panel, palette::faint);
        empty->setAlignment(Qt::AlignCenter);
        m_list->addWidget(empty);
    }
    for (const auto& event : events) {
        const QString time = event.at.toString(QStringLiteral("HH:mm"));
        const QString title = timelineTitle(int(event.kind));
        QString line = time + " " + title;
        auto* row = new QWidget(m_panel);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        auto* when = textLabel(time, AppTheme::text(11, QFont::Bold), row);
        when->setFixedWidth(56);
        layout->addWidget(when, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(textLabel(title, AppTheme::text(11), row));
        // The PIN gets a fainter second line on screen, but in m_lines it joins the event's single
        // entry.
        if (event.roomPin) {
            const QString pin = tr("PIN ") + QString::fromStdString(*event.roomPin);
            texts->addWidget(textLabel(pin, AppTheme::text(9), row, palette::faint));
            line += " " + pin;
        }
        layout->addLayout(texts, 1);
        m_list->addWidget(row);
        m_lines << line;
    }
    // Takes the spare height, so that a few rows stay together at the top.
    m_list->addStretch(1);
}

QStringList SleepTimelineSheet::lines() const {
    return m_lines;
}

// A fraction of 0.2 becomes 0.35 and 1.0 becomes 0.92: the panel cannot be dragged out of sight,
// and a strip above it remains for the closing tap.
void SleepTimelineSheet::setHeightFraction(double fraction) {
    m_fraction = std::clamp(fraction, 0.35, 0.92);
    place();
}

// The sheet is resized first because the panel is measured from its new height: over a parent 800
// px high, a fraction of 0.5 gives a panel of 400 px starting at y = 400.
void SleepTimelineSheet::place() {
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const int height = int(this->height() * m_fraction);
    m_panel->setGeometry(0, this->height() - height, width(), height);
}

// Receives the presses that no child accepts, such as those on labels or the handle. A press on
// the panel starts a drag.
void SleepTimelineSheet::mousePressEvent(QMouseEvent* event) {
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        deleteLater();  // a tap beside the sheet closes it
        return;
    }
    m_dragFrom = int(event->position().y());
}

// Adds the step since the last move, not since the press, and up counts as growth: on a sheet 800
// px high, going from y = 400 to 360 adds 40 / 800 = 0.05. m_dragFrom follows the pointer even
// while the clamp holds the panel, so turning back moves it at once.
void SleepTimelineSheet::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragFrom || height() <= 0)
        return;
    const int now = int(event->position().y());
    setHeightFraction(m_fraction + double(*m_dragFrom - now) / height());
    m_dragFrom = now;
}

void SleepTimelineSheet::mouseReleaseEvent(QMouseEvent*) {
    m_dragFrom.reset();
}

// Only watches: the base class's answer lets the event go on to the parent. When Resize arrives,
// the parent's rect() already has the new size.
bool SleepTimelineSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace crivana::ui
